// Wake-ups on Windows: one named auto-reset event per waiter role, set by the publishing side.
#include <windows.h>

#include <atomic>

#include "wake.h"

namespace svx::os {

namespace {
// Another thread may take the handle out and close it at any moment (the view is retired or the
// library unloads): one load, and that value used throughout.
HANDLE Load(const WakeEvent* ev) {
  return reinterpret_cast<HANDLE>(
      std::atomic_ref<intptr_t>(const_cast<intptr_t&>(ev->handle)).load(std::memory_order_acquire));
}
}  // namespace

bool WakeEventOpen(const char* name, WakeEvent* ev) {
  HANDLE h = CreateEventA(nullptr, FALSE, FALSE, name);
  ev->handle = reinterpret_cast<intptr_t>(h);
  return h != nullptr;
}

void WakeEventClose(WakeEvent* ev) {
  if (ev->handle) CloseHandle(reinterpret_cast<HANDLE>(ev->handle));
  ev->handle = 0;
}

bool WakeEventIsOpen(const WakeEvent* ev) {
  return ev->handle != 0;
}

bool WakeWait(const WakeEvent* ev, const int32_t* word, int32_t expected, int32_t timeout_ms) {
  if (timeout_ms <= 0) return false;
  if (*reinterpret_cast<const volatile int32_t*>(word) != expected) return false;
  HANDLE h = Load(ev);
  if (!h) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return false;
  }
  return WaitForSingleObject(h, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

void WakeSignal(const WakeEvent* ev, const int32_t*) {
  if (HANDLE h = Load(ev)) SetEvent(h);
}

void WakeSignalAll(const WakeEvent* const* evs, int count, const int32_t* word) {
  for (int k = 0; k < count; ++k) WakeSignal(evs[k], word);
}

}  // namespace svx::os
