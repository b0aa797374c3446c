// Hand-shakes between the test and its peer processes through files: one side publishes a file
// (whole, by renaming it into place), the other waits until it is there.
#pragma once

#include <string>

namespace svx::test {

bool FileExists(const std::string& path);
// Writes `text` to path under a temporary name first, so a waiter never sees half of it.
bool PublishFile(const std::string& path, const std::string& text);
// True once the file exists, false after timeout_ms.
bool WaitForFile(const std::string& path, int timeout_ms);

}  // namespace svx::test
