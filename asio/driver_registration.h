// Entering the ASIO driver into the registry and taking it out again: the COM class entry
// below HKEY_CLASSES_ROOT and the driver entry below SOFTWARE\ASIO of HKEY_LOCAL_MACHINE.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver_clsid.h"

namespace svx {

// Results besides 0.
constexpr int32_t kRegistrationNotLoaded = -101;   // no module of that file name in the process
constexpr int32_t kRegistrationNoPath = -102;      // the module's path is empty
constexpr int32_t kRegistrationNotWritten = -103;  // a registry entry could not be written or
                                                   // deleted (for instance no write access)

// The library's own file name and the driver's names in the registry.
inline constexpr char kRegistrationModuleName[] = "in_Sonvexa.dll";
inline constexpr char kDriverName[] = "ASIO/Sonvexa-Gateway";  // one key name despite the '/'
inline constexpr char kDriverDescription[] = "ASIO/Sonvexa-Gateway";
inline constexpr char kDriverThreadingModel[] = "Apartment";

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case: 38 characters and the zero.
constexpr size_t kClsidTextSize = 39;
void FormatClsidText(const ClassId& id, char* text, size_t size);

// Registers the module moduleFileName (loaded in this process) as the driver's COM server and
// driverName as an ASIO driver of class id. Returns 0, -101, -102 or -103.
int32_t RegisterAsioDriver(const ClassId& id, const char* moduleFileName, const char* driverName,
                           const char* description, const char* threadingModel);
// Removes both entries; SOFTWARE\ASIO itself stays. Returns 0, -101, -102 or -103.
int32_t UnregisterAsioDriver(const ClassId& id, const char* moduleFileName, const char* driverName);

}  // namespace svx
