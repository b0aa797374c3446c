#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "console.h"

namespace svx::os {

namespace {

enum class InputKind { kUnknown, kConsole, kPipe, kOther };

struct KeyInput {
  InputKind kind = InputKind::kUnknown;
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool atEnd = false;  // end of scripted input seen
  int pending = -1;    // a byte read ahead by KeyWaiting
};
KeyInput g_keys;

void DetectInput() {
  if (g_keys.kind != InputKind::kUnknown) return;
  g_keys.handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (g_keys.handle == nullptr || g_keys.handle == INVALID_HANDLE_VALUE) {
    g_keys.kind = InputKind::kOther;
    g_keys.atEnd = true;
  } else if (GetConsoleMode(g_keys.handle, &mode)) {
    g_keys.kind = InputKind::kConsole;
  } else if (GetFileType(g_keys.handle) == FILE_TYPE_PIPE) {
    g_keys.kind = InputKind::kPipe;
  } else {
    g_keys.kind = InputKind::kOther;  // a file or a device such as NUL: reads never block long
  }
}

// One byte of scripted input, waiting for it; -1 at the end.
int ReadByte() {
  unsigned char c = 0;
  DWORD n = 0;
  if (ReadFile(g_keys.handle, &c, 1, &n, nullptr) && n == 1) return c;
  return -1;
}

}  // namespace

void ConsoleOpen() {
  setvbuf(stdout, nullptr, _IONBF, 0);
  // The client writes its own "\r\n"; text mode would make it "\r\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  DetectInput();
}

void ConsoleClose() {}

bool KeyWaiting() {
  DetectInput();
  if (g_keys.kind == InputKind::kConsole) return _kbhit() != 0;
  if (g_keys.atEnd || g_keys.pending >= 0) return true;
  if (g_keys.kind == InputKind::kPipe) {
    DWORD avail = 0;
    if (PeekNamedPipe(g_keys.handle, nullptr, 0, nullptr, &avail, nullptr)) {
      if (avail == 0) return false;
    }
    // Bytes waiting, or the pipe is broken (its writer has gone): the read does not block.
  }
  g_keys.pending = ReadByte();
  if (g_keys.pending < 0) g_keys.atEnd = true;
  return true;
}

int ReadKey() {
  DetectInput();
  if (g_keys.kind == InputKind::kConsole) return _getch();
  if (g_keys.pending < 0 && !g_keys.atEnd) {
    g_keys.pending = ReadByte();
    if (g_keys.pending < 0) g_keys.atEnd = true;
  }
  if (g_keys.atEnd && g_keys.pending < 0) return kKeyEscape;
  int key = g_keys.pending;
  g_keys.pending = -1;
  return key;
}

void SetConsoleTitleText(const char* title) { SetConsoleTitleA(title); }

void* FindWindowByTitle(const char* title) {
  return reinterpret_cast<void*>(FindWindowA(nullptr, title));
}

PumpEvent PumpOneMessage(void* window) {
  MSG msg;
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return PumpEvent::kNone;
  PumpEvent event = PumpEvent::kDispatched;
  if (msg.message == WM_DESTROY && window && msg.hwnd == static_cast<HWND>(window)) {
    event = PumpEvent::kWindowDestroyed;
  } else if (msg.message == WM_QUIT) {
    event = PumpEvent::kQuit;
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
  return event;
}

}  // namespace svx::os
