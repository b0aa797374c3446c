// POSIX has no system registry: no key opens and nothing is written.
#include "registry.h"

namespace svx::os {

// The values 1 and 2 only tell the two roots apart. They open nothing here, since the functions
// below take no notice of the key they are given.
RegistryKey RegistryRootKey(RegistryRoot root) {
  return root == RegistryRoot::kClassesRoot ? 1 : 2;
}
bool RegistryOpen(RegistryKey, const char*, RegistryKey*) {
  return false;
}
bool RegistryOpenFullAccess(RegistryKey, const char*, RegistryKey*) {
  return false;
}
bool RegistryCreate(RegistryKey, const char*, RegistryKey*) {
  return false;
}
void RegistryClose(RegistryKey) {}
bool RegistrySetString(RegistryKey, const char*, const char*) {
  return false;
}
bool RegistryValueSize(RegistryKey, const char*, size_t*) {
  return false;
}
bool RegistryReadValue(RegistryKey, const char*, char*, size_t, size_t*) {
  return false;
}
// False at index 0 already, so a loop that counts up until false ends at once.
bool RegistryEnumSubKey(RegistryKey, uint32_t, char*, size_t) {
  return false;
}
bool RegistryDelete(RegistryKey, const char*) {
  return false;
}

}  // namespace svx::os
