// Loaded modules on POSIX: the shared objects the dynamic loader has mapped.
#include <link.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "module.h"

namespace svx::os {
namespace {

struct Search {
  const char* fileName;
  char* path;
  size_t size;
  bool found;
};

// A nonzero return ends the walk, so the first match wins. The whole last path component must
// match, case included: "libx.so" does not find "libx.so.1".
int Visit(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  const char* full = info->dlpi_name;
  if (!full || !full[0]) return 0;
  const char* slash = strrchr(full, '/');
  if (strcmp(slash ? slash + 1 : full, search->fileName) != 0) return 0;
  snprintf(search->path, search->size, "%s", full);
  search->found = true;
  return 1;
}

}  // namespace

bool ModuleFindLoaded(const char* fileName, char* path, size_t size) {
  if (!path || size == 0) return false;
  // Emptied before the search, so a failed one leaves an empty string, not old contents.
  path[0] = 0;
  if (!fileName) return false;
  Search search{fileName, path, size, false};
  dl_iterate_phdr(Visit, &search);
  return search.found;
}

void PathToLower(char* path) {
  if (!path) return;
  // tolower needs an unsigned char value; a plain char above 127 may be negative.
  for (; *path; ++path) *path = static_cast<char>(tolower(static_cast<unsigned char>(*path)));
}

}  // namespace svx::os
