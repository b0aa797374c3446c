// Threads and clocks as the library's roles see them (the player's play threads, the driver's
// clock). Each system implements these in its own file (thread_win32.cpp, thread_posix.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace svx::os {

// A thread's handle; handle 0 means none.
struct Thread {
  intptr_t handle = 0;
};

using ThreadMain = int32_t (*)(void* arg);

enum class ThreadPriority { Normal, BelowNormal };

// Creates a thread that runs main(arg). stack_size 0 takes the system's default. A suspended
// thread runs only after ThreadStart. False (and no handle) when the system refuses.
bool ThreadCreate(Thread* t, ThreadMain main, void* arg, size_t stack_size, bool suspended);
// Only the Windows build changes priorities; elsewhere every thread runs at the same one.
void ThreadSetPriority(const Thread* t, ThreadPriority priority);
void ThreadStart(const Thread* t);
// Waits up to timeout_ms (negative: without limit) for the thread to end; true when it has.
bool ThreadWait(const Thread* t, int32_t timeout_ms);
// The value main returned; false while the thread still runs.
bool ThreadResult(const Thread* t, int32_t* result);
// Forgets the handle. A thread that still runs goes on by itself and cleans up when it ends.
void ThreadClose(Thread* t);
// True when the calling thread is t's thread (one that waited for itself would wait in vain).
bool ThreadIsCurrent(const Thread* t);

// High-resolution counter and its ticks per second (0 when the system has none).
int64_t PerformanceCounter();
int64_t PerformanceFrequency();
// The system's millisecond clock (wraps after 49.7 days).
uint32_t MillisecondClock();

}  // namespace svx::os
