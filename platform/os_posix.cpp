// POSIX implementation of the platform layer (Linux): POSIX shared memory with open-file-
// description locks, a small INI reader and writer, clock_gettime, dlopen.
#include <dirent.h>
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
// Objects are created exclusively, mode 0600, and an existing one is used only when it is this
// user's with that mode: streams are per user.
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

// True when another open file description holds a lock on [start, start + len) that conflicts
// with an exclusive one.
bool LockedByOther(int fd, off_t start, off_t len) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: take it as there
  return fl.l_type != F_UNLCK;
}

void PosixName(const char* name, char* out, size_t size) { snprintf(out, size, "/%s", name); }

// The one place where a failure becomes a text: the cause, and the system's own error.
void SetError(SharedMemory* shm, const char* cause, int err) {
  if (err != 0) {
    snprintf(shm->error, sizeof(shm->error), "%s (error %d: %s)", cause, err, strerror(err));
  } else {
    snprintf(shm->error, sizeof(shm->error), "%s", cause);
  }
}

// True when `name` still names the file open as fd (a closer may have removed it meanwhile).
bool StillNamed(const char* posix_name, int fd) {
  int other = shm_open(posix_name, O_RDONLY, 0);
  if (other < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(other, &b) == 0 && a.st_dev == b.st_dev &&
              a.st_ino == b.st_ino;
  close(other);
  return same;
}

// Says whose the object is when this user may not open it.
void SetRefused(SharedMemory* shm, const char* posix_name, int err) {
  struct stat st;
  std::string path = std::string("/dev/shm") + posix_name;
  if (err == EACCES && stat(path.c_str(), &st) == 0 && st.st_uid != geteuid()) {
    char cause[80];
    snprintf(cause, sizeof(cause), "it belongs to another user (uid %u)",
             static_cast<unsigned>(st.st_uid));
    SetError(shm, cause, err);
  } else {
    SetError(shm, "cannot open it", err);
  }
}

// Opens the existing object read-write when it is this user's, mode 0600. -1 with errno ENOENT
// when there is none; else -1 with shm->error set.
int OpenOwn(const char* posix_name, SharedMemory* shm) {
  int fd = shm_open(posix_name, O_RDWR, 0);
  if (fd < 0) {
    int err = errno;
    if (err != ENOENT) SetRefused(shm, posix_name, err);
    errno = err;
    return -1;
  }
  struct stat st;
  char cause[80] = {};
  int err = 0;
  if (fstat(fd, &st) != 0) {
    err = errno;
    snprintf(cause, sizeof(cause), "cannot look at it");
  } else if (st.st_uid != geteuid()) {
    snprintf(cause, sizeof(cause), "it belongs to another user (uid %u)",
             static_cast<unsigned>(st.st_uid));
  } else if ((st.st_mode & 07777) != 0600) {
    snprintf(cause, sizeof(cause), "its mode is %04o, not 0600",
             static_cast<unsigned>(st.st_mode & 07777));
  } else {
    return fd;
  }
  close(fd);
  SetError(shm, cause, err);
  errno = EACCES;
  return -1;
}

bool SizeAtLeast(int fd, size_t size, SharedMemory* shm) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    SetError(shm, "cannot look at it", errno);
    return false;
  }
  if (static_cast<size_t>(st.st_size) < size) {
    char cause[80];
    snprintf(cause, sizeof(cause), "it holds %lld bytes, not %zu",
             static_cast<long long>(st.st_size), size);
    SetError(shm, cause, 0);
    return false;
  }
  return true;
}

// Gives the object all its pages now: a page that the file system could not supply later
// would end the process with SIGBUS at its first touch.
int Reserve(int fd, size_t size) {
  int err;
  do {
    err = posix_fallocate(fd, 0, static_cast<off_t>(size));
  } while (err == EINTR);
  return err;
}

void Opened(SharedMemory* shm, const char* name, int fd, size_t size) {
  shm->handle = fd;
  shm->size = size;
  shm->view = nullptr;
  snprintf(shm->name, sizeof(shm->name), "%s", name);
  shm->error[0] = 0;
}

}  // namespace

