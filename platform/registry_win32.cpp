// The registry on Windows: the ANSI registry calls on the build's own registry view.
#include <windows.h>

#include <cstring>

#include "registry.h"

namespace svx::os {
namespace {

// RegistryKey is an intptr_t, wide enough for a handle, so Handle and Key undo each other without
// loss, for the predefined roots too.
HKEY Handle(RegistryKey key) {
  return reinterpret_cast<HKEY>(key);
}
RegistryKey Key(HKEY handle) {
  return reinterpret_cast<RegistryKey>(handle);
}

}  // namespace

RegistryKey RegistryRootKey(RegistryRoot root) {
  return Key(root == RegistryRoot::kClassesRoot ? HKEY_CLASSES_ROOT : HKEY_LOCAL_MACHINE);
}

// *key is written only on success; the caller then owns the handle and gives it back with
// RegistryClose.
bool RegistryOpen(RegistryKey parent, const char* path, RegistryKey* key) {
  HKEY handle = nullptr;
  if (RegOpenKeyA(Handle(parent), path, &handle) != ERROR_SUCCESS) return false;
  *key = Key(handle);
  return true;
}

bool RegistryOpenFullAccess(RegistryKey parent, const char* path, RegistryKey* key) {
  HKEY handle = nullptr;
  // The rights are granted together or not at all: a caller who may read but not write gets false
  // here, while RegistryOpen can still succeed.
  if (RegOpenKeyExA(Handle(parent), path, 0, KEY_ALL_ACCESS, &handle) != ERROR_SUCCESS) {
    return false;
  }
  *key = Key(handle);
  return true;
}

bool RegistryCreate(RegistryKey parent, const char* path, RegistryKey* key) {
  HKEY handle = nullptr;
  // A key that exists already is simply opened, so true does not mean that the key is new.
  if (RegCreateKeyA(Handle(parent), path, &handle) != ERROR_SUCCESS) return false;
  *key = Key(handle);
  return true;
}

void RegistryClose(RegistryKey key) {
  RegCloseKey(Handle(key));
}

bool RegistrySetString(RegistryKey key, const char* valueName, const char* text) {
  // The terminating zero is part of REG_SZ data: "abc" is stored as 4 bytes.
  const size_t bytes = strlen(text) + 1;
  // The call takes a 32-bit size, and the cast below would cut a longer one.
  if (bytes > MAXDWORD) return false;
  return RegSetValueExA(Handle(key), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>(bytes)) == ERROR_SUCCESS;
}

bool RegistryValueSize(RegistryKey key, const char* valueName, size_t* size) {
  DWORD bytes = 0;
  // Without a data buffer the call only reports the size, which the caller can use to allocate
  // before RegistryReadValue.
  if (RegQueryValueExA(Handle(key), valueName, nullptr, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  *size = bytes;
  return true;
}

bool RegistryReadValue(RegistryKey key, const char* valueName, char* buffer, size_t size,
                       size_t* read) {
  // Goes in as the room in buffer and comes back as the bytes stored. The data arrives as it was
  // stored, with no terminating zero added.
  DWORD bytes = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  if (RegQueryValueExA(Handle(key), valueName, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                       &bytes) != ERROR_SUCCESS) {
    return false;
  }
  *read = bytes;
  return true;
}

bool RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, size_t size) {
  const DWORD chars = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
  // An index is a position, not an identity: deleting a subkey can move the others, so a loop that
  // deletes must not just count up.
  return RegEnumKeyA(Handle(key), index, name, chars) == ERROR_SUCCESS;
}

// To remove a whole tree, delete the deepest keys first and work upwards.
bool RegistryDelete(RegistryKey parent, const char* name) {
  return RegDeleteKeyA(Handle(parent), name) == ERROR_SUCCESS;
}

}  // namespace svx::os
