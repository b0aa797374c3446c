/*
 * Asks Windows for a loaded module or a named mapping, without keeping a reference to either
 * afterwards.
 */
#include <windows.h>

#include "os_probe.h"

namespace svx::test {

bool ModuleIsLoaded(const std::string& path) {
  return GetModuleHandleA(path.c_str()) != nullptr;
}

bool SharedObjectExists(const std::string& name) {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!h) return false;
  CloseHandle(h);
  return true;
}

}  // namespace svx::test
