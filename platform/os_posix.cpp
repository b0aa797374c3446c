// POSIX implementation of the platform layer (Linux): POSIX shared memory with open-file-
// description locks, a small INI reader and writer, clock_gettime, dlopen.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "os.h"

namespace svx::os {

// ---- Named shared memory ---------------------------------------------------------------------
// Every process that has an object open holds a shared lock on its byte 1. A process that can
// take the exclusive lock there is alone: when opening, whatever the object holds was left by a
// process that died and is cleared; when closing, it removes the name. Byte 0 is held
// exclusively while an open or close is under way, so that these two steps never interleave.
namespace {

bool SetLock(int fd, short type, off_t byte, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void PosixName(const char* name, char* out, size_t size) { snprintf(out, size, "/%s", name); }

// True when `name` still names the file open as fd (a closer may have removed it meanwhile).
bool StillNamed(const char* posix_name, int fd) {
  int other = shm_open(posix_name, O_RDWR, 0600);
  if (other < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  close(other);
  return same;
}

}  // namespace

bool SharedMemoryCreate(const char* name, size_t size, SharedMemory* shm, bool* existed) {
  char posix_name[sizeof(shm->name) + 1];
  PosixName(name, posix_name, sizeof(posix_name));
  if (existed) *existed = false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = shm_open(posix_name, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return false;
    if (!SetLock(fd, F_WRLCK, 0, true)) {
      close(fd);
      return false;
    }
    if (!StillNamed(posix_name, fd)) {  // removed by its last closer while we waited
      close(fd);
      continue;
    }
    bool alone = SetLock(fd, F_WRLCK, 1, false);
    if (alone) {
      // New, or left behind by a process that died: start all zero, as a new object does.
      if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        close(fd);
        return false;
      }
    } else {
      struct stat st;
      if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < size) {
        close(fd);
        return false;
      }
    }
    // Downgrading the exclusive lock to a shared one is atomic for fcntl locks.
    if (!SetLock(fd, F_RDLCK, 1, true)) {
      close(fd);
      return false;
    }
    SetLock(fd, F_UNLCK, 0, false);
    shm->handle = fd;
    shm->size = size;
    shm->view = nullptr;
    snprintf(shm->name, sizeof(shm->name), "%s", name);
    if (existed) *existed = !alone;
    return true;
  }
  return false;
}

bool SharedMemoryMap(SharedMemory* shm) {
  if (shm->handle < 0) return false;
  void* p = mmap(nullptr, shm->size, PROT_READ | PROT_WRITE, MAP_SHARED,
                 static_cast<int>(shm->handle), 0);
  if (p == MAP_FAILED) return false;
  shm->view = p;
  return true;
}

void SharedMemoryUnmap(SharedMemory* shm) {
  if (shm->view) munmap(shm->view, shm->size);
  shm->view = nullptr;
}

namespace {

// Marks are exclusive locks on bytes past the two of the open and close protocol, one byte per
// number; the kernel drops them with the last descriptor of the process's open file description.
constexpr off_t kMarkBase = 64;

off_t MarkByte(int32_t number) {
  return kMarkBase + static_cast<off_t>(static_cast<uint32_t>(number));
}

// A forked child shares the parent's open file description and with it the mark: it lets go of
// its reference, so that the parent's mark goes when the parent ends.
SharedMemory* g_marked = nullptr;

void ForgetMarkInChild() {
  if (!g_marked || g_marked->handle < 0) return;
  close(static_cast<int>(g_marked->handle));
  g_marked->handle = -1;
  g_marked->markNumber = 0;
  g_marked = nullptr;
}

// The first process that holds a conflicting lock on [start, start + len), or none.
bool LockedByOther(int fd, off_t start, off_t len) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as there
  return fl.l_type != F_UNLCK;
}

}  // namespace

bool SharedMemoryMark(SharedMemory* shm, int32_t number) {
  if (shm->handle < 0 || number == 0 || shm->markNumber != 0) return false;
  if (!SetLock(static_cast<int>(shm->handle), F_WRLCK, MarkByte(number), false)) return false;
  shm->markNumber = number;
  static bool registered = false;
  if (!registered) registered = pthread_atfork(nullptr, nullptr, ForgetMarkInChild) == 0;
  g_marked = shm;
  return true;
}

