// Reading what lifecycle_peer printed: one "<tag> <value>" per line, phases split by marks.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace svx::test {

// The lines after "== <label>" up to the next mark; an empty label gives those before the
// first mark.
std::string Phase(const std::string& output, const std::string& label);

// Values of the lines "<tag> <value>", in order.
std::vector<std::string> Values(const std::string& text, const std::string& tag);
// The first such value, or "<no tag>" so that a comparison fails readably.
std::string Value(const std::string& text, const std::string& tag);
int IntValue(const std::string& text, const std::string& tag);
// The parts of a value between the separators.
std::vector<std::string> Split(const std::string& value, char separator);

// A "slot" or "mirror" line of the reader called `name`.
struct SlotSeen {
  bool found = false;
  int index = -1;
  unsigned flags = 0;
  int owner = 0;
};
SlotSeen FindSlot(const std::string& text, const std::string& tag, const std::string& name);

// The INI file as (section, key, value) in file order; blank lines and comments skipped.
struct IniLine {
  std::string section, key, value;
  bool operator==(const IniLine&) const = default;
};
std::vector<IniLine> ParseIni(const std::string& text);

}  // namespace svx::test
