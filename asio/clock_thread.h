// The driver's sample clock: a thread that runs ProcessPeriod once per buffer period, paced by
// whole-millisecond sleeps that a drift term steers toward the nominal period.
#pragma once

#include <atomic>
#include <cstdint>

#include "thread.h"

namespace svx::asio {

class GatewayDriver;
struct ChannelBlocks;

// One started clock thread. Held by its driver until stopped and by the thread until it ends;
// it holds the driver's memory and the blocks it switches, so neither goes away under it.
struct ClockRun {
  std::atomic<int32_t> holds{2};
  std::atomic<int32_t> stop_request{0};
  os::Thread thread;
  GatewayDriver* driver = nullptr;
  ChannelBlocks* blocks = nullptr;
  ClockRun* next = nullptr;  // the process's list of runs, for the unload
};

inline constexpr int32_t kIdleSleepMs = 23;
inline constexpr int32_t kStopWaitMs = 1000;

// Stops the driver's running clock first, so that one driver never has two.
void StartClockThread(GatewayDriver* d);
// Requests the stop, waits up to 1000 ms for the thread and forgets it either way. Called from
// the clock thread itself (the host's buffer switch), it does not wait: the thread ends after
// the switch.
void StopClockThread(GatewayDriver* d);
int32_t ClockThread(void* run);

// Drift bookkeeping of one clocking pass: what the thread sleeps after a period that started at
// t0 and whose work took (t1 - t0) ticks. A sleep is at most 1.1 nominal periods, or the whole
// millisecond above one period where that is more; the drift is pulled back beyond one period
// or 10 ms, whichever is more. Exposed for the tests.
struct ClockPacing {
  int64_t last_start = -1;
  double drift = 0.0;
};
double PassSleep(ClockPacing* p, int64_t t0, int64_t t1, int64_t frequency, double nominal);

// Library unload: asks every clock thread of the process to stop and waits for them up to
// timeout_ms in all. True when none is left running.
bool StopAllClocks(int32_t timeout_ms);

}  // namespace svx::asio
