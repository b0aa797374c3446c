// The registry in memory: the platform's registry service for tests of the registration.
#include "fake_registry.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "registry.h"

namespace svx {
namespace {

// One key. An empty value name stands for the key's default value.
struct Node {
  std::string display;                                                // full path as created
  std::map<std::string, std::pair<std::string, std::string>> values;  // lower name: name, data
};

// Everything the fake knows, so that Reset can replace it in one assignment. The refusal sets hold
// lower-case full paths.
struct State {
  std::map<std::string, Node> keys;  // by lower-case full path
  // Handles map to paths, not nodes, so a handle whose key was deleted simply stops working.
  std::map<os::RegistryKey, std::string> handles;
  os::RegistryKey nextHandle = 100;
  std::set<std::string> refuseCreate, refuseWrite, refuseDelete;
};
State g;

// Fixed handles below the 100 where opened ones start. They are not in `handles`, so OpenKeys does
// not count them and closing them does nothing.
constexpr os::RegistryKey kClasses = 1, kMachine = 2;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Gives the lower-case path behind a handle; false for a closed or unknown handle or a deleted
// key.
bool Base(os::RegistryKey key, std::string* path) {
  if (key == kClasses) return *path = "hkcr", true;
  if (key == kMachine) return *path = "hklm", true;
  const auto it = g.handles.find(key);
  if (it == g.handles.end() || !g.keys.count(it->second)) return false;
  *path = it->second;
  return true;
}

// Each opening gets its own number, so a key opened twice must be closed twice.
os::RegistryKey NewHandle(const std::string& path) {
  g.handles[g.nextHandle] = path;
  return g.nextHandle++;
}

// A null or empty path means the parent itself. Success does not say that the resulting key
// exists.
bool Resolve(os::RegistryKey parent, const char* path, std::string* full) {
  if (!Base(parent, full)) return false;
  if (path && path[0]) *full += "\\" + Lower(path);
  return true;
}

bool Open(os::RegistryKey parent, const char* path, os::RegistryKey* key, bool forDeleting) {
  std::string full;
  if (!Resolve(parent, path, &full) || !g.keys.count(full)) return false;
  // Refusal of deletion acts here, on opening with full access; ordinary opening still works.
  if (forDeleting && g.refuseDelete.count(full)) return false;
  *key = NewHandle(full);
  return true;
}

// Adds each missing key from the root down: "HKCR\CLSID" makes "hkcr", then "hkcr\clsid". Refusals
// are not consulted, so a test can Put keys anywhere.
void CreatePath(const std::string& display) {
  std::string lower, shown;
  size_t start = 0;
  while (start <= display.size()) {
    // At the last part `end` becomes the full length, and the `start` after it ends the loop.
    const size_t end = std::min(display.find('\\', start), display.size());
    const std::string part = display.substr(start, end - start);
    lower += (lower.empty() ? "" : "\\") + Lower(part);
    shown += (shown.empty() ? "" : "\\") + part;
    // An existing key keeps the spelling it was first created with.
    if (!g.keys.count(lower)) g.keys[lower].display = shown;
    start = end + 1;
  }
}

std::vector<std::string> Children(const std::string& path) {
  std::vector<std::string> children;
  // The trailing backslash keeps "hklm\soft" from matching "hklm\software". A further backslash
  // after it marks a deeper key, which is left out.
  const std::string prefix = path + "\\";
  for (const auto& [key, node] : g.keys) {
    if (key.compare(0, prefix.size(), prefix) == 0 &&
        key.find('\\', prefix.size()) == std::string::npos) {
      children.push_back(node.display.substr(node.display.rfind('\\') + 1));
    }
  }
  return children;
}

}  // namespace

namespace test::fake_registry {

void Reset() {
  // Also forgets open handles and refusals, so nothing carries over between tests.
  g = State{};
  CreatePath("HKCR\\CLSID");
  CreatePath("HKLM\\SOFTWARE");
}

void Put(const std::string& path, const char* valueName, const std::string& text) {
  CreatePath(path);
  const std::string name = valueName ? valueName : "";
  g.keys[Lower(path)].values[Lower(name)] = {name, text};
}

bool Has(const std::string& path) {
  return g.keys.count(Lower(path)) != 0;
}

// Sorted by lower-case path and name, so equal contents give equal text apart from spelling. The
// default value shows as "@".
std::string Dump() {
  std::string out;
  for (const auto& [key, node] : g.keys) {
    out += "[" + node.display + "]\n";
    for (const auto& [lower, value] : node.values) {
      out += "  " + (value.first.empty() ? "@" : value.first) + "=" + value.second + "\n";
    }
  }
  return out;
}

int OpenKeys() {
  return static_cast<int>(g.handles.size());
}

// Stops only a missing key from being made; one that already exists can still be opened through
// RegistryCreate.
void RefuseCreate(const std::string& path) {
  g.refuseCreate.insert(Lower(path));
}
void RefuseWrite(const std::string& path) {
  g.refuseWrite.insert(Lower(path));
}
void RefuseDelete(const std::string& path) {
  g.refuseDelete.insert(Lower(path));
}

}  // namespace test::fake_registry

namespace os {

RegistryKey RegistryRootKey(RegistryRoot root) {
  return root == RegistryRoot::kClassesRoot ? kClasses : kMachine;
}

bool RegistryOpen(RegistryKey parent, const char* path, RegistryKey* key) {
  return Open(parent, path, key, false);
}

bool RegistryOpenFullAccess(RegistryKey parent, const char* path, RegistryKey* key) {
  return Open(parent, path, key, true);
}

bool RegistryCreate(RegistryKey parent, const char* path, RegistryKey* key) {
  std::string full;
  if (!Resolve(parent, path, &full)) return false;
  // Every missing key on the way is created, unless one of them refuses.
  for (size_t end = full.find('\\');; end = full.find('\\', end + 1)) {
    const std::string part = full.substr(0, end);
    if (!g.keys.count(part) && g.refuseCreate.count(part)) return false;
    if (end == std::string::npos) break;
  }
  // A new key takes its parent's spelling plus the path as given, since `full` is already in lower
  // case.
  std::string display = g.keys.count(full) ? g.keys[full].display : "";
  if (display.empty()) {
    std::string base;
    Base(parent, &base);
    display = g.keys[base].display + "\\" + path;
  }
  CreatePath(display);
  *key = NewHandle(full);
  return true;
}

void RegistryClose(RegistryKey key) {
  g.handles.erase(key);
}

bool RegistrySetString(RegistryKey key, const char* valueName, const char* text) {
  std::string path;
  // Applies to this exact key, not to those below it.
  if (!Base(key, &path) || g.refuseWrite.count(path)) return false;
  const std::string name = valueName ? valueName : "";
  g.keys[path].values[Lower(name)] = {name, text};
  return true;
}

bool RegistryValueSize(RegistryKey key, const char* valueName, size_t* size) {
  std::string path;
  if (!Base(key, &path)) return false;
  const auto& values = g.keys[path].values;
  const auto it = values.find(Lower(valueName ? valueName : ""));
  if (it == values.end()) return false;
  *size = it->second.second.size() + 1;
  return true;
}

bool RegistryReadValue(RegistryKey key, const char* valueName, char* buffer, size_t size,
                       size_t* read) {
  size_t needed = 0;
  // A buffer that is too small fails before anything is copied, leaving `buffer` and `*read`
  // untouched.
  if (!RegistryValueSize(key, valueName, &needed) || needed > size) return false;
  std::string path;
  Base(key, &path);
  memcpy(buffer, g.keys[path].values[Lower(valueName ? valueName : "")].second.c_str(), needed);
  *read = needed;
  return true;
}

// Indexes count direct subkeys in lower-case order and shift down after a deletion. False means
// either the end of the list or a name that does not fit with its NUL: "CLSID" needs 6 bytes.
bool RegistryEnumSubKey(RegistryKey key, uint32_t index, char* name, size_t size) {
  std::string path;
  if (!Base(key, &path)) return false;
  const std::vector<std::string> children = Children(path);
  if (index >= children.size() || children[index].size() >= size) return false;
  memcpy(name, children[index].c_str(), children[index].size() + 1);
  return true;
}

bool RegistryDelete(RegistryKey parent, const char* name) {
  std::string full;
  // A key with subkeys is not deleted, so callers must work from the leaves up. Handles still open
  // on a deleted key remain in the OpenKeys count until closed.
  if (!Resolve(parent, name, &full) || !g.keys.count(full) || !Children(full).empty()) {
    return false;
  }
  g.keys.erase(full);
  return true;
}

}  // namespace os
}  // namespace svx
