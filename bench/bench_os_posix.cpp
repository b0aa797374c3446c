/*
 * Backs the benchmark's system calls with Linux facilities: temporary folders, shared memory
 * probes, a spawned child on two pipes, futexes and resource counters. A child is spawned, read
 * line by line and then waited for, with its pid and pipe ends kept in Child between the calls.
 * The private configuration folder travels through the environment, so it must be set before the
 * child is spawned.
 */
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <filesystem>
#include <thread>

#include "bench_os.h"

extern char** environ;

namespace svx::bench {

std::string UsePrivateConfigDir() {
  std::string tmpl = std::filesystem::temp_directory_path() / "svx_bench_XXXXXX";
  // mkdtemp overwrites the six X characters in place, so tmpl holds the real folder name
  // afterwards.
  if (!mkdtemp(tmpl.data())) return {};
  setenv("XDG_CONFIG_HOME", tmpl.c_str(), 1);
  return tmpl;
}

void RemoveDir(const std::string& dir) {
  std::error_code ec;
  if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string ProgramDir() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

bool SharedObjectExists(const char* name) {
  // Without O_CREAT the probe cannot bring the object into being; a failure for any reason reads
  // as absent.
  int fd = shm_open(("/" + std::string(name)).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool SpawnChild(const std::vector<std::string>& argv, Child* c) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own input, which would hide
  // the end of file from it. The dup2 copies on 0 and 1 lose that flag and survive.
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must drop its copy of the child's output end, or reading would never see the end
  // when the child exits.
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  // A child that died must not take the benchmark with it through SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  c->pid = pid;
  c->to_child = in[1];
  c->from_child = out[0];
  return true;
}

bool ReadChildLine(Child* c, int timeout_ms, std::string* line) {
  line->clear();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The remaining time is recomputed for every byte, so the timeout covers the whole line.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) return false;
    pollfd p = {c->from_child, POLLIN, 0};
    int r = poll(&p, 1, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char ch;
    // Reading single bytes leaves whatever follows the newline in the pipe for the next call.
    ssize_t got = read(c->from_child, &ch, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (ch == '\n') return true;
    *line += ch;
  }
}

void CloseChildInput(Child* c) {
  if (c->to_child >= 0) close(c->to_child);
  c->to_child = -1;
}

int WaitChild(Child* c, int timeout_ms) {
  // A child that runs until its input closes would otherwise last until the timeout.
  CloseChildInput(c);
  int status = 0;
  pid_t pid = static_cast<pid_t>(c->pid);
  int result = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      // A child ended by a signal has no exit code and also gives -1.
      result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays behind.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (c->from_child >= 0) close(c->from_child);
  c->from_child = -1;
  c->pid = -1;
  return result;
}

bool InputClosed() {
  pollfd p = {0, POLLIN, 0};
  // A closed pipe counts as ready in poll, and the read then returns 0.
  if (poll(&p, 1, 0) <= 0) return false;
  char ch;
  // The parent never writes; anything readable is the end of the pipe (or stray input).
  return read(0, &ch, 1) <= 0;
}

double ProcessCpuSeconds() {
  rusage u = {};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

int64_t ProcessWaits() {
  rusage u = {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

void WordWait(const int32_t* word, int32_t expected, int timeout_ms) {
  // For example, 1500 ms becomes 1 s and 500000000 ns.
  timespec ts{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
  // The kernel compares the word with expected before sleeping, so a change made just before the
  // call is not missed.
  syscall(SYS_futex, const_cast<int32_t*>(word), FUTEX_WAIT, expected, &ts, nullptr, 0);
}

void WordWakeAll(const int32_t* word) {
  syscall(SYS_futex, const_cast<int32_t*>(word), FUTEX_WAKE, INT32_MAX, nullptr, nullptr, 0);
}

}  // namespace svx::bench
