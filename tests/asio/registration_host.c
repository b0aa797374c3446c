/* The driver's self-registration as its users meet it: regsvr32 and direct calls of the two
 * exports of the real in_Sonvexa.dll (found next to this program), checked against the registry
 * with the system's own calls. This host knows the library only by its published names and
 * values, declared below; it shares no code with it. Message boxes are dismissed by a watcher
 * thread that finds them by caption. Exit code 0 when every check holds. */
#define _WIN32_WINNT 0x0600
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* What the library publishes. */
static const char kClsidText[] = "{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}";
static const char kClassKey[] = "CLSID\\{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}";
static const char kServerKey[] = "CLSID\\{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}\\InprocServer32";
static const char kAsioKey[] = "SOFTWARE\\ASIO";
static const char kDriverKey[] = "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway";
static const char kCaption[] = "in_Sonvexa.dll";
typedef LONG(WINAPI* RegistrationExport)(void);

static int g_failures;
static char g_dll[MAX_PATH];  /* the library as built */
static char g_temp[MAX_PATH]; /* a private folder for copies of it */

#define CHECK(cond, ...)                                     \
  do {                                                       \
    if (!(cond)) {                                           \
      ++g_failures;                                          \
      printf("FAIL %s:%d: %s: ", __FILE__, __LINE__, #cond); \
      printf(__VA_ARGS__);                                   \
      printf("\n");                                          \
    }                                                        \
  } while (0)

/* ---- message boxes ------------------------------------------------------------------------ */

/* The watcher runs for the whole program: every box captioned kCaption, in this process or in a
 * regsvr32 child, has its text recorded and is closed with OK. */
static CRITICAL_SECTION g_boxLock;
static char g_boxTexts[1024];
static int g_boxCount;
static volatile LONG g_stopWatcher;

/* No owner window, and OK the only button shown. */
static int PlainOkBox(HWND box) {
  if (GetWindow(box, GW_OWNER)) return 0;
  int buttons = 0;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char name[32] = "";
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Button") == 0 && IsWindowVisible(child)) ++buttons;
  }
  const HWND ok = GetDlgItem(box, IDOK);
  return buttons == 1 && ok && IsWindowVisible(ok);
}

static DWORD WINAPI WatchBoxes(LPVOID unused) {
  (void)unused;
  while (!g_stopWatcher) {
    HWND box = FindWindowA("#32770", kCaption);
    if (box) {
      /* Text and buttons are final once the box shows. */
      for (int i = 0; i < 250 && !IsWindowVisible(box); ++i) Sleep(20);
      char text[256] = "";
      GetDlgItemTextA(box, 0xFFFF, text, sizeof text); /* the box's static text */
      if (!PlainOkBox(box)) strcat(text, " [not an ownerless box with one OK button]");
      EnterCriticalSection(&g_boxLock);
      ++g_boxCount;
      if (strlen(g_boxTexts) + strlen(text) + 2 < sizeof g_boxTexts) {
        if (g_boxTexts[0]) strcat(g_boxTexts, "|");
        strcat(g_boxTexts, text);
      }
      LeaveCriticalSection(&g_boxLock);
      PostMessageA(box, WM_COMMAND, IDOK, 0);
      for (int i = 0; i < 250 && IsWindow(box); ++i) Sleep(20); /* gone before the next look */
    }
    Sleep(20);
  }
  return 0;
}

/* The boxes seen since the last call, joined by '|'. */
static int TakeBoxes(char* texts, size_t size) {
  EnterCriticalSection(&g_boxLock);
  const int count = g_boxCount;
  snprintf(texts, size, "%s", g_boxTexts);
  g_boxCount = 0;
  g_boxTexts[0] = 0;
  LeaveCriticalSection(&g_boxLock);
  return count;
}

/* ---- running the registration ------------------------------------------------------------- */

/* regsvr32 [/u] "dll": its exit code, or -1000 when it does not end within 60 s. */
static int RunRegsvr32(const char* options, const char* dll) {
  char command[2 * MAX_PATH];
  snprintf(command, sizeof command, "regsvr32.exe %s \"%s\"", options, dll);
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    printf("cannot start %s (%lu)\n", command, GetLastError());
    return -2000;
  }
  DWORD code = (DWORD)-1000;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return (int)code;
}

