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

// Waits until ready() or until timeout_ms has run out; wait_once(ms) sleeps at most ms (less when
// woken) and returns true when a wake-up ended the sleep. *waited gets the milliseconds waited:
// whole steps when the time-out ended the wait (120 gives 150), the time actually waited when
// ready() came true. Until the peer has been seen to wake this waiter (*peer_wakes), each sleep
// ends with its 50 ms step, so that a peer that only polls is looked at in time; after that a
// sleep runs to the deadline, but at most long_ms() (the time to the next look at the peers'
// liveness). Returns ready()'s last answer.
template <typename Ready, typename WaitOnce, typename LongMs>
bool WaitInSteps(Ready ready, WaitOnce wait_once, int32_t timeout_ms, int32_t* waited,
                 bool* peer_wakes, LongMs long_ms);

// The reader of `slot` in entry `index` waits for the write position to leave `write_seen`.
// True when it was woken.
bool WaitForWriter(int index, SVX_StreamBuffer* b, int slot, int32_t write_seen, int32_t ms);
// The writer of entry `index` waits for the read position of `slot` (its slowest reader) to
// leave `read_seen`. True when it was woken.
bool WaitForReader(int index, SVX_StreamBuffer* b, int slot, int32_t read_seen, int32_t ms);

// Whether this process has seen the peer of a waiter role (slot -1: the writer) of entry
// `index` wake it through view b, and noting it (wakes: false when the peer moved unannounced).
bool PeerWakes(int index, int slot, const SVX_StreamBuffer* b);
void NotePeerWakes(int index, int slot, const SVX_StreamBuffer* b, bool wakes);

// After the write position was published: wakes the readers that wait.
void WakeReaders(int index, SVX_StreamBuffer* b);
// After a read position was published or a slot closed: wakes the writer if it waits.
void WakeWriter(int index, SVX_StreamBuffer* b, int slot);

// Wakes every reader and the writer of entry `index` that waits through view b (the view is
// being taken away).
void WakeAllWaiters(int index, SVX_StreamBuffer* b);

// Closes this process's wake-ups of an entry (its stream is released).
void CloseWakeups(int index);

// ---- implementation of the template ------------------------------------------------------------
int64_t WaitClockUs();

template <typename Ready, typename WaitOnce, typename LongMs>
bool WaitInSteps(Ready ready, WaitOnce wait_once, int32_t timeout_ms, int32_t* waited,
                 bool* peer_wakes, LongMs long_ms) {
  *waited = 0;
  if (ready()) return true;
  if (timeout_ms <= 0) return false;
  // The time-out in whole steps, as a wait that only sleeps in steps would take it.
  const int64_t steps = (static_cast<int64_t>(timeout_ms) + kWaitStepMs - 1) / kWaitStepMs;
  const int64_t step_us = static_cast<int64_t>(kWaitStepMs) * 1000;
  const int64_t begin = WaitClockUs(), deadline = begin + steps * step_us;
  for (;;) {
    const int64_t now = WaitClockUs();
    if (now >= deadline) break;
    int64_t until = begin + ((now - begin) / step_us + 1) * step_us;  // this step's end
    if (*peer_wakes) {
      int64_t longest = static_cast<int64_t>(long_ms()) * 1000;
      until = now + (longest > step_us / 10 ? longest : step_us / 10);
    }
    if (until > deadline) until = deadline;
    const bool woken = wait_once(static_cast<int32_t>((until - now + 999) / 1000));
    if (woken) *peer_wakes = true;
    if (ready()) {
      // A sleep that ran its whole length and found the peer moved: it moved without waking.
      if (!woken && *peer_wakes && WaitClockUs() >= until) *peer_wakes = false;
      // A system timer may overshoot by a tick: no wait reports more than its time-out's steps.
      int64_t ms = (WaitClockUs() - begin) / 1000;
      *waited = static_cast<int32_t>(ms < steps * kWaitStepMs ? ms : steps * kWaitStepMs);
      return true;
    }
  }
  *waited = static_cast<int32_t>(steps * kWaitStepMs);
  return ready();
}

}  // namespace svx
