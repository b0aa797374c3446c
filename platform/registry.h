// The system registry as the driver registration uses it: keys opened below a root, string
// values, enumeration of subkeys and deletion of keys. All names and values are 8-bit text.
// Windows works on the registry view of the build's own pointer size (32-bit programs see the
// 32-bit view), which is where hosts of the same kind look. POSIX has no registry: every key is
// missing and nothing can be written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace svx::os {

enum class RegistryRoot { kClassesRoot, kLocalMachine };

// An open key (Windows: the key handle); the roots need no closing.
using RegistryKey = intptr_t;

RegistryKey RegistryRootKey(RegistryRoot root);
// Opens path below parent with all the access the caller is granted (at least reading).
bool RegistryOpen(RegistryKey parent, const char* path, RegistryKey* key);
// Opens path below parent for reading, writing and deleting, or fails.
bool RegistryOpenFullAccess(RegistryKey parent, const char* path, RegistryKey* key);
// Opens path below parent, creating the missing keys.
bool RegistryCreate(RegistryKey parent, const char* path, RegistryKey* key);
void RegistryClose(RegistryKey key);

// valueName nullptr stands for the key's default value.
// Sets a REG_SZ value; its data size counts the terminating zero.
bool RegistrySetString(RegistryKey key, const char* valueName, const char* text);
// Size of the value's data in bytes.
bool RegistryValueSize(RegistryKey key, const char* valueName, size_t* size);
// Reads the value's data (fails when it needs more than size bytes); *read: bytes stored.
bool RegistryReadValue(RegistryKey key, const char* valueName, char* buffer, size_t size,
                       size_t* read);

// Name of the subkey number index; false past the last one (or when the name does not fit).
bool RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, size_t size);
// Deletes the subkey name of parent, which must have no subkeys of its own.
bool RegistryDelete(RegistryKey parent, const char* name);

}  // namespace svx::os
