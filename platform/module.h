// The modules (libraries) loaded in this process, looked up by file name.
#pragma once

#include <cstddef>

namespace svx::os {

// Finds the loaded module whose file name is fileName (no folder; Windows compares without
// regard to case) and copies its full path into path, always terminated, possibly empty.
// False when no such module is loaded.
bool ModuleFindLoaded(const char* fileName, char* path, size_t size);

// Lower-cases a path in place the way the system does in its 8-bit character set.
void PathToLower(char* path);

}  // namespace svx::os
