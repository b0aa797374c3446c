// What the tests need from the system: child processes, file paths, the library's INI file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svx::test {

struct Process {
  intptr_t handle = -1;  // Windows: process handle; POSIX: pid
};

// Starts argv[0] with the other arguments; its standard output and error go to out_path (when
// given) and its standard input comes from in_path (when given, else the null device).
bool Spawn(const std::vector<std::string>& argv, Process* p, const std::string& out_path = "",
           const std::string& in_path = "");
// argv as one command line, each argument quoted the way Windows programs split them again.
std::string CommandLine(const std::vector<std::string>& argv);
// Exit code, or kTimedOut (the child is then killed).
constexpr int kTimedOut = -100000;
int Wait(Process* p, int timeout_ms);
void Kill(Process* p);  // hard kill, no clean-up in the child

// Runs a program to its end and returns its exit code; *output gets what it printed.
int Run(const std::vector<std::string>& argv, std::string* output, int timeout_ms = 60000,
        const std::string& input = "");

std::string BinaryDir();           // folder of the running test program
std::string ExeSuffix();           // ".exe" on Windows
std::string LibraryPath();         // in_Sonvexa next to the test program
std::string ProgramPath(const std::string& name);  // a program next to the test program
std::string TempPath(const std::string& name);     // a file name in a private temporary folder

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text);
void RemoveFile(const std::string& path);

// The library's INI file; UsePrivateConfig() first points it (for this process and its children)
// at a private folder where the system allows that (POSIX); under Wine the prefix is private.
// Windows: in the user's local application data folder (IniPath creates the folder).
void UsePrivateConfig();
std::string IniPath();
// Makes a file read-only (POSIX mode 0444, Windows its read-only attribute) or writable again.
bool SetReadOnly(const std::string& path, bool read_only);
bool IsReadOnly(const std::string& path);

void SleepMs(int ms);

}  // namespace svx::test
