/*
 * Signals between processes by polling for a file that a rename makes appear already complete.
 */
#include "handshake.h"

#include <cstdio>

#include "support/process.h"

namespace svx::test {

bool FileExists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

bool PublishFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".part";
  return WriteFile(tmp, text) && std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A timeout of 0 still checks once, then sleeps 5 ms; only the sleeps count as waiting.
bool WaitForFile(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 5) {
    if (FileExists(path)) return true;
    SleepMs(5);
  }
  return false;
}

}  // namespace svx::test
