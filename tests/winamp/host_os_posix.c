/* The C player host's system services on POSIX: dlopen and POSIX shared memory. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "host_os.h"

void* HostLoadLibrary(const char* path) {
  /* RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call. */
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
void* HostSymbol(void* library, const char* name) {
  return dlsym(library, name);
}
void HostFreeLibrary(void* library) {
  dlclose(library);
}

void* HostMapShared(const char* name, size_t size) {
  char posix_name[128];
  snprintf(posix_name, sizeof(posix_name), "/%s", name);
  /* Without O_CREAT a missing object is an error, which becomes NULL, and the mode has no effect. */
  int fd = shm_open(posix_name, O_RDWR, 0600);
  if (fd < 0) return NULL;
  void* view = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  /* The mapping outlives the descriptor, so the view is all the caller has to release. */
  close(fd);
  return view == MAP_FAILED ? NULL : view;
}

void HostUnmapShared(void* view, size_t size) {
  munmap(view, size);
}

void HostSleepMs(int ms) {
  /* Nanoseconds must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
  struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

long long HostNowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int HostThreadBelowNormal(void) {
  return 1;
}