static DWORD WINAPI CallExport(LPVOID function) {
  return (DWORD)((RegistrationExport)function)();
}

/* Loads dll, calls its export name on a thread of its own and returns the result; -1000 when the
 * call does not return within 30 s (a box nobody could close), -2000 when there is no export. */
static LONG CallRegistration(const char* dll, const char* name) {
  HMODULE module = LoadLibraryA(dll);
  if (!module) {
    printf("cannot load %s (%lu)\n", dll, GetLastError());
    return -2000;
  }
  FARPROC function = GetProcAddress(module, name);
  LONG result = -2000;
  if (function) {
    HANDLE thread = CreateThread(NULL, 0, CallExport, (LPVOID)function, 0, NULL);
    DWORD code = (DWORD)-1000;
    if (WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0) {
      GetExitCodeThread(thread, &code);
    } else {
      printf("%s did not return\n", name);
      fflush(stdout);
      ExitProcess(3); /* the library is stuck inside; nothing else can be trusted */
    }
    CloseHandle(thread);
    result = (LONG)code;
  }
  FreeLibrary(module);
  return result;
}

/* ---- the registry --------------------------------------------------------------------------- */

static int KeyPresent(HKEY root, const char* path) {
  HKEY key;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return 1;
}

/* A REG_SZ value whose size counts the terminating zero and nothing more; "" and 0 otherwise. */
static int ReadText(HKEY root, const char* path, const char* value, char* text, DWORD size) {
  HKEY key;
  text[0] = 0;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = 0, bytes = size - 1;
  const LONG status = RegQueryValueExA(key, value, NULL, &type, (BYTE*)text, &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ || bytes == 0) {
    text[0] = 0;
    return 0;
  }
  text[bytes] = 0;
  return bytes == strlen(text) + 1;
}

