// Wake-ups on Windows: one named auto-reset event per waiter role, set by the publishing side.
#include <windows.h>

#include "wake.h"

namespace svx::os {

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
  if (!ev->handle) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return false;
  }
  return WaitForSingleObject(reinterpret_cast<HANDLE>(ev->handle),
                             static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
}

void WakeSignal(const WakeEvent* ev, const int32_t*) {
  if (ev->handle) SetEvent(reinterpret_cast<HANDLE>(ev->handle));
}

void WakeSignalAll(const WakeEvent* const* evs, int count, const int32_t* word) {
  for (int k = 0; k < count; ++k) WakeSignal(evs[k], word);
}

}  // namespace svx::os
