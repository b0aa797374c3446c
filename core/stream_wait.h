// Waiting for a stream's ring positions to move. A waiting reader is woken when the writer
// publishes a new write position, a waiting writer when a reader publishes its read position;
// every wait still takes steps of at most 50 ms and looks again after each, so a peer that
// only sleeps and polls works with one that wakes.
//
// Who waits is announced in words the layout leaves unused: the buffer's unused2 holds one bit
// per reader slot whose reader waits, unused1 counts waiting writers. The publishing side makes
// a system call only when one of them is set.
#pragma once

#include <cstdint>

#include "sonvexa.h"

namespace svx {

inline constexpr int32_t kWaitStepMs = 50;

// Waits until ready() or until timeout_ms has run out, in steps of 50 ms; wait_once(ms) sleeps
// at most ms (less when woken). *waited gets the milliseconds waited: whole steps when the
// time-out ended the wait (120 gives 150), the time actually waited when ready() came true.
// Returns ready()'s last answer.
template <typename Ready, typename WaitOnce>
bool WaitInSteps(Ready ready, WaitOnce wait_once, int32_t timeout_ms, int32_t* waited);

// The reader of `slot` in entry `index` waits for the write position to leave `write_seen`.
void WaitForWriter(int index, SVX_StreamBuffer* b, int slot, int32_t write_seen, int32_t ms);
// The writer of entry `index` waits for the read position of `slot` (its slowest reader) to
// leave `read_seen`.
void WaitForReader(int index, SVX_StreamBuffer* b, int slot, int32_t read_seen, int32_t ms);

// After the write position was published: wakes the readers that wait.
void WakeReaders(int index, SVX_StreamBuffer* b);
// After a read position was published or a slot closed: wakes the writer if it waits.
void WakeWriter(int index, SVX_StreamBuffer* b, int slot);

// Closes this process's wake-ups of an entry (its stream is released).
void CloseWakeups(int index);

// ---- implementation of the template ------------------------------------------------------------
int64_t WaitClockUs();

template <typename Ready, typename WaitOnce>
bool WaitInSteps(Ready ready, WaitOnce wait_once, int32_t timeout_ms, int32_t* waited) {
  *waited = 0;
  if (ready()) return true;
  int64_t begin = WaitClockUs();
  for (int32_t steps = 0;; ++steps) {
    if (timeout_ms <= 0) {
      *waited = steps * kWaitStepMs;
      return false;
    }
    int64_t step_end = begin + static_cast<int64_t>(steps + 1) * kWaitStepMs * 1000;
    for (;;) {
      int64_t left_us = step_end - WaitClockUs();
      if (left_us <= 0) break;
      wait_once(static_cast<int32_t>((left_us + 999) / 1000));
      if (ready()) {
        // A system timer may overshoot the step's end by a tick: no wait reports more than its
        // steps so far.
        int64_t ms = (WaitClockUs() - begin) / 1000;
        int64_t most = static_cast<int64_t>(steps + 1) * kWaitStepMs;
        *waited = static_cast<int32_t>(ms < most ? ms : most);
        return true;
      }
    }
    timeout_ms -= kWaitStepMs;
    if (ready()) {
      *waited = (steps + 1) * kWaitStepMs;
      return true;
    }
  }
}

}  // namespace svx
