/*
 * Starts children with posix_spawn and polls waitpid for their end. A Process holds the pid until
 * Wait or Kill has reaped the child and stored -1; later calls then return at once instead of
 * touching a pid the system may have given to another process. Temporary files share one folder,
 * made on first use and removed at normal exit.
 */
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "support/process.h"

extern char** environ;

namespace svx::test {

bool Spawn(const std::vector<std::string>& argv, Process* p, const std::string& out_path,
           const std::string& in_path) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path.empty() ? "/dev/null" : in_path.c_str(),
                                   O_RDONLY, 0);
  if (!out_path.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1, which it copies: both streams then share one file
    // offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  p->handle = pid;
  return true;
}

int Wait(Process* p, int timeout_ms) {
  if (p->handle <= 0) return kTimedOut;
  for (int waited = 0;; waited += 5) {
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(p->handle), &status, WNOHANG);
    if (r == static_cast<pid_t>(p->handle)) {
      p->handle = -1;
      // The system passes on only 8 bits of an exit code, so the sign is restored here: a child's
      // exit(-5) arrives as 251 and becomes -5. Death by a signal lies below that range: SIGKILL,
      // 9, gives -1009.
      if (WIFEXITED(status)) return static_cast<signed char>(WEXITSTATUS(status));
      return -1000 - WTERMSIG(status);
    }
    // Tested after waitpid, so that even a time-out of 0 collects a child that has already ended.
    if (waited >= timeout_ms) {
      Kill(p);
      return kTimedOut;
    }
    SleepMs(5);
  }
}

void Kill(Process* p) {
  if (p->handle <= 0) return;
  kill(static_cast<pid_t>(p->handle), SIGKILL);
  int status;
  waitpid(static_cast<pid_t>(p->handle), &status, 0);
  p->handle = -1;
}

std::string BinaryDir() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  std::string s(buf);
  return s.substr(0, s.rfind('/'));
}

std::string ExeSuffix() { return ""; }
std::string LibraryPath() { return BinaryDir() + "/in_Sonvexa.so"; }
std::string ProgramPath(const std::string& name) { return BinaryDir() + "/" + name; }

namespace {
std::string g_temp_dir;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// The private temporary folder goes with the test program.
void RemoveTempDir() {
  // FTW_DEPTH visits a folder's contents before the folder, which remove() could not delete while
  // full; FTW_PHYS removes links themselves instead of following them.
  if (!g_temp_dir.empty()) nftw(g_temp_dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}
}  // namespace

std::string TempPath(const std::string& name) {
  if (g_temp_dir.empty()) {
    char tmpl[] = "/tmp/sonvexa-test.XXXXXX";
    const char* d = mkdtemp(tmpl);
    g_temp_dir = d ? d : "";
    if (d) atexit(RemoveTempDir);
  }
  return (g_temp_dir.empty() ? std::string("/tmp") : g_temp_dir) + "/" + name;
}

void RemoveFile(const std::string& path) { unlink(path.c_str()); }

void UsePrivateConfig() {
  static std::string dir = [] {
    std::string d = TempPath("config");
    mkdir(d.c_str(), 0700);
    return d;
  }();
  // Spawn hands environ on, so children started after this call use the same folder.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

std::string IniPath() {
  const char* xdg = getenv("XDG_CONFIG_HOME");
  std::string dir = xdg && *xdg ? xdg : std::string(getenv("HOME") ? getenv("HOME") : ".") + "/.config";
  return dir + "/SONVEXA_DLLS.INI";
}

bool SetReadOnly(const std::string& path, bool read_only) {
  return chmod(path.c_str(), read_only ? 0444 : 0600) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0444;
}

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  // An interrupted nanosleep stores the time left in ts, so the loop sleeps only the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace svx::test
