/*
 * Splits captured program output into block marks, so that tests can count them. Parsing starts
 * behind the legend and takes one mark or one known message at a time from the front. Whatever
 * fits neither is kept as the rest, where unexpected output shows.
 */
#include "driver_output.h"

#include <cstdlib>
#include <regex>

namespace svx::test {

namespace {

const char kLegendEnd[] = "O=output error (with numeric error code).\r\n";

// Messages that may stand between block marks: stream (re)opened by a key, the prompt after the
// 30th block, a chunk-info dump.
const std::regex& Interjection() {
  static const std::regex r(
      "^(\r\nSVX_OpenAudio(Output|Input), to (transmit|receive) stream-ID \"[^\"]*\" \\.\\."
      "(\\.\\.ok\\.|\\.\\.ok, [0-9.]+ S/s|\r\nFailed to open [^\r]*\r\n\terror code [^\r]* \\.)"
      "|\r\nClose control panel, or press ESC to finish\\.(\r\nPress '[io]' [^\r]*)*\r\n"
      "|\r\nAudio Chunk Info: [^\r]*\r\n  total samples=[^\r]* \\.(\r\n  [0-9 :.-]+)?\r\n)");
  return r;
}

const std::regex& Mark() {
  static const std::regex r("^(o|\\.|-|[OE][0-9]+ )");
  return r;
}

}  // namespace

BlockMarks ParseBlockMarks(const std::string& output) {
  BlockMarks m;
  size_t at = output.find(kLegendEnd);
  if (at == std::string::npos) return m;
  m.legendSeen = true;
  // sizeof counts the terminating zero, hence the minus one.
  std::string s = output.substr(at + sizeof(kLegendEnd) - 1);
  std::smatch hit;
  for (;;) {
    if (std::regex_search(s, hit, Mark())) {
      m.marks.push_back(hit.str());
    } else if (!std::regex_search(s, hit, Interjection())) {
      break;
    }
    // The match points into s, so the remainder is copied out before s is replaced.
    s = hit.suffix().str();
  }
  m.rest = s;
  return m;
}

int CountMarks(const BlockMarks& m, const std::string& mark) {
  int n = 0;
  for (const std::string& s : m.marks) n += s == mark;
  return n;
}

long NumberAfter(const std::string& output, const std::string& label) {
  size_t at = output.find(label);
  if (at == std::string::npos) return -1;
  // Without digits behind the label strtol gives 0; -1 is returned when the label is missing.
  return strtol(output.c_str() + at + label.size(), nullptr, 10);
}

}  // namespace svx::test
