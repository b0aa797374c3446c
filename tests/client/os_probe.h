// Looks from outside at what the client and the library leave in this process and on the machine.
#pragma once

#include <string>

namespace svx::test {

// Whether the library file at `path` is loaded in this process.
bool ModuleIsLoaded(const std::string& path);
// Whether the library's named shared memory `name` (e.g. "Sonvexa_SourceTable") exists.
bool SharedObjectExists(const std::string& name);

}  // namespace svx::test
