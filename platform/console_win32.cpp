#include <conio.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <deque>

#include "console.h"
#include "scripted_keys.h"

namespace svx::os {

namespace {

enum class InputKind { kUnknown, kConsole, kPipe, kOther };

struct KeyInput {
  InputKind kind = InputKind::kUnknown;
  HANDLE handle = INVALID_HANDLE_VALUE;
  ScriptedKeys script;
};
KeyInput g_keys;

// A pipe cannot be asked whether a byte is waiting everywhere (Wine refuses PeekNamedPipe on the
// pipes a Unix shell makes), so a helper thread reads it into a queue that the keys come from.
struct PipeQueue {
  CRITICAL_SECTION lock;
  HANDLE arrived = nullptr;  // set when a byte or the end arrives
  std::deque<unsigned char> bytes;
  bool ended = false;
};
PipeQueue g_pipe;

DWORD WINAPI ReadPipe(void*) {
  for (;;) {
    unsigned char buf[256];
    DWORD n = 0;
    bool ok = ReadFile(g_keys.handle, buf, sizeof(buf), &n, nullptr) && n > 0;
    EnterCriticalSection(&g_pipe.lock);
    if (ok) {
      g_pipe.bytes.insert(g_pipe.bytes.end(), buf, buf + n);
    } else {
      g_pipe.ended = true;
    }
    LeaveCriticalSection(&g_pipe.lock);
    SetEvent(g_pipe.arrived);
    if (!ok) return 0;
  }
}

void StartPipeReader() {
  InitializeCriticalSection(&g_pipe.lock);
  g_pipe.arrived = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE t = g_pipe.arrived ? CreateThread(nullptr, 0, ReadPipe, nullptr, 0, nullptr) : nullptr;
  if (t) {
    CloseHandle(t);
  } else {
    g_pipe.ended = true;  // no way to read it: as if it were empty
  }
}

// The next byte of the pipe: -1 at its end, -2 when none has arrived yet and `wait` is false.
int TakePipeByte(bool wait) {
  for (;;) {
    EnterCriticalSection(&g_pipe.lock);
    int b = -2;
    if (!g_pipe.bytes.empty()) {
      b = g_pipe.bytes.front();
      g_pipe.bytes.pop_front();
    } else if (g_pipe.ended) {
      b = -1;
    }
    LeaveCriticalSection(&g_pipe.lock);
    if (b != -2 || !wait) return b;
    WaitForSingleObject(g_pipe.arrived, INFINITE);
  }
}

void DetectInput() {
  if (g_keys.kind != InputKind::kUnknown) return;
  g_keys.handle = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (g_keys.handle == nullptr || g_keys.handle == INVALID_HANDLE_VALUE) {
    g_keys.kind = InputKind::kOther;
    HoldByte(g_keys.script, -1);
  } else if (GetConsoleMode(g_keys.handle, &mode)) {
    g_keys.kind = InputKind::kConsole;
  } else if (GetFileType(g_keys.handle) == FILE_TYPE_PIPE) {
    g_keys.kind = InputKind::kPipe;
    StartPipeReader();
  } else {
    g_keys.kind = InputKind::kOther;  // a file or a device such as NUL: reads never block long
  }
}

// One byte of scripted input, waiting for it; -1 at the end.
int ReadByte() {
  if (g_keys.kind == InputKind::kPipe) return TakePipeByte(true);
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
  if (HasKey(g_keys.script)) return true;
  if (g_keys.kind == InputKind::kPipe) {
    int b = TakePipeByte(false);
    if (b == -2) return false;
    HoldByte(g_keys.script, b);
  } else {
    HoldByte(g_keys.script, ReadByte());  // a file or device: never waits long
  }
  return true;
}

int ReadKey() {
  DetectInput();
  if (g_keys.kind == InputKind::kConsole) {
    int key = _getch();
    // A function or cursor key comes as 0 or 0xE0 and then its scan code, which could pass for a
    // letter (Page Up for 'I', End for 'O'): both are taken, and neither is handed on as a letter.
    if (key == 0 || key == 0xE0) key = kKeyExtended | _getch();
    return key;
  }
  return TakeKey(g_keys.script, ReadByte);
}

void SetConsoleTitleText(const char* title) {
  SetConsoleTitleA(title);
}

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