void SharedMemoryUnmark(SharedMemory* shm) {
  if (shm->handle >= 0 && shm->markNumber != 0) {
    SetLock(static_cast<int>(shm->handle), F_UNLCK, MarkByte(shm->markNumber), false);
  }
  shm->markNumber = 0;
}

bool SharedMemoryMarked(const SharedMemory* shm, int32_t number) {
  if (number != 0 && number == shm->markNumber) return true;
  if (shm->handle < 0) return true;
  return LockedByOther(static_cast<int>(shm->handle), MarkByte(number), 1);
}

bool SharedMemoryOthersMarked(const SharedMemory* shm, int32_t first, int32_t last) {
  if (shm->handle < 0) return true;
  if (first < 1) first = 1;
  if (last < first) return false;
  // Our own lock never conflicts with our own open file description: one question covers all.
  return LockedByOther(static_cast<int>(shm->handle), MarkByte(first),
                       static_cast<off_t>(last) - first + 1);
}

int64_t ProcessId() {
  return static_cast<int64_t>(getpid());
}

void SharedMemoryClose(SharedMemory* shm) {
  SharedMemoryUnmap(shm);
  if (g_marked == shm) g_marked = nullptr;
  shm->markNumber = 0;
  if (shm->handle < 0) return;
  int fd = static_cast<int>(shm->handle);
  SetLock(fd, F_WRLCK, 0, true);
  if (SetLock(fd, F_WRLCK, 1, false)) {  // nobody else holds it: the last one out removes it
    char posix_name[sizeof(shm->name) + 1];
    PosixName(shm->name, posix_name, sizeof(posix_name));
    shm_unlink(posix_name);
  }
  close(fd);  // releases both locks
  shm->handle = -1;
}

bool SharedMemoryReadExisting(const char* name, size_t size, void* dst, size_t count) {
  if (count > size) return false;
  char posix_name[sizeof(SharedMemory::name) + 1];
  PosixName(name, posix_name, sizeof(posix_name));
  int fd = shm_open(posix_name, O_RDONLY, 0);
  if (fd < 0) return false;
  // A shared lock on byte 0 keeps openers and closers out while we copy (they hold it
  // exclusively), so the object is neither cleared nor removed under us; byte 1 stays untouched.
  bool ok = SetLock(fd, F_RDLCK, 0, true) && StillNamed(posix_name, fd);
  if (ok) {
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 1;
    fl.l_len = 1;
    // Nobody holds byte 1: left behind by a process that died, as good as absent.
    ok = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  }
  struct stat st;
  ok = ok && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= size;
  if (ok) {
    void* p = mmap(nullptr, count, PROT_READ, MAP_SHARED, fd, 0);
    ok = p != MAP_FAILED;
    if (ok) {
      memcpy(dst, p, count);
      munmap(p, count);
    }
  }
  close(fd);  // releases the lock
  return ok;
}

