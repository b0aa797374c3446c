// Wake-ups between processes that wait for a position word in shared memory to move. A waiter
// announces itself in shared memory first, so that the publishing side makes a system call only
// when someone waits. Each system implements these in its own file (wake_win32.cpp: named
// events; wake_posix.cpp: a futex on the word itself).
#pragma once

#include <cstdint>

namespace svx::os {

// The wake-up of one waiter role of one shared object. On Windows a named auto-reset event
// (it vanishes with its last handle); on POSIX nothing to open: the word itself is the futex.
struct WakeEvent {
  intptr_t handle = 0;
};

// Opens or creates the wake-up `name` (a Windows-style object name). False when the system
// refuses it: the caller then only polls.
bool WakeEventOpen(const char* name, WakeEvent* ev);
void WakeEventClose(WakeEvent* ev);
bool WakeEventIsOpen(const WakeEvent* ev);

// Sleeps at most timeout_ms, less when woken through ev or word; returns at once when *word no
// longer holds `expected`. May return early for no reason: callers check again. True when the
// sleep was ended by a wake-up (not by the time-out, nor because the word had moved already).
bool WakeWait(const WakeEvent* ev, const int32_t* word, int32_t expected, int32_t timeout_ms);
// Wakes whoever waits through ev or word.
void WakeSignal(const WakeEvent* ev, const int32_t* word);
// Wakes whoever waits through any of the `count` events or through word (one system call
// where all of them wait on the word itself).
void WakeSignalAll(const WakeEvent* const* evs, int count, const int32_t* word);

}  // namespace svx::os
