/*
 * Tests for an object by opening its mapping; the handle is closed at once, lest it keep the
 * object alive.
 */
#include <windows.h>

#include "shared_object.h"

namespace svx::test {

bool SharedObjectExists(const std::string& name) {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

void RemoveSharedObject(const std::string&) {}

bool KilledHoldersLeaveObjects() { return false; }

}  // namespace svx::test
