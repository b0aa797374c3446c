#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "terminal.h"

namespace svx::os {

namespace {
// Atomic, not only volatile: other threads than the one the signal lands on ask for it.
std::atomic<int> g_stop{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may set only lock-free atomics");
void OnSignal(int) { g_stop = 1; }
}  // namespace

bool IsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

void InstallStopHandler() {
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // A reader of our output that went away is an error of the next write, not a kill.
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return g_stop != 0; }

}  // namespace svx::os
