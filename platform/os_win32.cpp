// Windows implementation of the platform layer: paging-file-backed file mappings, the
// private-profile functions, SYSTEMTIME, LoadLibrary.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

#include "os.h"

namespace svx::os {

// ---- Named shared memory ---------------------------------------------------------------------
// The objects live in the session's namespace (no "Global\" prefix): services and other logon
// sessions never meet these streams. Each carries a security descriptor that names the creating
// user as owner and admits only that user; an existing object with another owner is refused.
namespace {

// The one place where a failure becomes a text: the cause, and the system's own error.
void SetError(SharedMemory* shm, const char* cause, DWORD err) {
  if (err == 0) {
    snprintf(shm->error, sizeof(shm->error), "%s", cause);
    return;
  }
  char text[120] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           err, 0, text, sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = 0;
  snprintf(shm->error, sizeof(shm->error), "%s (error %lu: %s)", cause,
           static_cast<unsigned long>(err), n ? text : "unknown");
}

// This process's user, as a SID in `buf`; false when the system will not say.
bool CurrentUser(unsigned char (&buf)[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)], PSID* sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  bool ok = GetTokenInformation(token, TokenUser, buf, sizeof(buf), &size) != 0;
  CloseHandle(token);
  if (ok) *sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
  return ok;
}

// A security descriptor: owner the current user, who alone gets `rights` (an SDDL rights text);
// "OW" keeps the owner from granting itself more later. Freed with LocalFree.
PSECURITY_DESCRIPTOR UserOnlyDescriptor(const char* rights) {
  unsigned char buf[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  PSID sid = nullptr;
  if (!CurrentUser(buf, &sid)) return nullptr;
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return nullptr;
  char sddl[256];
  snprintf(sddl, sizeof(sddl), "O:%sD:P(A;;%s;;;%s)(A;;%s;;;OW)", text, rights, text, rights);
  LocalFree(text);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) {
    return nullptr;
  }
  return sd;
}

// True when the object's owner is the current user (the handle needs READ_CONTROL); else
// shm->error, when given, names the owner or the failure.
bool OwnedByUser(HANDLE h, SharedMemory* shm) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD err = GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &sd);
  if (err != ERROR_SUCCESS) {
    if (shm) SetError(shm, "cannot tell whose it is", err);
    return false;
  }
  unsigned char buf[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  PSID mine = nullptr;
  bool ours = owner && CurrentUser(buf, &mine) && EqualSid(owner, mine);
  if (!ours && shm) {
    char* text = nullptr;
    char cause[120];
    if (owner && ConvertSidToStringSidA(owner, &text)) {
      snprintf(cause, sizeof(cause), "it belongs to another user (%s)", text);
      LocalFree(text);
    } else {
      snprintf(cause, sizeof(cause), "it belongs to another user");
    }
    SetError(shm, cause, 0);
  }
  LocalFree(sd);
  return ours;
}

void Opened(SharedMemory* shm, const char* name, HANDLE h, size_t size) {
  shm->handle = reinterpret_cast<intptr_t>(h);
  shm->size = size;
  shm->view = nullptr;
  snprintf(shm->name, sizeof(shm->name), "%s", name);
  shm->error[0] = 0;
}

}  // namespace

