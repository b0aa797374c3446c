// Keys taken from standard input when it is no console: one byte a key, read ahead where the
// system can tell that one is waiting; the end of the input counts as ESC, for every later read
// too.
#pragma once

#include "console.h"

namespace svx::os {

struct ScriptedKeys {
  bool atEnd = false;  // end of the input seen
  int pending = -1;    // a byte read ahead
};

// True when a key can be taken without waiting.
inline bool HasKey(const ScriptedKeys& k) {
  return k.atEnd || k.pending >= 0;
}

// Keeps a byte read ahead; a negative one marks the end of the input.
inline void HoldByte(ScriptedKeys& k, int b) {
  k.pending = b;
  if (b < 0) k.atEnd = true;
}

// The byte read ahead, else one read now with read_byte (which may wait); ESC at the end.
template <typename ReadByte>
int TakeKey(ScriptedKeys& k, ReadByte read_byte) {
  if (k.pending < 0 && !k.atEnd) HoldByte(k, read_byte());
  if (k.atEnd && k.pending < 0) return kKeyEscape;
  int key = k.pending;
  k.pending = -1;
  return key;
}

}  // namespace svx::os