// ---- INI files ------------------------------------------------------------------------------
namespace {

std::string ConfigPath(const char* file) {
  std::string dir;
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) {
    dir = xdg;
  } else {
    const char* home = getenv("HOME");
    dir = std::string(home && *home ? home : ".") + "/.config";
  }
  return dir + "/" + file;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return lines;
  std::string line;
  int c;
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  if (!line.empty()) lines.push_back(line);
  fclose(f);
  return lines;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameName(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Section name when the line is "[name]", else empty with false.
bool SectionOf(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

// The keys of one file as read last, by lower-case "section\nkey"; the first of equal keys
// counts, as in a lookup line by line. Kept while the file is unchanged (the same inode, size
// and modification time), so that a load that asks for fifty keys reads a large file once.
struct ParsedIni {
  std::string path;
  struct stat identity = {};
  std::unordered_map<std::string, std::string> values;
};

std::string LowerKey(const std::string& section, const std::string& key) {
  std::string k = section + "\n" + key;
  for (char& c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return k;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Finds the key; false when absent.
bool Lookup(const char* section, const char* key, const char* file, std::string* value) {
  static std::mutex lock;
  static ParsedIni cache;
  const std::string path = ConfigPath(file);
  struct stat now = {};
  std::lock_guard<std::mutex> guard(lock);
  if (stat(path.c_str(), &now) != 0) {
    cache = ParsedIni();
    return false;
  }
  if (cache.path != path || !SameFile(cache.identity, now)) {
    cache = ParsedIni();
    std::string current;
    bool in_section = false;
    for (const std::string& line : ReadLines(path)) {
      std::string name, k, v;
      if (SectionOf(line, &name)) {
        current = name;
        in_section = true;
      } else if (in_section && KeyOf(line, &k, &v)) {
        cache.values.emplace(LowerKey(current, k), v);
      }
    }
    cache.path = path;
    cache.identity = now;
  }
  auto it = cache.values.find(LowerKey(section, key));
  if (it == cache.values.end()) return false;
  *value = it->second;
  return true;
}

}  // namespace

int32_t ProfileGetInt(const char* section, const char* key, int32_t def, const char* file) {
  std::string v;
  if (!Lookup(section, key, file, &v) || v.empty()) return def;
  // Like the Windows call: the leading decimal number, 0 when there is none.
  return static_cast<int32_t>(static_cast<uint32_t>(strtoll(v.c_str(), nullptr, 10)));
}

void ProfileGetString(const char* section, const char* key, const char* def, char* buf,
                      size_t size, const char* file) {
  if (!buf || size == 0) return;
  std::string v;
  if (!Lookup(section, key, file, &v)) v = def ? def : "";
  snprintf(buf, size, "%s", v.c_str());
}

bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const char* file) {
  std::string path = ConfigPath(file);
  std::string dir = path.substr(0, path.rfind('/'));
  mkdir(dir.c_str(), 0700);
  std::vector<std::string> lines = ReadLines(path);
  std::string entry = std::string(key) + "=" + (value ? value : "");
  bool in_section = false, found_section = false, done = false;
  size_t insert_at = lines.size();
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string name, k, v;
    if (SectionOf(lines[i], &name)) {
      if (in_section) break;
      in_section = SameName(name, section);
      if (in_section) {
        found_section = true;
        insert_at = i + 1;
      }
    } else if (in_section) {
      if (KeyOf(lines[i], &k, &v) && SameName(k, key)) {
        lines[i] = entry;
        done = true;
      } else if (!Trim(lines[i]).empty()) {
        insert_at = i + 1;
      }
    }
  }
  if (!done) {
    if (found_section) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), entry);
    } else {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    }
  }
  // No std::to_string here: its digit table is a unique symbol, and glibc never unloads a
  // library that has one, so dlclose would not run the unload hook.
  char suffix[32];
  snprintf(suffix, sizeof(suffix), ".tmp%ld", static_cast<long>(getpid()));
  std::string tmp = path + suffix;
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  for (const std::string& line : lines) fprintf(f, "%s\r\n", line.c_str());
  bool ok = fclose(f) == 0;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

// ---- Time, sleeping, sound --------------------------------------------------------------------
void GetUtcTime(SVX_SystemTime* t) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  gmtime_r(&ts.tv_sec, &tm);
  t->wYear = static_cast<uint16_t>(tm.tm_year + 1900);
  t->wMonth = static_cast<uint16_t>(tm.tm_mon + 1);
  t->wDayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  t->wDay = static_cast<uint16_t>(tm.tm_mday);
  t->wHour = static_cast<uint16_t>(tm.tm_hour);
  t->wMinute = static_cast<uint16_t>(tm.tm_min);
  t->wSecond = static_cast<uint16_t>(tm.tm_sec);
  t->wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

void SleepMs(int32_t ms) {
  if (ms <= 0) return;
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void Beep() {}

// ---- Module path and run-time loading --------------------------------------------------------
void GetModulePath(char* buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) && info.dli_fname) {
    char* full = realpath(info.dli_fname, nullptr);
    snprintf(buf, size, "%s", full ? full : info.dli_fname);
    free(full);
  }
}

void GetProgramPath(char* buf, size_t size) {
  if (!buf || size == 0) return;
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  buf[n > 0 ? n : 0] = 0;
}

void* LibraryLoad(const char* path, bool* not_found) {
  if (not_found) *not_found = false;
  void* lib = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!lib && not_found) {
    struct stat st;
    if (!path || (strchr(path, '/') && stat(path, &st) != 0 &&
                  (errno == ENOENT || errno == ENOTDIR))) {
      *not_found = true;
    } else {
      const char* err = dlerror();
      *not_found = err && strstr(err, "No such file") != nullptr;
    }
  }
  return lib;
}

void* LibrarySymbol(void* lib, const char* name) { return lib ? dlsym(lib, name) : nullptr; }

void LibraryFree(void* lib) {
  if (lib) dlclose(lib);
}

}  // namespace svx::os
