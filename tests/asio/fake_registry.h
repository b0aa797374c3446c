// A registry in memory in place of the system's, for the registration's own logic: keys and
// names compare without regard to case, as on Windows, and chosen keys can be made to refuse
// creation, writing or deletion.
#pragma once

#include <string>

namespace svx::test {

// Roots as paths: "HKCR" and "HKLM"; keys below them joined with '\'.
namespace fake_registry {

void Reset();  // empty, with HKLM\SOFTWARE in place
void Put(const std::string& path, const char* valueName, const std::string& text);
bool Has(const std::string& path);
std::string Dump();  // every key and value in order, one per line
int OpenKeys();      // keys opened and not yet closed

// Faults: the key path cannot be created / its values cannot be set / it cannot be opened for
// deleting (and so neither can its parents be deleted).
void RefuseCreate(const std::string& path);
void RefuseWrite(const std::string& path);
void RefuseDelete(const std::string& path);

}  // namespace fake_registry
}  // namespace svx::test
