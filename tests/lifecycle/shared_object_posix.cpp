/*
 * Finds objects as files under /dev/shm, where Linux shows POSIX shared memory, and removes them
 * by unlinking the name.
 */
#include <sys/mman.h>
#include <sys/stat.h>

#include "shared_object.h"

namespace svx::test {

bool SharedObjectExists(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0;
}

void RemoveSharedObject(const std::string& name) {
  shm_unlink(("/" + name).c_str());
}

bool KilledHoldersLeaveObjects() { return true; }

}  // namespace svx::test