static void WriteText(HKEY root, const char* path, const char* value, const char* text) {
  HKEY key;
  if (RegCreateKeyExA(root, path, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) == ERROR_SUCCESS) {
    RegSetValueExA(key, value, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
    RegCloseKey(key);
  }
}

static int CountSubKeys(HKEY root, const char* path) {
  HKEY key;
  DWORD count = 0;
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  RegQueryInfoKeyA(key, NULL, NULL, NULL, &count, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
  RegCloseKey(key);
  return (int)count;
}

/* Appends every key and value below root\path, in order, to out. */
static void Dump(HKEY root, const char* path, char* out, size_t size) {
  HKEY key;
  size_t used = strlen(out);
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    snprintf(out + used, size - used, "[%s: none]", path);
    return;
  }
  snprintf(out + used, size - used, "[%s]", path);
  for (DWORD i = 0;; ++i) {
    char name[256], data[512];
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
    if (RegEnumValueA(key, i, name, &nameSize, NULL, &type, (BYTE*)data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    data[dataSize] = 0;
    used = strlen(out);
    snprintf(out + used, size - used, "%s=%lu:%s;", name, type, data);
  }
  for (DWORD i = 0;; ++i) {
    char name[256], child[1024];
    if (RegEnumKeyA(key, i, name, sizeof name) != ERROR_SUCCESS) break;
    snprintf(child, sizeof child, "%s\\%s", path, name);
    Dump(root, child, out, size);
  }
  RegCloseKey(key);
}

/* Both entries of the driver as they stand. */
static void Snapshot(char* out, size_t size) {
  out[0] = 0;
  Dump(HKEY_CLASSES_ROOT, kClassKey, out, size);
  Dump(HKEY_LOCAL_MACHINE, kAsioKey, out, size);
}

static void RemoveEntries(void) {
  RegDeleteTreeA(HKEY_CLASSES_ROOT, kClassKey);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, kDriverKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDriverKey);
}

/* ---- the library's path --------------------------------------------------------------------- */

static void FullLowerPath(const char* file, char* out) {
  GetFullPathNameA(file, MAX_PATH, out, NULL);
  CharLowerA(out);
}

/* Copies the library to g_temp\folder\name and returns the copy's path in out. */
static int CopyLibrary(const char* folder, const char* name, char* out) {
  char dir[MAX_PATH];
  snprintf(dir, sizeof dir, "%s\\%s", g_temp, folder);
  CreateDirectoryA(dir, NULL);
  snprintf(out, MAX_PATH, "%s\\%s", dir, name);
  return CopyFileA(g_dll, out, FALSE) != 0;
}

/* The full content after registering the library at dllPath. */
static void ExpectRegistered(const char* dllPath, const char* what) {
  char text[MAX_PATH + 16], expected[MAX_PATH];
  FullLowerPath(dllPath, expected);
  CHECK(ReadText(HKEY_CLASSES_ROOT, kClassKey, NULL, text, sizeof text) &&
            strcmp(text, "ASIO/Sonvexa-Gateway") == 0,
        "%s: class default \"%s\"", what, text);
  CHECK(ReadText(HKEY_CLASSES_ROOT, kServerKey, NULL, text, sizeof text) &&
            strcmp(text, expected) == 0,
        "%s: InprocServer32 \"%s\", expected \"%s\"", what, text, expected);
  CHECK(ReadText(HKEY_CLASSES_ROOT, kServerKey, "ThreadingModel", text, sizeof text) &&
            strcmp(text, "Apartment") == 0,
        "%s: ThreadingModel \"%s\"", what, text);
  CHECK(ReadText(HKEY_LOCAL_MACHINE, kDriverKey, "CLSID", text, sizeof text) &&
            strcmp(text, kClsidText) == 0,
        "%s: driver CLSID \"%s\"", what, text);
  CHECK(ReadText(HKEY_LOCAL_MACHINE, kDriverKey, "Description", text, sizeof text) &&
            strcmp(text, "ASIO/Sonvexa-Gateway") == 0,
        "%s: Description \"%s\"", what, text);
}

static void ExpectNoBox(const char* what) {
  char texts[1024];
  const int count = TakeBoxes(texts, sizeof texts);
  CHECK(count == 0, "%s: %d message box(es): %s", what, count, texts);
}

static void ExpectBox(const char* text, const char* what) {
  char texts[1024];
  const int count = TakeBoxes(texts, sizeof texts);
  CHECK(count == 1 && strcmp(texts, text) == 0, "%s: %d box(es) \"%s\", expected \"%s\"", what,
        count, texts, text);
}

/* ---- the cases ------------------------------------------------------------------------------ */

static void RegisterAndRegisterAgain(void) {
  RemoveEntries();
  int rc = RunRegsvr32("/s", g_dll);
  CHECK(rc == 0, "regsvr32 exit code %d", rc);
  ExpectNoBox("first registration");
  ExpectRegistered(g_dll, "first registration");
  CHECK(CountSubKeys(HKEY_CLASSES_ROOT, kClassKey) == 1, "class key has more than InprocServer32");

  /* A second registration from the same place keeps the class entry as it is (the marker stays)
   * and writes the driver entry afresh (its marker goes). */
  WriteText(HKEY_CLASSES_ROOT, kClassKey, "Marker", "class");
  WriteText(HKEY_LOCAL_MACHINE, kDriverKey, "Marker", "driver");
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway\\Old", "Marker", "old");
  rc = RunRegsvr32("/s", g_dll);
  CHECK(rc == 0, "second regsvr32 exit code %d", rc);
  ExpectNoBox("second registration");
  ExpectRegistered(g_dll, "second registration");
  char text[64];
  CHECK(ReadText(HKEY_CLASSES_ROOT, kClassKey, "Marker", text, sizeof text),
        "the class entry was rewritten");
  CHECK(!ReadText(HKEY_LOCAL_MACHINE, kDriverKey, "Marker", text, sizeof text) &&
            CountSubKeys(HKEY_LOCAL_MACHINE, kDriverKey) == 0,
        "the driver entry was not written afresh");

  /* The same path in other letter case is the same library. */
  char upper[MAX_PATH];
  FullLowerPath(g_dll, upper);
  CharUpperA(upper);
  WriteText(HKEY_CLASSES_ROOT, kServerKey, NULL, upper);
  rc = RunRegsvr32("/s", g_dll);
  CHECK(rc == 0, "regsvr32 exit code %d", rc);
  ExpectNoBox("registration, path in upper case");
  CHECK(ReadText(HKEY_CLASSES_ROOT, kServerKey, NULL, text, sizeof text) &&
            strcmp(text, upper) == 0 &&
            ReadText(HKEY_CLASSES_ROOT, kClassKey, "Marker", text, sizeof text),
        "a path differing in case only counted as a move");
}

static void RegisterAfterMove(void) {
  char moved[MAX_PATH];
  CHECK(CopyLibrary("moved", "in_Sonvexa.dll", moved), "cannot copy the library");
  /* Old keys below the class entry go with it, however deep. */
  WriteText(HKEY_CLASSES_ROOT,
            "CLSID\\{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}\\Old\\Deeper\\Deepest", "Marker", "old");
  WriteText(HKEY_CLASSES_ROOT, "CLSID\\{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}\\Old\\Second", NULL,
            "old");
  const int rc = RunRegsvr32("/s", moved);
  CHECK(rc == 0, "regsvr32 of the moved library: exit code %d", rc);
  ExpectNoBox("registration after a move");
  ExpectRegistered(moved, "registration after a move");
  char text[64];
  CHECK(!ReadText(HKEY_CLASSES_ROOT, kClassKey, "Marker", text, sizeof text) &&
            CountSubKeys(HKEY_CLASSES_ROOT, kClassKey) == 1,
        "the old class entry was not removed with its subkeys");
  DeleteFileA(moved);
}

static void OtherFileNameChangesNothing(void) {
  char renamed[MAX_PATH], before[8192], after[8192];
  CHECK(CopyLibrary("renamed", "in_Renamed.dll", renamed), "cannot copy the library");
  Snapshot(before, sizeof before);
  LONG result = CallRegistration(renamed, "DllRegisterServer");
  CHECK(result == -1, "DllRegisterServer of in_Renamed.dll returned %ld", result);
  ExpectBox("Register Server failed ! (-101)", "registration under another name");
  result = CallRegistration(renamed, "DllUnregisterServer");
  CHECK(result == -1, "DllUnregisterServer of in_Renamed.dll returned %ld", result);
  ExpectBox("Unregister Server failed ! (-101)", "unregistration under another name");
  Snapshot(after, sizeof after);
  CHECK(strcmp(before, after) == 0, "registry changed:\n  %s\n  %s", before, after);
  DeleteFileA(renamed);
}

static void Unregister(void) {
  WriteText(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Other Driver", "CLSID", "{other}");
  int rc = RunRegsvr32("/u /s", g_dll);
  CHECK(rc == 0, "regsvr32 /u exit code %d", rc);
  ExpectNoBox("unregistration");
  CHECK(!KeyPresent(HKEY_CLASSES_ROOT, kClassKey), "class entry left");
  CHECK(!KeyPresent(HKEY_LOCAL_MACHINE, kDriverKey), "driver entry left");
  CHECK(KeyPresent(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Other Driver"), "other driver removed");

  /* SOFTWARE\ASIO stays even when it is left empty, and unregistering what is not registered
   * succeeds silently and changes nothing. */
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\Other Driver");
  RunRegsvr32("/s", g_dll);
  char before[8192], after[8192];
  rc = RunRegsvr32("/u /s", g_dll);
  CHECK(rc == 0 && KeyPresent(HKEY_LOCAL_MACHINE, kAsioKey) &&
            CountSubKeys(HKEY_LOCAL_MACHINE, kAsioKey) == 0,
        "SOFTWARE\\ASIO not left empty in place (exit code %d)", rc);
  Snapshot(before, sizeof before);
  const LONG result = CallRegistration(g_dll, "DllUnregisterServer");
  CHECK(result == 0, "unregistering the unregistered returned %ld", result);
  ExpectNoBox("unregistering the unregistered");
  Snapshot(after, sizeof after);
  CHECK(strcmp(before, after) == 0, "registry changed:\n  %s\n  %s", before, after);
}

/* A volatile SOFTWARE\ASIO takes no lasting subkey: the driver entry cannot be created. */
static void FailedWriteIsReported(void) {
  RemoveEntries();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAsioKey);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kAsioKey, 0, NULL, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                      NULL, &key, NULL) != ERROR_SUCCESS) {
    CHECK(0, "cannot create a volatile SOFTWARE\\ASIO");
    return;
  }
  RegCloseKey(key);
  HKEY probe;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, kDriverKey, &probe) == ERROR_SUCCESS) {
    RegCloseKey(probe);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kDriverKey);
    printf("skipped: this system lets a lasting key be created below a volatile one\n");
  } else {
    const LONG result = CallRegistration(g_dll, "DllRegisterServer");
    CHECK(result == -1, "DllRegisterServer returned %ld", result);
    ExpectBox("Register Server failed ! (-103)", "registration that cannot write");
    const int rc = RunRegsvr32("/s", g_dll);
    CHECK(rc != 0, "regsvr32 reported success: %d", rc);
    ExpectBox("Register Server failed ! (-103)", "regsvr32 that cannot write");
  }
  RemoveEntries();
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAsioKey);
  RegCreateKeyA(HKEY_LOCAL_MACHINE, kAsioKey, &key);
  RegCloseKey(key);
}