bool SharedMemoryCreate(const char* name, size_t size, SharedMemory* shm, bool* existed) {
  char posix_name[sizeof(shm->name) + 1];
  PosixName(name, posix_name, sizeof(posix_name));
  if (existed) *existed = false;
  shm->error[0] = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = shm_open(posix_name, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      fchmod(fd, 0600);  // whatever the umask took away
    } else if (errno != EEXIST) {
      SetError(shm, "cannot create it", errno);
      return false;
    } else {
      fd = OpenOwn(posix_name, shm);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // removed by its last closer meanwhile
        return false;
      }
    }
    if (!SetLock(fd, F_WRLCK, 0, true)) {
      SetError(shm, "cannot lock it", errno);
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
      int err = ftruncate(fd, 0) == 0 ? Reserve(fd, size) : errno;
      if (err != 0) {
        char cause[80];
        snprintf(cause, sizeof(cause), "no room for %zu bytes of shared memory", size);
        SetError(shm, err == ENOSPC ? cause : "cannot reserve its memory", err);
        shm_unlink(posix_name);  // alone, under the lock: nothing half-made stays
        close(fd);
        return false;
      }
    } else if (!SizeAtLeast(fd, size, shm)) {
      close(fd);
      return false;
    }
    // Downgrading the exclusive lock to a shared one is atomic for fcntl locks.
    if (!SetLock(fd, F_RDLCK, 1, true)) {
      SetError(shm, "cannot lock it", errno);
      close(fd);
      return false;
    }
    SetLock(fd, F_UNLCK, 0, false);
    Opened(shm, name, fd, size);
    if (existed) *existed = !alone;
    return true;
  }
  SetError(shm, "it kept vanishing while being opened", 0);
  return false;
}

bool SharedMemoryOpen(const char* name, size_t size, SharedMemory* shm) {
  char posix_name[sizeof(shm->name) + 1];
  PosixName(name, posix_name, sizeof(posix_name));
  shm->error[0] = 0;
  int fd = OpenOwn(posix_name, shm);
  if (fd < 0) return false;
  // Shared on byte 0: no opener clears it and no closer removes it until we are counted in.
  if (!SetLock(fd, F_RDLCK, 0, true)) {
    SetError(shm, "cannot lock it", errno);
    close(fd);
    return false;
  }
  // Gone meanwhile, or left by processes that all ended: as good as absent.
  if (!StillNamed(posix_name, fd) || !LockedByOther(fd, 1, 1)) {
    close(fd);
    return false;
  }
  if (!SizeAtLeast(fd, size, shm) || !SetLock(fd, F_RDLCK, 1, true)) {
    if (!shm->error[0]) SetError(shm, "cannot lock it", errno);
    close(fd);
    return false;
  }
  SetLock(fd, F_UNLCK, 0, false);
  Opened(shm, name, fd, size);
  return true;
}

int SharedMemoryRemoveStale(const char* prefix, void (*found)(const char* name, void* arg),
                            void* arg) {
  DIR* dir = opendir("/dev/shm");
  if (!dir) return 0;
  size_t n = strlen(prefix);
  int removed = 0;
  while (struct dirent* d = readdir(dir)) {
    if (strncmp(d->d_name, prefix, n) != 0 || strlen(d->d_name) >= sizeof(SharedMemory::name)) {
      continue;
    }
    char posix_name[sizeof(SharedMemory::name) + 1];
    PosixName(d->d_name, posix_name, sizeof(posix_name));
    SharedMemory probe;
    int fd = OpenOwn(posix_name, &probe);  // other users' objects are theirs to clean up
    if (fd < 0) continue;
    // As a closer does: under the open lock, nobody on byte 1 means nobody has it open.
    if (SetLock(fd, F_WRLCK, 0, true) && StillNamed(posix_name, fd) &&
        SetLock(fd, F_WRLCK, 1, false) && shm_unlink(posix_name) == 0) {
      ++removed;
      if (found) found(d->d_name, arg);
    }
    close(fd);
  }
  closedir(dir);
  return removed;
}

