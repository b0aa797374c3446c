/* The host's system side on Windows: the library by name, COM with the class entry written into the (private) prefix,
   and a look for the control panel's window. */
#include <windows.h>
#include <objbase.h>
#include <stdio.h>

#include "asio_host.h"

void* HostLoadLibrary(const char* name) { return (void*)LoadLibraryA(name); }
void* HostSymbol(void* lib, const char* name) {
  return (void*)GetProcAddress((HMODULE)lib, name);
}
void HostFreeLibrary(void* lib) { FreeLibrary((HMODULE)lib); }
void HostSleepMs(int ms) { Sleep((DWORD)ms); }
uint32_t HostNowMs(void) { return (uint32_t)GetTickCount(); }

uintptr_t HostThreadId(void) { return (uintptr_t)GetCurrentThreadId(); }

static void ClassKey(const HostGuid* g, char* key, size_t size) {
  snprintf(key, size,
           "CLSID\\{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
           (unsigned long)g->d1, g->d2, g->d3, g->d4[0], g->d4[1], g->d4[2], g->d4[3], g->d4[4],
           g->d4[5], g->d4[6], g->d4[7]);
}

int HostComCreate(const HostGuid* clsid, const char* library, HostAsio** out) {
  char key[160], path[MAX_PATH], server[200];
  HKEY h;
  *out = NULL;
  if (!GetModuleFileNameA(GetModuleHandleA(library), path, sizeof path)) return 0;
  ClassKey(clsid, key, sizeof key);
  snprintf(server, sizeof server, "%s\\InprocServer32", key);
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, server, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL))
    return 0;
  RegSetValueExA(h, NULL, 0, REG_SZ, (const BYTE*)path, (DWORD)strlen(path) + 1);
  RegSetValueExA(h, "ThreadingModel", 0, REG_SZ, (const BYTE*)"Apartment", 10);
  RegCloseKey(h);
  if (FAILED(CoInitialize(NULL))) return 0;
  /* An ASIO host asks for the driver's class identifier as the interface. */
  HRESULT hr = CoCreateInstance((REFCLSID)clsid, NULL, CLSCTX_INPROC_SERVER, (REFIID)clsid,
                                (void**)out);
  if (FAILED(hr)) printf("CoCreateInstance: 0x%08lX\n", (unsigned long)hr);
  return SUCCEEDED(hr) && *out ? 1 : 0;
}

void HostComRemove(const HostGuid* clsid) {
  char key[160];
  ClassKey(clsid, key, sizeof key);
  RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
  CoUninitialize();
}

int HostPanelWindowExists(void) { return FindWindowA("in_Sonvexa_DLL", NULL) != NULL; }
