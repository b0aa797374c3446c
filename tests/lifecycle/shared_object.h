// Whether a named shared-memory object of the library exists, seen from outside the library.
#pragma once

#include <string>

namespace svx::test {

bool SharedObjectExists(const std::string& name);
// Removes what a test left behind (POSIX: the name in /dev/shm; Windows: nothing to do, an
// object goes with the last process that had it open).
void RemoveSharedObject(const std::string& name);
// POSIX: a killed process's objects stay until the next load removes them; Windows: they go with
// their last handle.
bool KilledHoldersLeaveObjects();

}  // namespace svx::test
