// Entering the ASIO driver into the registry and taking it out again.
#include "driver_registration.h"

#include <cstdio>
#include <cstring>

#include "module.h"
#include "registry_routines.h"

namespace svx {
namespace {

constexpr size_t kModulePathSize = 360;
constexpr size_t kPathSize = 1080;
constexpr char kClassesKey[] = "CLSID";
constexpr char kServerKey[] = "InprocServer32";
constexpr char kSoftwareKey[] = "SOFTWARE";
constexpr char kAsioKey[] = "SOFTWARE\\ASIO";

// What both directions start with: the module's lower-cased path and the class id text.
struct Target {
  char modulePath[kModulePathSize];
  char clsidText[kClsidTextSize];
  char classPath[kPathSize];   // CLSID\{text}
  char serverPath[kPathSize];  // CLSID\{text}\InprocServer32
  char driverPath[kPathSize];  // SOFTWARE\ASIO\(driver name)
};

int32_t FindTarget(const ClassId& id, const char* moduleFileName, const char* driverName,
                   Target* t) {
  if (!os::ModuleFindLoaded(moduleFileName, t->modulePath, sizeof t->modulePath)) {
    return kRegistrationNotLoaded;
  }
  if (!t->modulePath[0]) return kRegistrationNoPath;
  os::PathToLower(t->modulePath);
  FormatClsidText(id, t->clsidText, sizeof t->clsidText);
  if (!JoinRegistryPath(t->classPath, sizeof t->classPath, kClassesKey, t->clsidText) ||
      !JoinRegistryPath(t->serverPath, sizeof t->serverPath, t->classPath, kServerKey) ||
      !JoinRegistryPath(t->driverPath, sizeof t->driverPath, kAsioKey, driverName)) {
    return kRegistrationNotWritten;
  }
  return 0;
}

// The class entry stays when it already names this module (case aside).
bool ClassEntryCurrent(const Target& t) {
  if (KeyExists(RegistryRoot::kClassesRoot, t.classPath) != 1) return false;
  char stored[kModulePathSize];
  if (ReadStringValue(RegistryRoot::kClassesRoot, t.serverPath, nullptr, stored, sizeof stored) !=
      0) {
    return false;
  }
  os::PathToLower(stored);
  return strcmp(stored, t.modulePath) == 0;
}

}  // namespace

void FormatClsidText(const ClassId& id, char* text, size_t size) {
  if (!text || size == 0) return;
  snprintf(text, size, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           static_cast<unsigned long>(id.data1), static_cast<unsigned>(id.data2),
           static_cast<unsigned>(id.data3), id.data4[0], id.data4[1], id.data4[2], id.data4[3],
           id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
}

int32_t RegisterAsioDriver(const ClassId& id, const char* moduleFileName, const char* driverName,
                           const char* description, const char* threadingModel) {
  Target t;
  if (const int32_t code = FindTarget(id, moduleFileName, driverName, &t)) return code;
  constexpr RegistryRoot kClasses = RegistryRoot::kClassesRoot;
  constexpr RegistryRoot kMachine = RegistryRoot::kLocalMachine;
  // Every creation and write below must succeed, or the driver is not (fully) registered.
  bool written = true;

  // An old entry that is not removed whole stays beside what is written now: also a failure.
  if (!ClassEntryCurrent(t)) {
    if (KeyExists(kClasses, t.classPath) == 1) {
      written &= DeleteKeyTree(kClasses, kClassesKey, t.clsidText) == 0;
    }
    written &= EnsureSubKey(kClasses, kClassesKey, t.clsidText) == 0;
    written &= WriteStringValue(kClasses, t.classPath, nullptr, description) == 0;
    written &= EnsureSubKey(kClasses, t.classPath, kServerKey) == 0;
    written &= WriteStringValue(kClasses, t.serverPath, nullptr, t.modulePath) == 0;
    written &= WriteStringValue(kClasses, t.serverPath, "ThreadingModel", threadingModel) == 0;
  }

  // The driver entry is always written afresh.
  if (KeyExists(kMachine, kAsioKey) == 1) {
    if (KeyExists(kMachine, t.driverPath) == 1) {
      written &= DeleteKeyTree(kMachine, kAsioKey, driverName) == 0;
    }
  } else {
    EnsureSubKey(kMachine, kSoftwareKey, "ASIO");
  }
  written &= EnsureSubKey(kMachine, kAsioKey, driverName) == 0;
  written &= WriteStringValue(kMachine, t.driverPath, "CLSID", t.clsidText) == 0;
  written &= WriteStringValue(kMachine, t.driverPath, "Description", description) == 0;

  return written ? 0 : kRegistrationNotWritten;
}

int32_t UnregisterAsioDriver(const ClassId& id, const char* moduleFileName,
                             const char* driverName) {
  Target t;
  if (const int32_t code = FindTarget(id, moduleFileName, driverName, &t)) return code;
  constexpr RegistryRoot kClasses = RegistryRoot::kClassesRoot;
  constexpr RegistryRoot kMachine = RegistryRoot::kLocalMachine;
  bool removed = true;

  if (KeyExists(kClasses, t.classPath) == 1) {
    removed &= DeleteKeyTree(kClasses, kClassesKey, t.clsidText) == 0;
  }
  // SOFTWARE\ASIO stays, also when it is left empty: other drivers live there.
  if (KeyExists(kMachine, kAsioKey) == 1 && KeyExists(kMachine, t.driverPath) == 1) {
    removed &= DeleteKeyTree(kMachine, kAsioKey, driverName) == 0;
  }
  return removed ? 0 : kRegistrationNotWritten;
}

}  // namespace svx