bool SharedMemoryMap(SharedMemory* shm) {
  if (shm->handle < 0) return false;
  void* p = mmap(nullptr, shm->size, PROT_READ | PROT_WRITE, MAP_SHARED,
                 static_cast<int>(shm->handle), 0);
  if (p == MAP_FAILED) {
    SetError(shm, "cannot map it", errno);
    return false;
  }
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

bool SharedMemoryMarkedExisting(const char* name, int32_t number) {
  char posix_name[sizeof(SharedMemory::name) + 1];
  PosixName(name, posix_name, sizeof(posix_name));
  int fd = shm_open(posix_name, O_RDONLY, 0);
  if (fd < 0) return true;
  // Asking about a lock needs no write access, and a description that holds none drops none.
  bool marked = LockedByOther(fd, MarkByte(number), 1);
  close(fd);
  return marked;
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
  // Another user's object is not this user's stream, whatever it holds.
  ok = ok && fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= size &&
       st.st_uid == geteuid();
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

// $XDG_CONFIG_HOME when it is an absolute path (the base directory rules ignore others), else
// ~/.config.
std::string ConfigDir() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config";
}

std::string ConfigPath(const char* file) { return ConfigDir() + "/" + file; }

// Why a settings file cannot be written, for the caller's event.
void SayWhy(char* why, size_t size, const char* what, const std::string& path, int error) {
  if (!why || size == 0) return;
  if (error) {
    snprintf(why, size, "%s '%s': %s (errno %d)", what, path.c_str(), strerror(error), error);
  } else {
    snprintf(why, size, "'%s' %s", path.c_str(), what);
  }
}

// Creates dir and every missing folder above it, only for the user (0700) as the base
// directory rules ask. 0, or the error of the step that failed.
int MakeFolders(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (int error = MakeFolders(dir.substr(0, slash))) return error;
  }
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// The file that a save replaces: the target of a symbolic link, so that the link stays.
std::string SaveTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::string target = real;
      free(real);
      return target;
    }
  }
  return path;
}

// The checks of ProfileWritable on the file a save replaces.
bool CanSave(const std::string& path, char* why, size_t why_size) {
  std::string dir = path.substr(0, path.rfind('/'));
  if (int error = MakeFolders(dir)) {
    SayWhy(why, why_size, "cannot create the folder", dir, error);
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // The owner's write bit, not access(): a process with every right would replace the file.
    if (!(st.st_mode & S_IWUSR)) {
      SayWhy(why, why_size, "is read-only: kept as it is", path, 0);
      return false;
    }
    if (access(path.c_str(), W_OK) != 0) {
      SayWhy(why, why_size, "cannot write", path, errno);
      return false;
    }
  }
  // The save writes a new file beside it and renames that over it.
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    SayWhy(why, why_size, "cannot write in the folder", dir, errno);
    return false;
  }
  return true;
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

bool ProfileWritable(const char* file, char* why, size_t why_size) {
  return CanSave(SaveTarget(ConfigPath(file)), why, why_size);
}

bool ProfileWriteString(const char* section, const char* key, const char* value,
                        const char* file, char* why, size_t why_size) {
  std::string path = SaveTarget(ConfigPath(file));
  if (!CanSave(path, why, why_size)) return false;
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
  // Only for the user, like the shared objects: the file names the user's streams.
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    SayWhy(why, why_size, "cannot write", tmp, errno);
    if (fd >= 0) close(fd);
    return false;
  }
  fchmod(fd, 0600);  // also when a file of that name was left behind
  for (const std::string& line : lines) fprintf(f, "%s\r\n", line.c_str());
  bool ok = fclose(f) == 0;
  if (!ok) SayWhy(why, why_size, "cannot write", tmp, errno);
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    SayWhy(why, why_size, "cannot replace", path, errno);
    ok = false;
  }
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
