// The clock thread and its start and stop.
#include "clock_thread.h"

#include <cmath>
#include <mutex>

#include "gateway_driver.h"
#include "os.h"

namespace svx::asio {

namespace {
std::mutex g_runs_lock;
ClockRun* g_runs = nullptr;
std::atomic<int32_t> g_live_threads{0};  // threads that have not yet left ClockThread

void Register(ClockRun* run) {
  std::lock_guard<std::mutex> lock(g_runs_lock);
  run->next = g_runs;
  g_runs = run;
}

void Unregister(ClockRun* run) {
  std::lock_guard<std::mutex> lock(g_runs_lock);
  for (ClockRun** p = &g_runs; *p; p = &(*p)->next) {
    if (*p == run) {
      *p = run->next;
      return;
    }
  }
}

void DropRun(ClockRun* run) {
  if (run->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Unregister(run);
  DropBlocks(run->blocks);
  DropDriver(run->driver);
  delete run;
}

// Sleeps ms in slices, so that a stop request ends a long sleep early.
void SleepUnlessStopped(const ClockRun* run, int32_t ms) {
  constexpr int32_t kSlice = 50;
  while (ms > 0 && !run->stop_request.load(std::memory_order_acquire)) {
    int32_t step = ms < kSlice ? ms : kSlice;
    os::SleepMs(step);
    ms -= step;
  }
}
}  // namespace

double PassSleep(ClockPacing* p, int64_t t0, int64_t t1, int64_t frequency, double nominal) {
  double work = 0.0;
  if (frequency > 0) {
    double f = static_cast<double>(frequency);
    work = static_cast<double>(t1 - t0) / f;
    if (p->last_start > 0) {
      double actual = static_cast<double>(t0 - p->last_start) / f;
      p->drift += nominal - actual;
      // Pulled back beyond one period, but never inside the 10 ms that a tenth of the drift
      // needs to move a whole-millisecond sleep by one millisecond: shorter periods would
      // otherwise be pulled off their pace for good.
      double step = 0.01 * nominal;
      double free_range = nominal > 0.010 ? nominal : 0.010;
      if (p->drift < -free_range) p->drift += step;
      if (p->drift > free_range) p->drift -= step;
      if (p->drift < -5.0 || std::isnan(p->drift)) p->drift = -5.0;
      if (p->drift > 5.0) p->drift = 5.0;
    }
  }
  p->last_start = t0;
  double sleep = (nominal - work) + 0.1 * p->drift;
  // Sleeps are whole milliseconds: the cap must let one reach the next millisecond above the
  // period, or a period just below it (256 frames at 48000 Hz: 5.33 ms, cap 5.87) could only
  // ever sleep less and the clock would run fast for good.
  double cap = 1.1 * nominal;
  double whole_ms_above = std::ceil(nominal * 1000.0) / 1000.0;
  if (cap < whole_ms_above) cap = whole_ms_above;
  if (!(sleep <= cap)) sleep = cap;  // also when not a number
  return sleep;
}

int32_t ClockThread(void* arg) {
  auto* run = static_cast<ClockRun*>(arg);
  if (!run) return 0;
  GatewayDriver* d = run->driver;
  ClockPacing pacing;
  while (d && run->blocks) {
    if (d->initialised.load(std::memory_order_acquire) &&
        d->running.load(std::memory_order_acquire)) {
      int64_t t0 = os::PerformanceCounter();
      ProcessPeriod(d, run);
      int64_t t1 = os::PerformanceCounter();
      double nominal = static_cast<double>(run->blocks->buffer_size) /
                       d->sample_rate.load(std::memory_order_relaxed);
      double sleep = PassSleep(&pacing, t0, t1, os::PerformanceFrequency(), nominal);
      if (sleep >= 0.001) {
        double ms = sleep * 1000.0;
        SleepUnlessStopped(run, ms < 2147483647.0 ? static_cast<int32_t>(ms) : 2147483647);
      }
    } else {
      os::SleepMs(kIdleSleepMs);
    }
    if (run->stop_request.load(std::memory_order_acquire)) break;
  }
  DropRun(run);
  g_live_threads.fetch_sub(1, std::memory_order_release);
  return 0;
}

void StartClockThread(GatewayDriver* d) {
  StopClockThread(d);
  auto* run = new ClockRun;
  d->holds.fetch_add(1, std::memory_order_relaxed);
  run->driver = d;
  run->blocks = HoldBlocks(d->blocks);
  Register(run);
  g_live_threads.fetch_add(1, std::memory_order_acq_rel);
  if (!os::ThreadCreate(&run->thread, ClockThread, run, 0, false)) {
    // No thread: no handle kept, and start still reports success without switches.
    g_live_threads.fetch_sub(1, std::memory_order_acq_rel);
    run->holds.store(1, std::memory_order_relaxed);
    DropRun(run);
    return;
  }
  d->clock = run;
}

void StopClockThread(GatewayDriver* d) {
  ClockRun* run = d->clock;
  if (!run) return;
  run->stop_request.store(1, std::memory_order_release);
  // A stop from the host's buffer switch runs on the clock thread itself: its loop ends when the
  // switch returns, and waiting for that here would only stall the host for the whole wait.
  if (!os::ThreadIsCurrent(&run->thread)) os::ThreadWait(&run->thread, kStopWaitMs);
  os::ThreadClose(&run->thread);
  d->clock = nullptr;
  DropRun(run);
}

bool StopAllClocks(int32_t timeout_ms) {
  {
    std::lock_guard<std::mutex> lock(g_runs_lock);
    for (ClockRun* run = g_runs; run; run = run->next) {
      run->stop_request.store(1, std::memory_order_release);
    }
  }
  uint32_t start = os::MillisecondClock();
  while (g_live_threads.load(std::memory_order_acquire) > 0) {
    if (static_cast<int64_t>(os::MillisecondClock() - start) >= timeout_ms) return false;
    os::SleepMs(1);
  }
  // The last thread is on its way out of the library's code.
  if (timeout_ms > 0) os::SleepMs(2);
  return true;
}

}  // namespace svx::asio
