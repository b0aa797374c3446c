/*
 * Splits a peer's output or the INI file into lines and picks values out of them. Phase, Values
 * and ParseIni each start from SplitLines, while Value, IntValue and FindSlot build on Values.
 * Nothing is kept between calls, so a test can cut out one Phase and search only that.
 */
#include "peer_output.h"

#include <cstdlib>
#include <sstream>

namespace svx::test {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Text with CR LF line ends would otherwise keep the CR on its last value and fail
    // comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::string Phase(const std::string& output, const std::string& label) {
  std::string result;
  bool inside = label.empty();
  for (const std::string& line : SplitLines(output)) {
    if (line.rfind("== ", 0) == 0) {
      inside = line.substr(3) == label;
      continue;
    }
    if (inside) result += line + "\n";
  }
  return result;
}

std::vector<std::string> Values(const std::string& text, const std::string& tag) {
  std::vector<std::string> values;
  const std::string prefix = tag + " ";
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind(prefix, 0) == 0) values.push_back(line.substr(prefix.size()));
  }
  return values;
}

std::string Value(const std::string& text, const std::string& tag) {
  std::vector<std::string> v = Values(text, tag);
  return v.empty() ? "<no " + tag + ">" : v.front();
}

int IntValue(const std::string& text, const std::string& tag) {
  // A missing tag reads as 0, because atoi finds no number in the "<no ...>" text.
  return atoi(Value(text, tag).c_str());
}

std::vector<std::string> Split(const std::string& value, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = value.find(separator, from);
    // Empty parts are kept so that field numbers stay fixed: "a||b" gives "a", "" and "b".
    parts.push_back(value.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

SlotSeen FindSlot(const std::string& text, const std::string& tag, const std::string& name) {
  SlotSeen seen;
  for (const std::string& v : Values(text, tag)) {
    std::istringstream in(v);
    SlotSeen s;
    std::string n;
    in >> s.index >> s.flags >> s.owner;
    std::getline(in, n);
    // For "0 1 2 rw" the numbers take index 0, flags 1 and owner 2, and getline leaves " rw"; only
    // that one space goes, so a name may hold spaces.
    if (!n.empty() && n.front() == ' ') n.erase(0, 1);
    if (in && n == name) {
      s.found = true;
      return s;
    }
  }
  return seen;
}

std::vector<IniLine> ParseIni(const std::string& text) {
  std::vector<IniLine> result;
  std::string section;
  for (const std::string& line : SplitLines(text)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // A line without '=' is kept whole as the key, so a comparison shows it.
      result.push_back({section, line, "<no '='>"});
    } else {
      result.push_back({section, line.substr(0, eq), line.substr(eq + 1)});
    }
  }
  return result;
}

}  // namespace svx::test
