// Registry steps of the driver registration, on the platform's registry.
#include "registry_routines.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace svx {
namespace {

// Registry key names are at most 255 characters; paths here are a few names long.
constexpr size_t kNameSize = 360;
constexpr size_t kPathSize = 1080;

// Subkey names are enumerated into this one buffer and copied from there; the registration
// runs on one thread at a time.
char g_enumName[kNameSize];

char* CopyName(const char* name) {
  const size_t length = strlen(name);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy) memcpy(copy, name, length + 1);
  return copy;
}

// One key to delete: it goes after all of its subkeys, while its parent stays open.
struct DeleteEntry {
  os::RegistryKey parent;
  os::RegistryKey key;
  char* name;
  DeleteEntry* next;
};

struct DeleteList {
  DeleteEntry* first = nullptr;
  DeleteEntry* last = nullptr;
};

// Collects the key name below parent, its subkeys first. Takes over name.
void Collect(os::RegistryKey parent, char* name, DeleteList* list) {
  // The entry exists before the subkeys are collected: their entries use this key's handle,
  // which must stay open until this entry's turn.
  auto* entry = new (std::nothrow) DeleteEntry{parent, 0, name, nullptr};
  if (!entry || !os::RegistryOpenFullAccess(parent, name, &entry->key)) {
    delete entry;
    delete[] name;
    return;
  }
  for (uint32_t index = 0; os::RegistryEnumSubKey(entry->key, index, g_enumName, sizeof g_enumName);
       ++index) {
    if (char* subName = CopyName(g_enumName)) Collect(entry->key, subName, list);
  }
  (list->last ? list->last->next : list->first) = entry;
  list->last = entry;
}

}  // namespace

bool JoinRegistryPath(char* out, size_t size, const char* parent, const char* name) {
  const int length = snprintf(out, size, "%s\\%s", parent, name);
  return length >= 0 && static_cast<size_t>(length) < size;
}

int32_t KeyExists(RegistryRoot root, const char* path) {
  if (!path) return -1;
  os::RegistryKey key = 0;
  if (!os::RegistryOpen(os::RegistryRootKey(root), path, &key)) return 0;
  os::RegistryClose(key);
  return 1;
}

int32_t EnsureSubKey(RegistryRoot root, const char* parentPath, const char* name) {
  char path[kPathSize];
  if (!JoinRegistryPath(path, sizeof path, parentPath, name)) return -1;
  if (KeyExists(root, path) == 1) return 0;
  os::RegistryKey parent = 0;
  if (!os::RegistryOpen(os::RegistryRootKey(root), parentPath, &parent)) return -1;
  os::RegistryKey key = 0;
  const bool created = os::RegistryCreate(parent, name, &key);
  if (created) os::RegistryClose(key);
  os::RegistryClose(parent);
  return created ? 0 : -1;
}

int32_t WriteStringValue(RegistryRoot root, const char* path, const char* valueName,
                         const char* text) {
  os::RegistryKey key = 0;
  if (!os::RegistryOpen(os::RegistryRootKey(root), path, &key)) return -1;
  const bool written = os::RegistrySetString(key, valueName, text);
  os::RegistryClose(key);
  return written ? 0 : -1;
}

int32_t ReadStringValue(RegistryRoot root, const char* path, const char* valueName, char* buffer,
                        size_t size) {
  if (!buffer || size == 0) return -1;
  os::RegistryKey key = 0;
  if (!os::RegistryOpen(os::RegistryRootKey(root), path, &key)) return -1;
  size_t needed = 0, read = 0;
  const bool ok = os::RegistryValueSize(key, valueName, &needed) && needed <= size &&
                  os::RegistryReadValue(key, valueName, buffer, size, &read);
  os::RegistryClose(key);
  if (!ok) return -1;
  // Whoever wrote the value may have left out the terminating zero.
  if (read > size) read = size;
  if (read == 0 || buffer[read - 1] != 0) buffer[read < size ? read : size - 1] = 0;
  return 0;
}

int32_t DeleteKeyTree(RegistryRoot root, const char* parentPath, const char* name) {
  os::RegistryKey parent = 0;
  if (!os::RegistryOpen(os::RegistryRootKey(root), parentPath, &parent)) return -1;
  DeleteList list;
  if (char* copy = CopyName(name)) Collect(parent, copy, &list);
  // A subkey that could not be collected keeps its parent, and so the key itself, in place.
  int32_t result = list.first ? 0 : -1;
  for (DeleteEntry* entry = list.first; entry;) {
    os::RegistryClose(entry->key);
    if (!os::RegistryDelete(entry->parent, entry->name)) result = -1;
    DeleteEntry* next = entry->next;
    delete[] entry->name;
    delete entry;
    entry = next;
  }
  os::RegistryClose(parent);
  return result;
}

}  // namespace svx
