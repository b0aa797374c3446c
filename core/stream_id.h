// Stream IDs: one rule for the library and the tools. An entry keeps at most 40 bytes of an ID;
// a longer one is cut there, but never inside a UTF-8 character, so that two programs that pass
// the same long ID meet in the same entry and the kept part is still text. Control characters
// are refused: the ID is also a shared-memory object name and a line of the INI file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "bounded_text.h"
#include "sonvexa.h"

namespace svx {

// Bytes of `id` that an entry keeps: all of it up to 40 bytes; else 40, less the first bytes of a
// UTF-8 character that the cut would split. Bytes that are not UTF-8 (a Latin-1 ID) are cut at 40.
inline size_t StreamIdLength(const char* id) {
  if (!id) return 0;
  const size_t max = SVX_STREAM_ID_MAX;
  size_t n = BoundedLength(id, max + 1);
  if (n <= max) return n;
  auto byte = [id](size_t i) { return static_cast<unsigned char>(id[i]); };
  if ((byte(max) & 0xC0) != 0x80) return max;  // the cut falls between two characters
  size_t lead = max;
  while (lead > 0 && max - lead < 3 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
  if (lead == 0) return max;
  --lead;
  unsigned char b = byte(lead);
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  return len != 0 && lead + len > max ? lead : max;
}

// Copies the part of `id` an entry keeps into dst[SVX_STREAM_ID_MAX + 1], terminated.
// The bytes are stored one by one as single steps: the entry's ID is read by other threads (an
// event naming the stream) while a writer's open names it.
inline void CutStreamID(char* dst, const char* id) {
  size_t n = StreamIdLength(id);
  for (size_t i = 0; i < n; ++i) std::atomic_ref<char>(dst[i]).store(id[i], std::memory_order_relaxed);
  std::atomic_ref<char>(dst[n]).store(0, std::memory_order_relaxed);
}

// Copies an entry's ID that another thread may be renaming, byte by byte, terminated: at worst a
// mix of the two names, never a read past the field.
inline void CopyEntryStreamID(char* dst, const char (&id)[SVX_STREAM_ID_MAX + 1]) {
  size_t i = 0;
  for (; i < SVX_STREAM_ID_MAX; ++i) {
    char c = std::atomic_ref<char>(const_cast<char&>(id[i])).load(std::memory_order_relaxed);
    if (!c) break;
    dst[i] = c;
  }
  dst[i] = 0;
}

// True when the ID may be used: no control character (below 32, or 127) anywhere in it.
inline bool StreamIdAcceptable(const char* id) {
  if (!id) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(id); *p; ++p) {
    if (*p < 32 || *p == 127) return false;
  }
  return true;
}

}  // namespace svx
