/* The host's system side on Windows: the library by name, COM as an ASIO host uses it (after
   regsvr32 where the library registers itself), and a look for the control panel's window. */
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

static int g_registered; /* by regsvr32, so removed by it too */

static int RunRegsvr32(const char* options, const char* path) {
  char command[MAX_PATH + 64];
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  DWORD code = 1;
  snprintf(command, sizeof command, "regsvr32.exe %s \"%s\"", options, path);
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1;
  WaitForSingleObject(pi.hProcess, 30000);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}

/* The class identifier as a host finds it: SOFTWARE\ASIO\<driver>, value CLSID. */
static int RegisteredClassId(HostGuid* clsid) {
  HKEY h;
  char text[64];
  WCHAR wide[64];
  DWORD size = sizeof text - 1, type = 0;
  memset(text, 0, sizeof text);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway", 0, KEY_READ, &h))
    return 0;
  LONG rc = RegQueryValueExA(h, "CLSID", NULL, &type, (BYTE*)text, &size);
  RegCloseKey(h);
  if (rc || type != REG_SZ) return 0;
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 64);
  return SUCCEEDED(CLSIDFromString(wide, (CLSID*)clsid));
}

int HostComCreate(const HostGuid* expected, const char* library, HostAsio** out) {
  char key[160], path[MAX_PATH], server[200];
  HostGuid clsid = *expected;
  HMODULE module = GetModuleHandleA(library);
  HKEY h;
  *out = NULL;
  if (!module || !GetModuleFileNameA(module, path, sizeof path)) return 0;
  if (GetProcAddress(module, "DllRegisterServer")) {
    /* As a user installs it: regsvr32, then the host reads the class id below SOFTWARE\ASIO. */
    if (RunRegsvr32("/s", path) != 0) {
      printf("regsvr32 failed\n");
      return 0;
    }
    g_registered = 1;
    if (!RegisteredClassId(&clsid) || memcmp(&clsid, expected, sizeof clsid) != 0) {
      printf("no driver entry below SOFTWARE\\ASIO with the served class id\n");
      return 0;
    }
  } else {
    /* A library without its registration: the class entry as the registration writes it. */
    ClassKey(&clsid, key, sizeof key);
    snprintf(server, sizeof server, "%s\\InprocServer32", key);
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, server, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &h, NULL))
      return 0;
    RegSetValueExA(h, NULL, 0, REG_SZ, (const BYTE*)path, (DWORD)strlen(path) + 1);
    RegSetValueExA(h, "ThreadingModel", 0, REG_SZ, (const BYTE*)"Apartment", 10);
    RegCloseKey(h);
  }
  if (FAILED(CoInitialize(NULL))) return 0;
  /* An ASIO host asks for the driver's class identifier as the interface. */
  HRESULT hr = CoCreateInstance((REFCLSID)&clsid, NULL, CLSCTX_INPROC_SERVER, (REFIID)&clsid,
                                (void**)out);
  if (FAILED(hr)) printf("CoCreateInstance: 0x%08lX\n", (unsigned long)hr);
  return SUCCEEDED(hr) && *out ? 1 : 0;
}

void HostComRemove(const HostGuid* clsid, const char* library) {
  char key[160], path[MAX_PATH];
  CoUninitialize();
  if (g_registered) {
    GetModuleFileNameA(GetModuleHandleA(library), path, sizeof path);
    RunRegsvr32("/u /s", path);
    return;
  }
  ClassKey(clsid, key, sizeof key);
  RegDeleteTreeA(HKEY_CLASSES_ROOT, key);
}

int HostPanelWindowExists(void) { return FindWindowA("in_Sonvexa_DLL", NULL) != NULL; }
