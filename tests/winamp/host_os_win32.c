/* The C player host's system services on Windows: LoadLibrary and paging-file mappings. */
#include <windows.h>

#include "host_os.h"

void* HostLoadLibrary(const char* path) {
  return (void*)LoadLibraryA(path);
}
void* HostSymbol(void* library, const char* name) {
  return (void*)GetProcAddress((HMODULE)library, name);
}
void HostFreeLibrary(void* library) {
  FreeLibrary((HMODULE)library);
}

/* Opens a mapping that must already exist and never creates one, so NULL means no such name or a
   failed view. The caller releases the view with HostUnmapShared. */
void* HostMapShared(const char* name, size_t size) {
  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!h) return NULL;
  void* view = MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, size);
  CloseHandle(h); /* the view keeps the object */
  return view;
}

void HostUnmapShared(void* view, size_t size) {
  (void)size;
  UnmapViewOfFile(view);
}

void HostSleepMs(int ms) {
  /* ms must not be negative: -1 converts to INFINITE. */
  Sleep((DWORD)ms);
}
long long HostNowMs(void) {
  return (long long)GetTickCount64();
}

/* Judges the calling thread, so OutWrite must ask from inside the play thread's own call. Lower
   priorities also give 0. */
int HostThreadBelowNormal(void) {
  return GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_BELOW_NORMAL;
}