bool SharedMemoryCreate(const char* name, size_t size, SharedMemory* shm, bool* existed) {
  if (existed) *existed = false;
  shm->error[0] = 0;
  PSECURITY_DESCRIPTOR sd = UserOnlyDescriptor("GA");
  if (!sd) {
    SetError(shm, "cannot make its security descriptor", GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
  // The size goes in two 32-bit halves, so that a 64-bit size_t is never cut. The pages are
  // committed here: a full paging file fails this call, never a later touch.
  const uint64_t bytes = size;
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE,
                                static_cast<DWORD>(bytes >> 32), static_cast<DWORD>(bytes), name);
  DWORD err = GetLastError();
  LocalFree(sd);
  if (!h) {
    SetError(shm, err == ERROR_ACCESS_DENIED ? "it belongs to another user" : "cannot create it",
             err);
    return false;
  }
  if (err == ERROR_ALREADY_EXISTS && !OwnedByUser(h, shm)) {
    CloseHandle(h);
    return false;
  }
  if (existed) *existed = err == ERROR_ALREADY_EXISTS;
  Opened(shm, name, h, size);
  return true;
}

bool SharedMemoryOpen(const char* name, size_t size, SharedMemory* shm) {
  shm->error[0] = 0;
  HANDLE h = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (!h) {
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND) {
      SetError(shm, err == ERROR_ACCESS_DENIED ? "it belongs to another user" : "cannot open it",
               err);
    }
    return false;
  }
  if (!OwnedByUser(h, shm)) {
    CloseHandle(h);
    return false;
  }
  Opened(shm, name, h, size);
  return true;
}

int SharedMemoryRemoveStale(const char*, void (*)(const char*, void*), void*) {
  return 0;  // an object goes with its last handle, however its holders ended
}

bool SharedMemoryMap(SharedMemory* shm) {
  if (shm->handle == -1) return false;
  void* p = MapViewOfFile(reinterpret_cast<HANDLE>(shm->handle), FILE_MAP_ALL_ACCESS, 0, 0,
                          shm->size);
  if (!p) {
    SetError(shm, "cannot map it", GetLastError());
    return false;
  }
  // An object that someone else created smaller than we need must not be used.
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(p, &mbi, sizeof(mbi)) == 0 || mbi.RegionSize < shm->size) {
    UnmapViewOfFile(p);
    SetError(shm, "it is smaller than it should be", 0);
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

// A mark is a small named mapping that the marking process creates, never one that existed
// before, and holds open; the system removes it when the process ends. It holds the process's
// identifier and start time, which an observer checks against the running process: a name made
// in advance, or kept open by another after the holder ended, proves nobody alive.
struct MarkRecord {
  uint32_t processId;
  uint32_t reserved;
  FILETIME started;
};

void MarkName(const char* object, int32_t number, char* out, size_t size) {
  snprintf(out, size, "%s_Instance_%d", object, static_cast<int>(number));
}

bool ProcessStart(HANDLE process, FILETIME* started) {
  FILETIME exited, kernel, user;
  return GetProcessTimes(process, started, &exited, &kernel, &user) != 0;
}

// 1: held by a live process; 0: nobody holds it, or the one it names has ended; -1 cannot tell.
int MarkState(const char* object, int32_t number) {
  char name[sizeof(SharedMemory::name) + 32];
  MarkName(object, number, name, sizeof(name));
  HANDLE h = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, name);
  if (!h) {
    DWORD err = GetLastError();
    // Not there: gone. Another user's name: not a mark of ours. Anything else is no proof.
    return err == ERROR_FILE_NOT_FOUND || err == ERROR_ACCESS_DENIED ? 0 : -1;
  }
  MarkRecord r = {};
  bool read = false;
  if (OwnedByUser(h, nullptr)) {
    if (void* p = MapViewOfFile(h, FILE_MAP_READ, 0, 0, sizeof(r))) {
      memcpy(&r, p, sizeof(r));
      UnmapViewOfFile(p);
      read = true;
    }
  }
  CloseHandle(h);
  if (!read || r.processId == 0) return 0;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                               r.processId);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER ? 0 : -1;  // no such process
  FILETIME started;
  bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT && ProcessStart(process, &started) &&
               CompareFileTime(&started, &r.started) == 0;
  CloseHandle(process);
  return alive ? 1 : 0;
}

}  // namespace

