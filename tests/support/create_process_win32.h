#pragma once

#include <windows.h>

#include <string>

namespace svx::test {

// CreateProcessA with the standard handles of si inherited, tried again a few times: Wine, busy
// starting many programs at once, now and then fails a start that works a moment later.
bool CreateProcessRetrying(const std::string& exe, const std::string& cmd, STARTUPINFOA* si,
                           PROCESS_INFORMATION* pi);

}  // namespace svx::test
