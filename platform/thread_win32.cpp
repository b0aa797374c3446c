// Threads and clocks on Windows: kernel threads, the performance counter, the multimedia clock.
#include <windows.h>

#include "thread.h"

namespace svx::os {

namespace {
// Carries main and its argument through the one pointer that CreateThread passes on. ThreadCreate
// allocates it and the new thread frees it.
struct Start {
  ThreadMain main;
  void* arg;
};

DWORD WINAPI Trampoline(LPVOID p) {
  // Copied out so that the block is already freed when main starts, however long main runs.
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  return static_cast<DWORD>(s.main(s.arg));
}

HANDLE H(const Thread* t) { return reinterpret_cast<HANDLE>(t->handle); }
}  // namespace

bool ThreadCreate(Thread* t, ThreadMain main, void* arg, size_t stack_size, bool suspended) {
  t->handle = 0;
  auto* s = new Start{main, arg};
  HANDLE h = CreateThread(nullptr, stack_size, Trampoline, s, suspended ? CREATE_SUSPENDED : 0,
                          nullptr);
  if (!h) {
    // No thread came into being to free the block, so it is freed here.
    delete s;
    return false;
  }
  t->handle = reinterpret_cast<intptr_t>(h);
  return true;
}

void ThreadSetPriority(const Thread* t, ThreadPriority priority) {
  if (!t->handle) return;
  SetThreadPriority(H(t), priority == ThreadPriority::BelowNormal ? THREAD_PRIORITY_BELOW_NORMAL
                                                                  : THREAD_PRIORITY_NORMAL);
}

void ThreadStart(const Thread* t) {
  if (t->handle) ResumeThread(H(t));
}

bool ThreadWait(const Thread* t, int32_t timeout_ms) {
  if (!t->handle) return true;
  // A negative time-out becomes INFINITE; 0 only asks whether the thread has ended and returns at
  // once.
  DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  return WaitForSingleObject(H(t), wait) == WAIT_OBJECT_0;
}

bool ThreadResult(const Thread* t, int32_t* result) {
  DWORD code = 0;
  if (!t->handle || !GetExitCodeThread(H(t), &code) || code == STILL_ACTIVE) return false;
  *result = static_cast<int32_t>(code);
  return true;
}

void ThreadClose(Thread* t) {
  if (t->handle) CloseHandle(H(t));
  // With the handle at 0 a second close does nothing, ThreadWait answers true and ThreadResult
  // false.
  t->handle = 0;
}

bool ThreadIsCurrent(const Thread* t) {
  return t->handle && GetThreadId(H(t)) == GetCurrentThreadId();
}

int64_t PerformanceCounter() {
  LARGE_INTEGER v;
  return QueryPerformanceCounter(&v) ? v.QuadPart : 0;
}

int64_t PerformanceFrequency() {
  LARGE_INTEGER v;
  return QueryPerformanceFrequency(&v) ? v.QuadPart : 0;
}

uint32_t MillisecondClock() { return timeGetTime(); }

}  // namespace svx::os