bool SharedMemoryMark(SharedMemory* shm, int32_t number) {
  if (number == 0 || shm->markNumber != 0) return false;
  char name[sizeof(shm->name) + 32];
  MarkName(shm->name, number, name, sizeof(name));
  // Others may read it, nobody may change it; the creator's handle writes it once.
  PSECURITY_DESCRIPTOR sd = UserOnlyDescriptor("GR");
  if (!sd) return false;
  SECURITY_ATTRIBUTES sa = {sizeof(sa), sd, FALSE};
  HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, sizeof(MarkRecord),
                                name);
  DWORD err = GetLastError();
  LocalFree(sd);
  if (!h) return false;
  MarkRecord r = {};
  r.processId = GetCurrentProcessId();
  void* p = err == ERROR_ALREADY_EXISTS ? nullptr : MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, sizeof(r));
  if (!p || !ProcessStart(GetCurrentProcess(), &r.started)) {
    if (p) UnmapViewOfFile(p);
    CloseHandle(h);  // made in advance by someone else: not ours to vouch for
    return false;
  }
  memcpy(p, &r, sizeof(r));
  UnmapViewOfFile(p);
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
  return MarkState(shm->name, number) != 0;
}

bool SharedMemoryOthersMarked(const SharedMemory* shm, int32_t first, int32_t last) {
  for (int64_t n = first < 1 ? 1 : first; n <= last; ++n) {
    int32_t number = static_cast<int32_t>(n);
    if (number != shm->markNumber && SharedMemoryMarked(shm, number)) return true;
  }
  return false;
}

