// Console and thread message queue for the test client. Each system implements these in its own
// file (console_win32.cpp, console_posix.cpp).
//
// Keys: at a console they are read without echo. When standard input is a pipe or a file, its
// bytes are the keys, taken without waiting when none has arrived yet; the end of that input
// counts as ESC, for every later read too, so a scripted run ends by itself.
#pragma once

namespace svx::os {

constexpr int kKeyEscape = 27;
// Added to the scan code of a function or cursor key at a console, so it is no character key.
constexpr int kKeyExtended = 0x100;

// Sets up standard output (unbuffered, no line-end translation) and the keyboard; undone by
// ConsoleClose, and also when the program exits.
void ConsoleOpen();
void ConsoleClose();

// True when a key can be read without waiting (always at the end of scripted input).
bool KeyWaiting();
// The next key, waiting for it if need be; kKeyEscape at the end of the input.
int ReadKey();

void SetConsoleTitleText(const char* title);
// The top-level window whose title is exactly `title`, or null (always null without windows).
void* FindWindowByTitle(const char* title);

// What one step of the thread's message pump found.
enum class PumpEvent {
  kNone,             // no message was waiting
  kDispatched,       // an ordinary message, dispatched
  kWindowDestroyed,  // the destruction of `window`, dispatched
  kQuit,             // the quit message, dispatched
};
// Removes one waiting message of this thread (any window), translates and dispatches it.
// Without windows there never is one.
PumpEvent PumpOneMessage(void* window);

}  // namespace svx::os
