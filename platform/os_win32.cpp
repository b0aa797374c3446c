// Windows implementation of the platform layer: paging-file-backed file mappings, the
// private-profile functions, SYSTEMTIME, LoadLibrary.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "os.h"

namespace svx::os {

bool SharedMemoryCreate(const char* name, size_t size, SharedMemory* shm, bool* existed) {
  if (existed) *existed = false;
  // The size goes in two 32-bit halves, so that a 64-bit size_t is never cut.
  const uint64_t bytes = size;
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name);
  if (!h) return false;
  if (existed) *existed = GetLastError() == ERROR_ALREADY_EXISTS;
  shm->handle = reinterpret_cast<intptr_t>(h);
  shm->size = size;
  shm->view = nullptr;
  snprintf(shm->name, sizeof(shm->name), "%s", name);
  return true;
}

bool SharedMemoryMap(SharedMemory* shm) {
  if (shm->handle == -1) return false;
  void* p = MapViewOfFile(reinterpret_cast<HANDLE>(shm->handle), FILE_MAP_ALL_ACCESS, 0, 0,
                          shm->size);
  if (!p) return false;
  // An object that someone else created smaller than we need must not be used.
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(p, &mbi, sizeof(mbi)) == 0 || mbi.RegionSize < shm->size) {
    UnmapViewOfFile(p);
    return false;
  }
  shm->view = p;
  return true;
}

void SharedMemoryUnmap(SharedMemory* shm) {
  if (shm->view) UnmapViewOfFile(shm->view);
  shm->view = nullptr;
}

namespace {

// A mark is a named event that the marking process holds open; the system closes it when the
// process ends.
void MarkName(const SharedMemory* shm, int32_t number, char* out, size_t size) {
  snprintf(out, size, "%s_Instance_%d", shm->name, static_cast<int>(number));
}

}  // namespace

bool SharedMemoryMark(SharedMemory* shm, int32_t number) {
  if (number == 0 || shm->markNumber != 0) return false;
  char name[sizeof(shm->name) + 32];
  MarkName(shm, number, name, sizeof(name));
  HANDLE h = CreateEventA(nullptr, TRUE, FALSE, name);
  if (!h) return false;
  shm->markHandle = reinterpret_cast<intptr_t>(h);
  shm->markNumber = number;
  return true;
}

void SharedMemoryUnmark(SharedMemory* shm) {
  if (shm->markHandle) CloseHandle(reinterpret_cast<HANDLE>(shm->markHandle));
  shm->markHandle = 0;
  shm->markNumber = 0;
}

bool SharedMemoryMarked(const SharedMemory* shm, int32_t number) {
  if (number != 0 && number == shm->markNumber) return true;
  char name[sizeof(shm->name) + 32];
  MarkName(shm, number, name, sizeof(name));
  HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
  if (h) {
    CloseHandle(h);
    return true;
  }
  // Only a name that does not exist says the holder is gone; any other refusal is no proof.
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

bool SharedMemoryOthersMarked(const SharedMemory* shm, int32_t first, int32_t last) {
  for (int64_t n = first < 1 ? 1 : first; n <= last; ++n) {
    int32_t number = static_cast<int32_t>(n);
    if (number != shm->markNumber && SharedMemoryMarked(shm, number)) return true;
  }
  return false;
}

int64_t ProcessId() {
  return static_cast<int64_t>(GetCurrentProcessId());
}

void SharedMemoryClose(SharedMemory* shm) {
  SharedMemoryUnmap(shm);
  SharedMemoryUnmark(shm);
  if (shm->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(shm->handle));
  shm->handle = -1;
}

bool SharedMemoryReadExisting(const char* name, size_t size, void* dst, size_t count) {
  if (count > size) return false;
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!h) return false;
  bool ok = false;
  void* p = MapViewOfFile(h, FILE_MAP_READ, 0, 0, size);
  if (p) {
    MEMORY_BASIC_INFORMATION mbi;
    ok = VirtualQuery(p, &mbi, sizeof(mbi)) != 0 && mbi.RegionSize >= size;
    if (ok) memcpy(dst, p, count);
    UnmapViewOfFile(p);
  }
  // Closed at once: a handle kept open would keep the object alive past its last user.
  CloseHandle(h);
  return ok;
}

int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file) {
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, file));
}

void ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                      size_t size, const char* file) {
  if (!buf || size == 0) return;
  GetPrivateProfileStringA(section, key, def ? def : "", buf, static_cast<DWORD>(size), file);
  buf[size - 1] = 0;
}

bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const char* file) {
  return WritePrivateProfileStringA(section, key, value ? value : "", file) != 0;
}

void GetUtcTime(SVX_SystemTime* t) {
  SYSTEMTIME st;
  GetSystemTime(&st);
  static_assert(sizeof(st) == sizeof(*t), "SYSTEMTIME layout");
  memcpy(t, &st, sizeof(st));
}

void SleepMs(int32_t ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

void Beep() { MessageBeep(MB_OK); }

void GetModulePath(char* buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  HMODULE self = nullptr;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&GetModulePath), &self)) {
    GetModuleFileNameA(self, buf, static_cast<DWORD>(size));
    buf[size - 1] = 0;
  }
}

void GetProgramPath(char* buf, size_t size) {
  if (!buf || size == 0) return;
  DWORD n = GetModuleFileNameA(nullptr, buf, static_cast<DWORD>(size));
  buf[n < size ? n : size - 1] = 0;
}

void* LibraryLoad(const char* path, bool* not_found) {
  if (not_found) *not_found = false;
  HMODULE lib = path ? LoadLibraryA(path) : nullptr;
  if (!lib && not_found) {
    DWORD err = path ? GetLastError() : ERROR_FILE_NOT_FOUND;
    *not_found = err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND ||
                 err == ERROR_MOD_NOT_FOUND;
  }
  return reinterpret_cast<void*>(lib);
}

void* LibrarySymbol(void* lib, const char* name) {
  return lib ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib), name)) : nullptr;
}

void LibraryFree(void* lib) {
  if (lib) FreeLibrary(static_cast<HMODULE>(lib));
}

}  // namespace svx::os
