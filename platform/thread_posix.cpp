// Threads and clocks on POSIX: pthreads with a start gate and a timed wait, the monotonic clock.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "thread.h"

namespace svx::os {

namespace {
// Shared by the handle and the thread; the last of the two to let go frees it.
struct ThreadState {
  ThreadMain main;
  void* arg;
  pthread_t id{};
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool abandoned = false;  // closed before it was started: main never runs
  bool ended = false;
  int32_t result = 0;
  std::atomic<int> refs{2};
};

void Release(ThreadState* s) {
  if (s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete s;
}

void* Trampoline(void* p) {
  auto* s = static_cast<ThreadState*>(p);
  {
    std::unique_lock<std::mutex> lock(s->m);
    s->cv.wait(lock, [s] { return s->started || s->abandoned; });
  }
  int32_t r = s->started ? s->main(s->arg) : 0;
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->result = r;
    s->ended = true;
  }
  s->cv.notify_all();
  Release(s);
  return nullptr;
}

ThreadState* S(const Thread* t) { return reinterpret_cast<ThreadState*>(t->handle); }
}  // namespace

bool ThreadCreate(Thread* t, ThreadMain main, void* arg, size_t stack_size, bool suspended) {
  t->handle = 0;
  auto* s = new ThreadState;
  s->main = main;
  s->arg = arg;
  s->started = !suspended;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (stack_size >= static_cast<size_t>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attr, stack_size);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&s->id, &attr, Trampoline, s);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete s;
    return false;
  }
  t->handle = reinterpret_cast<intptr_t>(s);
  return true;
}

void ThreadSetPriority(const Thread*, ThreadPriority) {}

void ThreadStart(const Thread* t) {
  ThreadState* s = S(t);
  if (!s) return;
  {
    std::lock_guard<std::mutex> lock(s->m);
    s->started = true;
  }
  s->cv.notify_all();
}

bool ThreadWait(const Thread* t, int32_t timeout_ms) {
  ThreadState* s = S(t);
  if (!s) return true;
  std::unique_lock<std::mutex> lock(s->m);
  if (timeout_ms < 0) {
    s->cv.wait(lock, [s] { return s->ended; });
    return true;
  }
  return s->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [s] { return s->ended; });
}

bool ThreadResult(const Thread* t, int32_t* result) {
  ThreadState* s = S(t);
  if (!s) return false;
  std::lock_guard<std::mutex> lock(s->m);
  if (!s->ended) return false;
  *result = s->result;
  return true;
}

void ThreadClose(Thread* t) {
  ThreadState* s = S(t);
  t->handle = 0;
  if (!s) return;
  // A thread never started would wait at its gate for ever: let it end without running.
  {
    std::lock_guard<std::mutex> lock(s->m);
    if (!s->started) s->abandoned = true;
  }
  s->cv.notify_all();
  Release(s);
}

bool ThreadIsCurrent(const Thread* t) {
  ThreadState* s = S(t);
  return s && pthread_equal(s->id, pthread_self()) != 0;
}

int64_t PerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t PerformanceFrequency() { return 1000000000; }

uint32_t MillisecondClock() {
  return static_cast<uint32_t>(PerformanceCounter() / 1000000);
}

}  // namespace svx::os
