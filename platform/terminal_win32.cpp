/*
 * Answers questions about a stream by going from FILE to C runtime descriptor to Windows console
 * handle. Stop requests take another path: the control handler raises one atomic flag, which the
 * program polls.
 */
#include <fcntl.h>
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

void SetBinaryMode(FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

// fflush must come first: _commit can only push on what has already left the C runtime's own
// buffer.
bool SyncToDisk(FILE* stream) { return fflush(stream) == 0 && _commit(_fileno(stream)) == 0; }

bool EnableTerminalControl(FILE* stream) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (!GetConsoleMode(h, &mode)) return false;
  return SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns(FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (!GetConsoleScreenBufferInfo(h, &info)) return 0;
  // Both edges are inclusive, hence the 1: Left 0 and Right 119 make 120 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace svx::os