bool SharedMemoryMarkedExisting(const char* name, int32_t number) {
  return MarkState(name, number) != 0;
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
  HANDLE h = OpenFileMappingA(FILE_MAP_READ | READ_CONTROL, FALSE, name);
  if (!h) return false;
  bool ok = false;
  void* p = OwnedByUser(h, nullptr) ? MapViewOfFile(h, FILE_MAP_READ, 0, 0, size) : nullptr;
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

// ---- INI files ------------------------------------------------------------------------------
namespace {

// The value of an environment variable, or false when it is not set (or too long).
bool Environment(const char* name, char* buf, DWORD size) {
  DWORD n = GetEnvironmentVariableA(name, buf, size);
  return n > 0 && n < size;
}

// The user's local application data folder, the same for 32-bit and 64-bit programs. Taken from
// the environment that the logon sets: the load hook reads the file, and there only the kernel's
// own calls are safe.
bool LocalAppData(char* buf, DWORD size) {
  if (Environment("LOCALAPPDATA", buf, size)) return true;
  char profile[MAX_PATH];
  if (!Environment("USERPROFILE", profile, sizeof(profile))) return false;
  int n = snprintf(buf, size, "%s\\AppData\\Local", profile);
  return n > 0 && static_cast<DWORD>(n) < size;
}

// Where earlier versions kept the file: the bare name put it in the Windows directory.
bool OldProfilePath(const char* file, char* buf, size_t size) {
  char windir[MAX_PATH];
  UINT n = GetWindowsDirectoryA(windir, sizeof(windir));
  if (n == 0 || n >= sizeof(windir)) return false;
  int m = snprintf(buf, size, "%s\\%s", windir, file);
  return m > 0 && static_cast<size_t>(m) < size;
}

// A 32-bit program without administrator rights saved its copy of the old file here instead.
bool VirtualStorePath(const char* file, char* buf, size_t size) {
  char base[MAX_PATH], windir[MAX_PATH];
  UINT n = GetWindowsDirectoryA(windir, sizeof(windir));
  if (!LocalAppData(base, sizeof(base)) || n < 2 || n >= sizeof(windir) || windir[1] != ':') {
    return false;
  }
  int m = snprintf(buf, size, "%s\\VirtualStore%s\\%s", base, windir + 2, file);
  return m > 0 && static_cast<size_t>(m) < size;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool IsFolder(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The old file that is newest, for the copy; false when there is none.
bool NewestOldFile(const char* file, char* buf, size_t size) {
  char candidates[2][MAX_PATH];
  bool have[2] = {OldProfilePath(file, candidates[0], MAX_PATH),
                  VirtualStorePath(file, candidates[1], MAX_PATH)};
  bool found = false;
  FILETIME newest = {};
  for (int i = 0; i < 2; ++i) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!have[i] || !GetFileAttributesExA(candidates[i], GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    if (!found || CompareFileTime(&data.ftLastWriteTime, &newest) > 0) {
      newest = data.ftLastWriteTime;
      snprintf(buf, size, "%s", candidates[i]);
      found = true;
    }
  }
  return found;
}

void SayWhy(char* why, size_t size, const char* what, const char* path, DWORD error) {
  if (!why || size == 0) return;
  if (!error) {
    snprintf(why, size, "'%s' %s", path, what);
    return;
  }
  char text[160] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof(text), nullptr);
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = 0;
  snprintf(why, size, "%s '%s': %s (error %lu)", what, path, text, static_cast<unsigned long>(error));
}

// The file in the settings folder, which is created when missing; the first time, the old file
// is copied there so that the stored sources carry over. Where the folder cannot be had, the
// old place, as before (false then, with why).
bool ProfileFile(const char* file, char* path, size_t size, char* why = nullptr,
                 size_t why_size = 0) {
  char base[MAX_PATH], dir[MAX_PATH];
  int n = LocalAppData(base, sizeof(base)) ? snprintf(dir, sizeof(dir), "%s\\Sonvexa", base) : -1;
  if (n <= 0 || static_cast<size_t>(n) >= sizeof(dir)) {
    snprintf(path, size, "%s", file);
    SayWhy(why, why_size, "has no folder of the user's: LOCALAPPDATA is not set", file, 0);
    return false;
  }
  // A file of that name in the way fails the creation, which says so; another process may have
  // made the folder meanwhile.
  if (!IsFolder(dir) && !CreateDirectoryA(dir, nullptr)) {
    DWORD error = GetLastError();
    if (!IsFolder(dir)) {
      SayWhy(why, why_size, "cannot create the folder", dir, error);
      snprintf(path, size, "%s", file);
      return false;
    }
  }
  n = snprintf(path, size, "%s\\%s", dir, file);
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    SayWhy(why, why_size, "is too long a path for the file", dir, 0);
    snprintf(path, size, "%s", file);
    return false;
  }
  char old[MAX_PATH], copy[MAX_PATH + 16];
  if (!Exists(path) && NewestOldFile(file, old, sizeof(old))) {
    // Copied beside it and moved in whole, never over a file that another process has just put
    // there: nobody reads half a copy.
    snprintf(copy, sizeof(copy), "%s.%lu", path, static_cast<unsigned long>(GetCurrentProcessId()));
    if (!CopyFileA(old, copy, FALSE) || !MoveFileExA(copy, path, MOVEFILE_WRITE_THROUGH)) {
      DeleteFileA(copy);
    }
  }
  return true;
}

bool CanSave(const char* path, char* why, size_t why_size) {
  DWORD attributes = GetFileAttributesA(path);
  // The attribute itself, not the system's refusal: Wine lets a process with every right write.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SayWhy(why, why_size, "is read-only: kept as it is", path, 0);
    return false;
  }
  return true;
}

}  // namespace

int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file) {
  char path[MAX_PATH];
  ProfileFile(file, path, sizeof(path));
  return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, path));
}

void ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                      size_t size, const char* file) {
  if (!buf || size == 0) return;
  char path[MAX_PATH];
  ProfileFile(file, path, sizeof(path));
  GetPrivateProfileStringA(section, key, def ? def : "", buf, static_cast<DWORD>(size), path);
  buf[size - 1] = 0;
}

bool ProfileWritable(const char* file, char* why, size_t why_size) {
  char path[MAX_PATH];
  return ProfileFile(file, path, sizeof(path), why, why_size) && CanSave(path, why, why_size);
}

bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const char* file, char* why, size_t why_size) {
  char path[MAX_PATH];
  if (!ProfileFile(file, path, sizeof(path), why, why_size) || !CanSave(path, why, why_size)) {
    return false;
  }
  if (WritePrivateProfileStringA(section, key, value ? value : "", path)) return true;
  SayWhy(why, why_size, "cannot write", path, GetLastError());
  return false;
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
