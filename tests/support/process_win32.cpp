/*
 * Starts children with CreateProcessA, their standard handles tied to files, and waits on the
 * process handle. A Process owns that handle from a successful Spawn until Wait or Kill closes it
 * and stores -1, after which both return at once. Temporary files go into one folder per test
 * process.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "support/create_process_win32.h"
#include "support/process.h"

namespace svx::test {

namespace {

HANDLE OpenInherited(const std::string& path, bool write) {
  // TRUE makes the handle inheritable; without it the child would be given a handle value that
  // means nothing in its own process.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  // Sharing for reading and writing lets a test read the output file while the child still writes
  // to it.
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
}  // namespace

bool CreateProcessRetrying(const std::string& exe, const std::string& cmd, STARTUPINFOA* si,
                           PROCESS_INFORMATION* pi) {
  for (int attempt = 1; attempt <= 5; ++attempt) {
    std::string mutable_cmd = cmd;
    if (CreateProcessA(exe.c_str(), mutable_cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, si, pi)) {
      return true;
    }
    fprintf(stderr, "cannot start %s (error %lu, try %d)\n", exe.c_str(), GetLastError(), attempt);
    // The pauses grow from 200 to 1000 ms; a start that fails all five times costs 3 seconds
    // before false is returned.
    Sleep(200 * attempt);
  }
  return false;
}

bool Spawn(const std::vector<std::string>& argv, Process* p, const std::string& out_path,
           const std::string& in_path) {
  std::string cmd = CommandLine(argv);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE in = OpenInherited(in_path.empty() ? "NUL" : in_path, false);
  HANDLE out = out_path.empty() ? INVALID_HANDLE_VALUE : OpenInherited(out_path, true);
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  bool ok = CreateProcessRetrying(argv[0], cmd, &si, &pi);
  // The child has its own inherited copies. Closing ours, after a failed start too, keeps the
  // files from staying open in the test program.
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  p->handle = reinterpret_cast<intptr_t>(pi.hProcess);
  return true;
}

int Wait(Process* p, int timeout_ms) {
  if (p->handle == -1) return kTimedOut;
  HANDLE h = reinterpret_cast<HANDLE>(p->handle);
  // A wait that fails counts as a time-out too, and the child is killed.
  if (WaitForSingleObject(h, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    Kill(p);
    return kTimedOut;
  }
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  CloseHandle(h);
  p->handle = -1;
  // The unsigned code turns back into the signed one the child gave: 4294967291 becomes -5.
  return static_cast<int>(code);
}

void Kill(Process* p) {
  if (p->handle == -1) return;
  HANDLE h = reinterpret_cast<HANDLE>(p->handle);
  TerminateProcess(h, 9);
  // TerminateProcess only begins the end. Waiting for it, at most 10 seconds, lets the child's
  // file handles close before a caller such as Run reads and deletes the output.
  WaitForSingleObject(h, 10000);
  CloseHandle(h);
  p->handle = -1;
}

std::string BinaryDir() {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof(buf));
  std::string s(buf, n);
  size_t slash = s.find_last_of("\\/");
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string ExeSuffix() { return ".exe"; }
std::string LibraryPath() { return BinaryDir() + "\\in_Sonvexa.dll"; }
std::string ProgramPath(const std::string& name) { return BinaryDir() + "\\" + name + ".exe"; }

std::string TempPath(const std::string& name) {
  // Made once, on the first call; the process id in the name keeps test programs running side by
  // side apart.
  static std::string dir = [] {
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    char d[MAX_PATH];
    snprintf(d, sizeof(d), "%ssonvexa-test-%lu", base, GetCurrentProcessId());
    CreateDirectoryA(d, nullptr);
    return std::string(d);
  }();
  return dir + "\\" + name;
}

void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

void UsePrivateConfig() {}

std::string IniPath() {
  char dir[MAX_PATH] = "";
  GetEnvironmentVariableA("LOCALAPPDATA", dir, sizeof(dir));
  std::string folder = std::string(dir) + "\\Sonvexa";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\SONVEXA_DLLS.INI";
}

bool SetReadOnly(const std::string& path, bool read_only) {
  return SetFileAttributesA(path.c_str(), read_only ? FILE_ATTRIBUTE_READONLY
                                                    : FILE_ATTRIBUTE_NORMAL) != 0;
}

bool IsReadOnly(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // as read-only.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace svx::test
