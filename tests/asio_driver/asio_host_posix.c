/* The host's system side on Linux: the library through the loader, no COM, no windows. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include "asio_host.h"

/* RTLD_NOW resolves undefined functions during the load, so a missing one gives NULL here instead
   of failing at its first call. */
void* HostLoadLibrary(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* HostSymbol(void* lib, const char* name) { return dlsym(lib, name); }
void HostFreeLibrary(void* lib) { dlclose(lib); }

void HostSleepMs(int ms) {
  /* nanosleep rejects a tv_nsec of 1000000000 or more, hence the split: 1300 ms becomes 1 s and
     300000000 ns. */
  struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

uint32_t HostNowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint32_t)(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

uintptr_t HostThreadId(void) { return (uintptr_t)pthread_self(); }

int HostComCreate(const HostGuid* clsid, const char* library, HostAsio** out) {
  (void)clsid;
  (void)library;
  *out = NULL;
  /* Neither the 1 nor the 0 with which the Windows side reports success and failure. */
  return -1;
}
void HostComRemove(const HostGuid* clsid, const char* library) {
  (void)clsid;
  (void)library;
}
int HostPanelWindowExists(void) { return -1; }
