/*
 * Child-process and file helpers that call the system only through other helpers: quoting a
 * command line, whole-file reads and writes, and Run, which passes a child's input and output
 * through temporary files around Spawn and Wait.
 */
#include <fstream>
#include <sstream>

#include "support/process.h"

namespace svx::test {

std::string CommandLine(const std::vector<std::string>& argv) {
  std::string cmd;
  for (const std::string& a : argv) {
    if (!cmd.empty()) cmd += ' ';
    // An empty argument is quoted too, or it would vanish from the line: a, an empty one and b c
    // give a "" "b c".
    if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) {
      cmd += a;
      continue;
    }
    cmd += '"';
    for (char c : a) {
      if (c == '"') cmd += '\\';
      cmd += c;
    }
    cmd += '"';
  }
  return cmd;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  return static_cast<bool>(f);
}

int Run(const std::vector<std::string>& argv, std::string* output, int timeout_ms,
        const std::string& input) {
  static int counter = 0;
  ++counter;
  std::string out = TempPath("run-out-" + std::to_string(counter));
  std::string in;
  if (!input.empty()) {
    in = TempPath("run-in-" + std::to_string(counter));
    WriteFile(in, input);
  }
  Process p;
  if (!Spawn(argv, &p, out, in)) return kTimedOut;
  int code = Wait(&p, timeout_ms);
  // Read after a time-out as well, so the caller sees what a killed child had printed.
  if (output) *output = ReadFile(out);
  RemoveFile(out);
  if (!in.empty()) RemoveFile(in);
  return code;
}

}  // namespace svx::test
