// Reads what Sonvexa_Test_Client printed: the block marks between its legend and its end, with
// the messages that keys and the 30th block put between them taken out.
#pragma once

#include <string>
#include <vector>

namespace svx::test {

struct BlockMarks {
  std::vector<std::string> marks;  // "o", ".", "-", "O15 ", "E14 ", ... one or two per block
  std::string rest;                // from the first thing that is no mark on (the end messages)
  bool legendSeen = false;
};

BlockMarks ParseBlockMarks(const std::string& output);
int CountMarks(const BlockMarks& m, const std::string& mark);
// The number after `label` in the output ("Total number of sample points read = "), or -1.
long NumberAfter(const std::string& output, const std::string& label);

}  // namespace svx::test
