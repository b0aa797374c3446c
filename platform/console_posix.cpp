#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "scripted_keys.h"

namespace svx::os {

namespace {

struct KeyInput {
  bool terminal = false;  // standard input is a terminal whose mode we changed
  struct termios saved = {};
  ScriptedKeys script;
};
KeyInput g_keys;

void RestoreTerminal() {
  if (g_keys.terminal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_keys.saved);
    g_keys.terminal = false;
  }
}

void OnFatalSignal(int sig) {
  // tcsetattr is async-signal-safe; the shell must not be left without echo.
  if (g_keys.terminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_keys.saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// One byte from standard input, waiting for it; -1 at the end.
int ReadByte() {
  unsigned char c = 0;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

}  // namespace

void ConsoleOpen() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (!isatty(STDIN_FILENO) || g_keys.terminal) return;
  if (tcgetattr(STDIN_FILENO, &g_keys.saved) != 0) return;
  struct termios raw = g_keys.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  g_keys.terminal = true;
  static bool registered = false;
  if (!registered) {
    registered = true;
    atexit(RestoreTerminal);
    const int fatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    for (int sig : fatal) signal(sig, OnFatalSignal);
  }
}

void ConsoleClose() {
  RestoreTerminal();
}

bool KeyWaiting() {
  if (HasKey(g_keys.script)) return true;
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  // Readable, hung up or in error: a read now does not block.
  HoldByte(g_keys.script, ReadByte());
  return true;
}

int ReadKey() {
  return TakeKey(g_keys.script, ReadByte);
}

void SetConsoleTitleText(const char* title) {
  // Only a terminal has a title; a file or pipe would just get the escape sequence.
  if (title && isatty(STDOUT_FILENO)) printf("\033]0;%s\007", title);
}

void* FindWindowByTitle(const char*) {
  return nullptr;
}

PumpEvent PumpOneMessage(void*) {
  return PumpEvent::kNone;
}

}  // namespace svx::os
