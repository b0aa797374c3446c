#include <io.h>
#include <windows.h>

#include <atomic>

#include "terminal.h"

namespace svx::os {

namespace {
std::atomic<int> g_stop{0};

// Runs in a thread of its own; returning TRUE keeps the process alive to finish its work.
BOOL WINAPI OnControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    g_stop = 1;
    return TRUE;
  }
  return FALSE;
}
}  // namespace

bool IsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void InstallStopHandler() { SetConsoleCtrlHandler(OnControl, TRUE); }

bool StopRequested() { return g_stop != 0; }

}  // namespace svx::os