/* A subkey that refuses every access cannot be deleted, so neither can the entry above it: the
 * class entry at an unregistration, the old driver entry at a registration over it. */
static void FailedDeletionIsReported(void) {
  static const struct {
    HKEY root;
    const char* locked;
    const char* entry;
    const char* export_name;
    const char* box;
  } cases[] = {
      {HKEY_CLASSES_ROOT, "CLSID\\{8B8B97D9-4E1E-4F3B-BA50-1F7403226C8D}\\Locked", kClassKey,
       "DllUnregisterServer", "Unregister Server failed ! (-103)"},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO\\ASIO/Sonvexa-Gateway\\Locked", kDriverKey,
       "DllRegisterServer", "Register Server failed ! (-103)"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    RunRegsvr32("/s", g_dll);
    HKEY key;
    if (RegCreateKeyA(cases[i].root, cases[i].locked, &key) != ERROR_SUCCESS) {
      CHECK(0, "cannot create %s", cases[i].locked);
      continue;
    }
    SECURITY_DESCRIPTOR sd;
    ACL acl;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&acl, sizeof acl, ACL_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE); /* an empty list: nobody may do anything */
    RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
    HKEY probe;
    if (RegOpenKeyExA(cases[i].root, cases[i].locked, 0, KEY_ALL_ACCESS, &probe) == ERROR_SUCCESS) {
      RegCloseKey(probe);
      printf("skipped: this system grants access against an empty access list\n");
    } else {
      const LONG result = CallRegistration(g_dll, cases[i].export_name);
      CHECK(result == -1, "%s returned %ld", cases[i].export_name, result);
      ExpectBox(cases[i].box, cases[i].export_name);
      CHECK(KeyPresent(cases[i].root, cases[i].entry), "%s is gone", cases[i].entry);
    }
    /* The owner may still change the access list. */
    if (RegOpenKeyExA(cases[i].root, cases[i].locked, 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
      SetSecurityDescriptorDacl(&sd, FALSE, NULL, FALSE);
      RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
      RegCloseKey(key);
    }
    RemoveEntries();
    CHECK(!KeyPresent(cases[i].root, cases[i].entry), "cannot clean up %s", cases[i].locked);
  }
}

