#include <dlfcn.h>
#include <sys/stat.h>

#include "os_probe.h"

namespace svx::test {

bool ModuleIsLoaded(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (lib) dlclose(lib);  // drop the reference this look added
  return lib != nullptr;
}

bool SharedObjectExists(const std::string& name) {
  struct stat st;
  return stat(("/dev/shm/" + name).c_str(), &st) == 0;
}

}  // namespace svx::test
