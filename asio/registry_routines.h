// Registry steps of the driver registration. Paths are backslash-separated below a root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registry.h"

namespace svx {

using os::RegistryRoot;

// 1 if the key opens, 0 if not, -1 without a path.
int32_t KeyExists(RegistryRoot root, const char* path);
// Creates parentPath\name unless it exists: 0, or -1 when parentPath does not open or the key
// cannot be created.
int32_t EnsureSubKey(RegistryRoot root, const char* parentPath, const char* name);
// Sets valueName (nullptr: the default value) of path to text as REG_SZ: 0 or -1.
int32_t WriteStringValue(RegistryRoot root, const char* path, const char* valueName,
                         const char* text);
// Reads the value into buffer if its data fits in size bytes, and terminates it there: 0.
// Otherwise -1 with the buffer untouched.
int32_t ReadStringValue(RegistryRoot root, const char* path, const char* valueName, char* buffer,
                        size_t size);
// Deletes parentPath\name with all its subkeys: 0, or -1 when parentPath does not open or any key
// of the tree is left (it cannot be opened for deleting, or refuses to go); the rest is deleted.
int32_t DeleteKeyTree(RegistryRoot root, const char* parentPath, const char* name);

// parent + "\" + name, or false when it does not fit.
bool JoinRegistryPath(char* out, size_t size, const char* parent, const char* name);

}  // namespace svx
