/* An ASIO host's look at an installed driver: it knows only the name a host lists, finds the
   class identifier below SOFTWARE\ASIO in its own registry view, creates the driver through COM
   and asks it for its name. Prints the name and the file COM loaded; exit 0 when all went. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "asio_host.h"

int main(void) {
  HKEY h;
  char text[64] = {0}, path[MAX_PATH] = {0}, name[64] = {0};
  WCHAR wide[64];
  DWORD size = sizeof text - 1, type = 0;
  CLSID clsid;
  HostAsio* driver = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway", 0, KEY_READ, &h)) {
    printf("no driver \"ASIO/Sonvexa-Gateway\" below SOFTWARE\\ASIO\n");
    return 1;
  }
  LONG rc = RegQueryValueExA(h, "CLSID", NULL, &type, (BYTE*)text, &size);
  RegCloseKey(h);
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
  if (rc || type != REG_SZ || FAILED(CLSIDFromString(wide, &clsid))) {
    printf("no usable CLSID value for the driver\n");
    return 1;
  }
  if (FAILED(CoInitialize(NULL))) return 1;
  /* A host asks for the driver's class identifier as the interface. */
  HRESULT hr = CoCreateInstance(&clsid, NULL, CLSCTX_INPROC_SERVER, &clsid, (void**)&driver);
  if (FAILED(hr) || !driver) {
    printf("CoCreateInstance %s: 0x%08lX\n", text, (unsigned long)hr);
    return 1;
  }
  driver->t->getDriverName(driver, name);
  HMODULE module = GetModuleHandleA("in_Sonvexa.dll");
  if (module) GetModuleFileNameA(module, path, sizeof path);
  printf("driver \"%s\" from %s\n", name, path);
  driver->t->Release(driver);
  CoUninitialize();
  return strcmp(name, "ASIO/Sonvexa-Gateway") == 0 && path[0] ? 0 : 1;
}
