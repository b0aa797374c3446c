/* registry_views DLL64 DLL32: the ASIO driver registration of both Windows builds on one machine,
 * checked from a 64-bit host of its own. regsvr32 registers each library; then each registry view
 * must hold the driver entry and the class entry of its own kind of library (64-bit hosts look in
 * the 64-bit view, 32-bit hosts in the 32-bit one), under one class identifier. Unregistering takes
 * both out again. Exit code 0 when all holds, 77 when the library has no registration. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define DRIVER_KEY "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway"
#define SKIP 77

static int failures = 0;

static void check(int ok, const char* what, const char* detail) {
  if (ok) return;
  ++failures;
  printf("registry_views: %s (%s)\n", what, detail);
}

/* regsvr32 [/u] /s "dll": its exit code, or -1000 when it cannot start or does not end in 60 s. */
static long regsvr32(const char* options, const char* dll) {
  char command[2 * MAX_PATH];
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  DWORD code = (DWORD)-1000;
  snprintf(command, sizeof command, "regsvr32.exe %s /s \"%s\"", options, dll);
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return -1000;
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(pi.hProcess, &code))
    code = (DWORD)-1000;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (long)code;
}

/* A text value (NULL: the default value) of root\path in the registry view `view`; "" when absent.
 */
static void read_text(HKEY root, const char* path, const char* name, REGSAM view, char* out,
                      DWORD size) {
  HKEY key;
  DWORD type = 0, got = size - 1;
  out[0] = 0;
  if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return;
  if (RegQueryValueExA(key, name, NULL, &type, (BYTE*)out, &got) != ERROR_SUCCESS || type != REG_SZ)
    got = 0;
  out[got < size ? got : size - 1] = 0;
  RegCloseKey(key);
}

static int key_exists(HKEY root, const char* path, REGSAM view) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

int main(int argc, char** argv) {
  char dll[2][MAX_PATH], clsid[2][64], server[2][MAX_PATH], path[MAX_PATH];
  const REGSAM views[2] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
  const char* names[2] = {"64-bit view", "32-bit view"};
  HMODULE lib;
  int has_registration, i;
  if (argc != 3) {
    printf("usage: registry_views DLL64 DLL32\n");
    return 2;
  }
  for (i = 0; i < 2; ++i) {
    if (!GetFullPathNameA(argv[1 + i], MAX_PATH, dll[i], NULL)) return 2;
    if (GetFileAttributesA(dll[i]) == INVALID_FILE_ATTRIBUTES) {
      printf("registry_views: no %s\n", dll[i]);
      return 1;
    }
  }
  lib = LoadLibraryA(dll[0]);
  if (!lib) {
    printf("registry_views: %s does not load\n", dll[0]);
    return 1;
  }
  has_registration = GetProcAddress(lib, "DllRegisterServer") != NULL;
  FreeLibrary(lib);
  if (!has_registration) {
    printf("registry_views: the library has no registration yet\n");
    return SKIP;
  }

  for (i = 0; i < 2; ++i) check(regsvr32("", dll[i]) == 0, "regsvr32 failed", dll[i]);
  for (i = 0; i < 2; ++i) {
    read_text(HKEY_LOCAL_MACHINE, DRIVER_KEY, "CLSID", views[i], clsid[i], sizeof clsid[i]);
    check(strlen(clsid[i]) == 38 && clsid[i][0] == '{' && clsid[i][37] == '}',
          "no class identifier in the driver entry", names[i]);
    snprintf(path, sizeof path, "CLSID\\%s\\InprocServer32", clsid[i]);
    read_text(HKEY_CLASSES_ROOT, path, NULL, views[i], server[i], sizeof server[i]);
    check(_stricmp(server[i], dll[i]) == 0, "class entry names another library", names[i]);
    if (_stricmp(server[i], dll[i]) != 0)
      printf("  %s: %s, want %s\n", names[i], server[i], dll[i]);
  }
  check(strcmp(clsid[0], clsid[1]) == 0, "the views hold different class identifiers", clsid[1]);

  for (i = 0; i < 2; ++i) check(regsvr32("/u", dll[i]) == 0, "regsvr32 /u failed", dll[i]);
  for (i = 0; i < 2; ++i) {
    check(!key_exists(HKEY_LOCAL_MACHINE, DRIVER_KEY, views[i]), "driver entry left", names[i]);
    snprintf(path, sizeof path, "CLSID\\%s", clsid[i]);
    check(clsid[i][0] == 0 || !key_exists(HKEY_CLASSES_ROOT, path, views[i]), "class entry left",
          names[i]);
  }
  if (failures == 0) printf("registry_views: each view names its own library under %s\n", clsid[0]);
  return failures == 0 ? 0 : 1;
}
