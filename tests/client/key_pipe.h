// Starts a program whose standard input is a pipe the test writes to, as a shell pipeline or a
// user script feeds it keys while it runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/process.h"

namespace svx::test {

struct KeyPipe {
  intptr_t writeEnd = -1;  // Windows: pipe handle; POSIX: file descriptor
};

// Like Spawn, with standard output and error to out_path and standard input from a new pipe.
bool SpawnWithKeyPipe(const std::vector<std::string>& argv, const std::string& out_path, Process* p,
                      KeyPipe* keys);
bool SendKeys(KeyPipe* keys, const std::string& text);
// Ends the child's input: it sees the end of the pipe.
void CloseKeys(KeyPipe* keys);

}  // namespace svx::test