int main(void) {
  setvbuf(stdout, NULL, _IONBF, 0);
  GetModuleFileNameA(NULL, g_dll, sizeof g_dll);
  char* slash = strrchr(g_dll, '\\');
  if (slash) slash[1] = 0;
  snprintf(g_temp, sizeof g_temp, "%sregistration_host.tmp", g_dll);
  strncat(g_dll, "in_Sonvexa.dll", sizeof g_dll - strlen(g_dll) - 1);
  CreateDirectoryA(g_temp, NULL);

  InitializeCriticalSection(&g_boxLock);
  HANDLE watcher = CreateThread(NULL, 0, WatchBoxes, NULL, 0, NULL);

  RegisterAndRegisterAgain();
  RegisterAfterMove();
  OtherFileNameChangesNothing();
  Unregister();
  FailedWriteIsReported();
  FailedDeletionIsReported();

  g_stopWatcher = 1;
  WaitForSingleObject(watcher, 5000);
  char dir[MAX_PATH];
  snprintf(dir, sizeof dir, "%s\\moved", g_temp);
  RemoveDirectoryA(dir);
  snprintf(dir, sizeof dir, "%s\\renamed", g_temp);
  RemoveDirectoryA(dir);
  RemoveDirectoryA(g_temp);
  printf("%s: %d failure(s)\n", g_failures ? "FAILED" : "passed", g_failures);
  return g_failures ? 1 : 0;
}
