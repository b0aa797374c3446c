// Wake-ups on Linux: a futex on the shared word. The mapping is shared between processes, so
// the futex is not a private one.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "wake.h"

namespace svx::os {

bool WakeEventOpen(const char*, WakeEvent* ev) {
  ev->handle = 1;
  return true;
}

void WakeEventClose(WakeEvent* ev) {
  ev->handle = 0;
}

bool WakeEventIsOpen(const WakeEvent* ev) {
  return ev->handle != 0;
}

bool WakeWait(const WakeEvent*, const int32_t* word, int32_t expected, int32_t timeout_ms) {
  if (timeout_ms <= 0) return false;
  timespec ts;
  ts.tv_sec = timeout_ms / 1000;
  ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  // The kernel compares the word first: a store that came before the wait ends it at once.
  return syscall(SYS_futex, const_cast<int32_t*>(word), FUTEX_WAIT, expected, &ts, nullptr, 0) == 0;
}

void WakeSignal(const WakeEvent*, const int32_t* word) {
  syscall(SYS_futex, const_cast<int32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WakeSignalAll(const WakeEvent* const*, int count, const int32_t* word) {
  if (count > 0) WakeSignal(nullptr, word);
}

}  // namespace svx::os
