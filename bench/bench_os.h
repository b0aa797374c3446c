// What the benchmark needs from the system: a private configuration folder, the folder of the
// running program, and a reader child process connected by two pipes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svx::bench {

// Creates a fresh temporary folder and points the library's INI file (for this process and its
// children) at it. Empty on failure.
std::string UsePrivateConfigDir();
void RemoveDir(const std::string& dir);

std::string ProgramDir();

// Whether the named shared memory object exists, without opening it for use.
bool SharedObjectExists(const char* name);

struct Child {
  intptr_t pid = -1;
  int to_child = -1;    // the child's standard input
  int from_child = -1;  // the child's standard output
};

// Starts argv[0] with its standard input and output connected to the parent.
bool SpawnChild(const std::vector<std::string>& argv, Child* c);
// Next line the child printed, without its newline; false at its end or after timeout_ms.
bool ReadChildLine(Child* c, int timeout_ms, std::string* line);
// Closes the child's standard input: its signal to finish.
void CloseChildInput(Child* c);
// Exit code after the child ended; kills it after timeout_ms. -1 when it had to be killed.
int WaitChild(Child* c, int timeout_ms);

// In the child: true once the parent has closed our standard input. Never blocks.
bool InputClosed();

// The ideal ring's wake-ups: sleeps while *word holds `expected` (at most timeout_ms, less when
// woken); wakes every process that sleeps on word.
void WordWait(const int32_t* word, int32_t expected, int timeout_ms);
void WordWakeAll(const int32_t* word);

// CPU time (user and system) this process has used so far, in seconds.
double ProcessCpuSeconds();
// Times this process has given up the processor to wait (each sleep or wait that blocked).
int64_t ProcessWaits();

}  // namespace svx::bench
