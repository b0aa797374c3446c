// Loaded modules on Windows.
#include <windows.h>

#include "module.h"

namespace svx::os {

bool ModuleFindLoaded(const char* fileName, char* path, size_t size) {
  if (!path || size == 0) return false;
  path[0] = 0;
  HMODULE module = GetModuleHandleA(fileName);
  if (!module) return false;
  const DWORD chars = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  const DWORD length = GetModuleFileNameA(module, path, chars);
  // Older systems leave a path that fills the buffer unterminated.
  path[length < chars ? length : chars - 1] = 0;
  return true;
}

void PathToLower(char* path) {
  if (path) CharLowerA(path);
}

}  // namespace svx::os
