/*
 * Builds the child's standard handles as inheritable ones: the read end of a new pipe for input,
 * one file for both output and error. The write end stays with the test in KeyPipe, where -1 means
 * closed: SendKeys then fails and CloseKeys does nothing.
 */
#include <windows.h>

#include "key_pipe.h"
#include "support/create_process_win32.h"

namespace svx::test {

bool SpawnWithKeyPipe(const std::vector<std::string>& argv, const std::string& out_path, Process* p,
                      KeyPipe* keys) {
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return false;
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);  // the child must not hold it open
  // Sharing for read and write lets the test open this file by its path while the child still
  // prints into it.
  HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string cmd = CommandLine(argv);
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = read_end;
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi = {};
  bool ok = out != INVALID_HANDLE_VALUE && CreateProcessRetrying(argv[0], cmd, &si, &pi);
  // A started child has inherited its own handles by now, so the parent's copies go whether or not
  // the start worked.
  CloseHandle(read_end);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  if (!ok) {
    CloseHandle(write_end);
    return false;
  }
  CloseHandle(pi.hThread);
  p->handle = reinterpret_cast<intptr_t>(pi.hProcess);
  keys->writeEnd = reinterpret_cast<intptr_t>(write_end);
  return true;
}

bool SendKeys(KeyPipe* keys, const std::string& text) {
  DWORD n = 0;
  return keys->writeEnd != -1 &&
         ::WriteFile(reinterpret_cast<HANDLE>(keys->writeEnd), text.data(),
                     static_cast<DWORD>(text.size()), &n, nullptr) &&
         n == text.size();
}

void CloseKeys(KeyPipe* keys) {
  if (keys->writeEnd != -1) CloseHandle(reinterpret_cast<HANDLE>(keys->writeEnd));
  keys->writeEnd = -1;
}

}  // namespace svx::test
