/* A program that uses the control panel the way any host does: it loads in_Sonvexa.dll by path,
 * looks its exports up by name, opens the panel and drives it through its messages, reads the
 * shared table and the INI file itself. It declares the records it needs on its own and links
 * nothing of the library. Usage: panel_host <case>; exit code 0 when every check held. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* ---- What the host knows of the library: exports, byte offsets of the shared table ---------- */
typedef intptr_t(__stdcall* PanelCallback)(intptr_t user, int32_t event, intptr_t p1, intptr_t p2);
typedef int32_t(__cdecl* ShowControlPanelFn)(void* owner, void** panel, int32_t flags,
                                             intptr_t user, PanelCallback callback);
typedef int32_t(__cdecl* ShowAboutBoxFn)(void* parent);
typedef int32_t(__cdecl* OpenAudioOutputFn)(const char* id, const char* description, double rate,
                                            int32_t channels);
typedef void(__cdecl* CloseAudioOutputFn)(int32_t handle);

#define TABLE_NAME "Sonvexa_SourceTable"
#define TABLE_SIZE 28664
#define TABLE_CHANGE_COUNT 4
#define TABLE_ENTRIES 8
#define ENTRY_SIZE 1368
#define ENTRY_STREAM_ID 0
#define ENTRY_TONE_FREQUENCY 152
#define ENTRY_PLAYER_MODE 180
#define TABLE_EVENT_HEAD 28652
#define TABLE_EVENT_COUNT 28656

#define PANEL_CLASS "in_Sonvexa_DLL"
#define INI_FILE "SONVEXA_DLLS.INI"
#define ABOUT_CAPTION "About this Sonvexa DLL"
#define REGISTRATION_CAPTION "in_Sonvexa.dll"

static HMODULE g_dll;
static ShowControlPanelFn ShowControlPanel;
static ShowAboutBoxFn ShowAboutBox;
static OpenAudioOutputFn OpenAudioOutput;
static CloseAudioOutputFn CloseAudioOutput;
static unsigned char* g_table; /* the host's own view of the shared table */
static HANDLE g_tableMapping;

/* ---- Checks -------------------------------------------------------------------------------- */
static int g_failures;
#define CHECK(cond) check_((cond) != 0, __LINE__, "%s", #cond)
#define CHECKF(cond, ...) check_((cond) != 0, __LINE__, __VA_ARGS__)
static int check_(int ok, int line, const char* format, ...) {
  if (!ok) {
    va_list args;
    ++g_failures;
    printf("FAILED line %d: ", line);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    printf("\n");
  }
  return ok;
}

/* ---- Helpers ------------------------------------------------------------------------------- */
static void Pump(DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    DWORD spent = GetTickCount() - start;
    if (spent >= ms) return;
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms - spent, QS_ALLINPUT);
  }
}

/* Pumps until the window's title reads `title`; returns the milliseconds it took, or -1. */
static long WaitForTitle(HWND window, const char* title, DWORD timeout_ms) {
  DWORD start = GetTickCount();
  char text[128];
  for (;;) {
    GetWindowTextA(window, text, sizeof text);
    if (strcmp(text, title) == 0) return (long)(GetTickCount() - start);
    if (GetTickCount() - start > timeout_ms) {
      printf("  title is \"%s\", expected \"%s\"\n", text, title);
      return -1;
    }
    Pump(5);
  }
}

/* The library's settings file: in the user's local application data folder. */
static void IniPath(char* path, size_t size) {
  char dir[MAX_PATH];
  GetEnvironmentVariableA("LOCALAPPDATA", dir, sizeof dir);
  strncat(dir, "\\Sonvexa", sizeof dir - strlen(dir) - 1);
  CreateDirectoryA(dir, NULL);
  snprintf(path, size, "%s\\%s", dir, INI_FILE);
}

/* The INI file as it is on disk, after the process's profile cache is written out. */
static void ReadIni(char* buf, size_t size) {
  char path[MAX_PATH];
  IniPath(path, sizeof path);
  WritePrivateProfileStringA(NULL, NULL, NULL, path);
  buf[0] = 0;
  FILE* f = fopen(path, "rb");
  if (!f) return;
  size_t n = fread(buf, 1, size - 1, f);
  buf[n] = 0;
  fclose(f);
}

static void RemoveIni(void) {
  char path[MAX_PATH];
  IniPath(path, sizeof path);
  WritePrivateProfileStringA(NULL, NULL, NULL, path);
  DeleteFileA(path);
}

/* The panel's section in the INI file holds x1, y1, DisplayMode and an empty d, in this order. */
static void CheckPanelSection(int line, int x1, int y1, int mode) {
  char ini[8192], want[128];
  ReadIni(ini, sizeof ini);
  snprintf(want, sizeof want, "[SonvexaControlPanel]\r\nx1=%d\r\ny1=%d\r\nDisplayMode=%d\r\nd=\r\n",
           x1, y1, mode);
  if (!strstr(ini, want)) {
    ++g_failures;
    printf("FAILED line %d: INI file lacks\n%s--- it holds:\n%s---\n", line, want, ini);
  }
}

static int TableExists(void) {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, TABLE_NAME);
  if (h) CloseHandle(h);
  return h != NULL;
}

static void MapTable(void) {
  g_tableMapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, TABLE_NAME);
  g_table = g_tableMapping
                ? (unsigned char*)MapViewOfFile(g_tableMapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)
                : NULL;
}
static void UnmapTable(void) {
  if (g_table) UnmapViewOfFile(g_table);
  if (g_tableMapping) CloseHandle(g_tableMapping);
  g_table = NULL;
  g_tableMapping = NULL;
}
static int32_t* TableInt(size_t offset) {
  return (int32_t*)(g_table + offset);
}
static unsigned char* Entry(int i) {
  return g_table + TABLE_ENTRIES + (size_t)i * ENTRY_SIZE;
}

static int LoadLibraryUnderTest(void) {
  char path[MAX_PATH];
  GetModuleFileNameA(NULL, path, sizeof path);
  char* slash = strrchr(path, '\\');
  strcpy(slash ? slash + 1 : path, "in_Sonvexa.dll");
  g_dll = LoadLibraryA(path);
  if (!CHECKF(g_dll != NULL, "%s", path)) return 0;
  ShowControlPanel = (ShowControlPanelFn)(void*)GetProcAddress(g_dll, "SVX_ShowControlPanel");
  ShowAboutBox = (ShowAboutBoxFn)(void*)GetProcAddress(g_dll, "SVX_ShowAboutBox");
  OpenAudioOutput = (OpenAudioOutputFn)(void*)GetProcAddress(g_dll, "SVX_OpenAudioOutput");
  CloseAudioOutput = (CloseAudioOutputFn)(void*)GetProcAddress(g_dll, "SVX_CloseAudioOutput");
  return CHECK(ShowControlPanel && ShowAboutBox && OpenAudioOutput && CloseAudioOutput);
}

static HWND MakeOwner(void) {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(NULL);
  wc.lpszClassName = "PanelHostOwner";
  RegisterClassA(&wc);
  return CreateWindowExA(0, "PanelHostOwner", "Panel host", WS_OVERLAPPEDWINDOW, 400, 300, 200, 100,
                         NULL, NULL, wc.hInstance, NULL);
}

static int CountPanels(void) {
  int n = 0;
  HWND w = NULL;
  while ((w = FindWindowExA(NULL, w, PANEL_CLASS, NULL)) != NULL) ++n;
  return n;
}

/* What the panel told its opener. */
static struct {
  int calls;
  intptr_t user;
  int32_t event;
  intptr_t p1, p2;
  int tableMapped; /* the shared table still existed when the callback ran */
  DWORD thread;
} g_events;

static intptr_t __stdcall OnPanelEvent(intptr_t user, int32_t event, intptr_t p1, intptr_t p2) {
  ++g_events.calls;
  g_events.user = user;
  g_events.event = event;
  g_events.p1 = p1;
  g_events.p2 = p2;
  g_events.tableMapped = TableExists();
  g_events.thread = GetCurrentThreadId();
  return 0;
}

/* ---- Message boxes: found by caption from a watcher thread, read, dismissed ---------------- */
typedef struct {
  const char* caption;
  DWORD timeout_ms;
  int tryAboutMeanwhile; /* call SVX_ShowAboutBox while the box is open */
  HANDLE done;
  /* results */
  int found;
  char text[1024];
  HWND owner;
  int boxesWhileOpen; /* boxes with the caption after the second About request */
  int aboutReturned;  /* the second request returned (-1: it hung) */
  int32_t aboutResult;
} BoxWatch;

static DWORD WINAPI SecondAbout(LPVOID arg) {
  BoxWatch* w = (BoxWatch*)arg;
  w->aboutResult = ShowAboutBox(NULL);
  return 0;
}

static BOOL CALLBACK CountBox(HWND window, LPARAM arg) {
  BoxWatch* w = (BoxWatch*)arg;
  char text[128];
  GetWindowTextA(window, text, sizeof text);
  if (strcmp(text, w->caption) == 0 && IsWindowVisible(window)) ++w->boxesWhileOpen;
  return TRUE;
}

static BOOL CALLBACK LongestStatic(HWND child, LPARAM arg) {
  BoxWatch* w = (BoxWatch*)arg;
  char cls[32], text[1024];
  GetClassNameA(child, cls, sizeof cls);
  if (lstrcmpiA(cls, "Static") == 0 &&
      GetWindowTextA(child, text, sizeof text) > (int)strlen(w->text))
    strcpy(w->text, text);
  return TRUE;
}

static DWORD WINAPI WatchForBox(LPVOID arg) {
  BoxWatch* w = (BoxWatch*)arg;
  DWORD start = GetTickCount();
  while (WaitForSingleObject(w->done, 10) == WAIT_TIMEOUT &&
         GetTickCount() - start < w->timeout_ms) {
    HWND box = FindWindowA("#32770", w->caption);
    if (!box || !IsWindowVisible(box)) continue;
    w->found = 1;
    w->text[0] = 0;
    EnumChildWindows(box, LongestStatic, (LPARAM)w);
    w->owner = GetWindow(box, GW_OWNER);
    if (w->tryAboutMeanwhile) {
      HANDLE t = CreateThread(NULL, 0, SecondAbout, w, 0, NULL);
      w->aboutReturned = WaitForSingleObject(t, 3000) == WAIT_OBJECT_0 ? 1 : -1;
      CloseHandle(t);
      Sleep(200); /* a second box would be up by now */
      w->boxesWhileOpen = 0;
      EnumWindows(CountBox, (LPARAM)w);
    }
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    break;
  }
  /* A box of a later request must not block the run either. */
  while (WaitForSingleObject(w->done, 50) == WAIT_TIMEOUT &&
         GetTickCount() - start < w->timeout_ms) {
    HWND box = FindWindowA("#32770", w->caption);
    if (box) PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  return 0;
}

static HANDLE StartWatch(BoxWatch* w, const char* caption, DWORD timeout_ms) {
  memset(w, 0, sizeof *w);
  w->caption = caption;
  w->timeout_ms = timeout_ms;
  w->done = CreateEventA(NULL, TRUE, FALSE, NULL);
  return CreateThread(NULL, 0, WatchForBox, w, 0, NULL);
}
static void StopWatch(BoxWatch* w, HANDLE thread) {
  SetEvent(w->done);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(w->done);
}

/* ---- The panel's parts --------------------------------------------------------------------- */
static HWND OpenPanel(HWND owner, intptr_t user) {
  void* panel = NULL;
  int32_t rc = ShowControlPanel(owner, &panel, 1, user, OnPanelEvent);
  CHECKF(rc == 0 && panel != NULL, "rc %d", (int)rc);
  return (HWND)panel;
}

static HWND Child(HWND panel, int index) {
  HWND c = GetWindow(panel, GW_CHILD);
  while (c && index-- > 0) c = GetWindow(c, GW_HWNDNEXT);
  return c;
}

/* Selects all of an edit field's text and types `text` over it, one character at a time. */
static void Type(HWND field, const char* text) {
  SendMessageA(field, EM_SETSEL, 0, -1);
  if (!*text) SendMessageA(field, WM_CHAR, VK_BACK, 0);
  for (; *text; ++text) SendMessageA(field, WM_CHAR, (unsigned char)*text, 0);
}

static void SysCommand(HWND panel, WPARAM id) {
  SendMessageA(panel, WM_SYSCOMMAND, id, 0);
}

/* The display item checked after the init-menu message, -1 for none; other items unchecked. */
static int CheckedDisplayItem(HWND panel) {
  HMENU menu = GetSystemMenu(panel, FALSE);
  SendMessageA(panel, WM_INITMENU, (WPARAM)menu, 0);
  int checked = -1, count = 0;
  for (UINT id = 1; id <= 13; ++id) {
    UINT state = GetMenuState(menu, id, MF_BYCOMMAND);
    if (state == (UINT)-1 || !(state & MF_CHECKED)) continue;
    ++count;
    CHECKF(id >= 4 && id <= 8, "item %u checked", id);
    checked = (int)id;
  }
  CHECKF(count <= 1, "%d items checked", count);
  return checked;
}

typedef struct {
  UINT id;
  const char* text; /* NULL: separator */
  int submenu;      /* items of a popup follow it */
} MenuLine;

static void CheckMenuLines(HMENU menu, int first, const MenuLine* lines, int count, int line) {
  for (int i = 0; i < count; ++i) {
    char text[96] = "";
    MENUITEMINFOA info;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = sizeof text;
    if (!GetMenuItemInfoA(menu, (UINT)(first + i), TRUE, &info)) {
      ++g_failures;
      printf("FAILED line %d: no menu item at %d\n", line, first + i);
      return;
    }
    const MenuLine* want = &lines[i];
    if (!want->text) {
      CHECKF(info.fType & MFT_SEPARATOR, "item %d is no separator", first + i);
      continue;
    }
    CHECKF(strcmp(text, want->text) == 0, "item %d: \"%s\", expected \"%s\"", first + i, text,
           want->text);
    if (want->submenu) {
      CHECKF(info.hSubMenu != NULL, "\"%s\" has no popup", want->text);
    } else {
      CHECKF(info.wID == want->id && info.hSubMenu == NULL, "\"%s\": id %u, expected %u",
             want->text, info.wID, want->id);
    }
  }
}

static void CheckSystemMenu(HWND panel) {
  static const MenuLine top[] = {
      {0, NULL, 0},
      {1, "About...", 0},
      {0, "Display Mode", 1},
      {0, "ASIO Emulation", 1},
      {3, "Clear unused (closed) entries", 0},
  };
  static const MenuLine display[] = {
      {4, "Show Connections", 0},    {5, "Show Chunk Info", 0},
      {6, "Show Waveform", 0},       {7, "Show Spectrum (10 dB / div)", 0},
      {8, "Show Event History", 0},  {0, NULL, 0},
      {9, "Clear Event History", 0},
  };
  static const MenuLine asio[] = {
      {10, "Enabled", 0},
      {11, "Select Stream for ASIO", 0},
      {12, "Register this DLL as ASIO driver", 0},
      {13, "Unregister this DLL as ASIO driver", 0},
  };
  HMENU menu = GetSystemMenu(panel, FALSE);
  int n = GetMenuItemCount(menu);
  if (!CHECKF(n > 5, "%d items", n)) return;
  /* The standard items stay above ours. */
  CHECK(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != (UINT)-1);
  CheckMenuLines(menu, n - 5, top, 5, __LINE__);
  HMENU d = GetSubMenu(menu, n - 3), a = GetSubMenu(menu, n - 2);
  CHECK(GetMenuItemCount(d) == 7 && GetMenuItemCount(a) == 4);
  CheckMenuLines(d, 0, display, 7, __LINE__);
  CheckMenuLines(a, 0, asio, 4, __LINE__);
}

/* The icon group "PROGRAM_ICON": a 32x32 and a 16x16 image with 16 colours. */
static void CheckIconResource(void) {
  HRSRC group = FindResourceA(g_dll, "PROGRAM_ICON", (LPCSTR)RT_GROUP_ICON);
  if (!CHECK(group != NULL)) return;
  const unsigned char* dir = (const unsigned char*)LockResource(LoadResource(g_dll, group));
  WORD type = *(const WORD*)(dir + 2), count = *(const WORD*)(dir + 4);
  CHECK(type == 1 && count == 2);
  for (int i = 0; i < count && i < 2; ++i) {
    const unsigned char* e = dir + 6 + 14 * i;
    int want = i == 0 ? 32 : 16;
    WORD bits = *(const WORD*)(e + 6), id = *(const WORD*)(e + 12);
    CHECKF(e[0] == want && e[1] == want && e[2] == 16 && bits == 4, "image %d: %dx%d, %d colours",
           i, e[0], e[1], e[2]);
    HRSRC image = FindResourceA(g_dll, MAKEINTRESOURCEA(id), (LPCSTR)RT_ICON);
    if (!CHECK(image != NULL)) continue;
    const BITMAPINFOHEADER* h = (const BITMAPINFOHEADER*)LockResource(LoadResource(g_dll, image));
    CHECKF(h->biWidth == want && h->biHeight == 2 * want && h->biBitCount == 4, "image %d", i);
  }
}

/* ---- Cases --------------------------------------------------------------------------------- */

/* Class, window, menu and edit fields as created; showing again, hiding, showing. */
static void CaseWindow(void) {
  RemoveIni();
  /* Settings read at attach: position and a display mode that no menu item stands for. */
  char ini[MAX_PATH];
  IniPath(ini, sizeof ini);
  WritePrivateProfileStringA("SonvexaControlPanel", "x1", "33", ini);
  WritePrivateProfileStringA("SonvexaControlPanel", "y1", "44", ini);
  WritePrivateProfileStringA("SonvexaControlPanel", "DisplayMode", "9", ini);
  WritePrivateProfileStringA(NULL, NULL, NULL, ini);
  if (!LoadLibraryUnderTest()) return;
  void* wndproc = (void*)GetProcAddress(g_dll, "WndProc");
  CHECK(wndproc != NULL && wndproc == (void*)GetProcAddress(g_dll, "_WndProc"));
  CHECK((void*)GetProcAddress(g_dll, "_SVX_ShowControlPanel") == (void*)ShowControlPanel);
  CHECK((void*)GetProcAddress(g_dll, "_SVX_ShowAboutBox") == (void*)ShowAboutBox);
  CheckIconResource();
  MapTable();
  if (!CHECK(g_table != NULL)) return;
  *(float*)(Entry(0) + ENTRY_TONE_FREQUENCY) = 440.0f;

  /* Hiding without a panel creates none. */
  void* out = (void*)1;
  CHECK(ShowControlPanel(NULL, &out, 0, 0, NULL) == 0 && out == NULL && CountPanels() == 0);

  HWND owner = MakeOwner();
  HWND panel = OpenPanel(owner, 1);
  CHECK(FindWindowA(PANEL_CLASS, NULL) == panel && CountPanels() == 1);
  CHECK(IsWindowVisible(panel) && !IsIconic(panel));
  CHECK(GetWindow(panel, GW_OWNER) == owner);
  CHECK(GetWindowThreadProcessId(panel, NULL) == GetCurrentThreadId());

  WNDCLASSEXA wc;
  memset(&wc, 0, sizeof wc);
  wc.cbSize = sizeof wc;
  if (CHECK(GetClassInfoExA(g_dll, PANEL_CLASS, &wc))) {
    CHECK(wc.style == (CS_HREDRAW | CS_VREDRAW) && wc.cbClsExtra == 0 && wc.cbWndExtra == 0);
    CHECK((void*)wc.lpfnWndProc == wndproc);
    CHECK(wc.hbrBackground == (HBRUSH)(COLOR_BTNFACE + 1) && wc.lpszMenuName == NULL);
    CHECK(wc.hCursor == LoadCursorA(NULL, (LPCSTR)IDC_ARROW));
    ICONINFO icon;
    BITMAP bm;
    if (CHECK(wc.hIcon && GetIconInfo(wc.hIcon, &icon))) {
      GetObjectA(icon.hbmColor, sizeof bm, &bm);
      CHECKF(bm.bmWidth == 32 && bm.bmHeight == 32, "%ldx%ld", bm.bmWidth, bm.bmHeight);
      DeleteObject(icon.hbmColor);
      DeleteObject(icon.hbmMask);
    }
  }

  char title[128];
  GetWindowTextA(panel, title, sizeof title);
  CHECKF(strcmp(title, "Sonvexa DLL Panel") == 0, "%s", title);
  LONG style = GetWindowLongA(panel, GWL_STYLE);
  LONG want = WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX;
  CHECKF((style & want) == want, "style %08lx", (unsigned long)style);
  CHECKF(!(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_CHILD)), "style %08lx",
         (unsigned long)style);
  CHECKF(!(GetWindowLongA(panel, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE), "ex style %08lx",
         (unsigned long)GetWindowLongA(panel, GWL_EXSTYLE));
  RECT r;
  GetWindowRect(panel, &r);
  CHECKF(r.left == 33 && r.top == 44 && r.right - r.left == 240 && r.bottom - r.top == 180,
         "%ld,%ld %ldx%ld", r.left, r.top, r.right - r.left, r.bottom - r.top);
  /* Mode 9 from the INI file: kept, no item checked, the plain title. */
  Pump(300);
  CHECK(CheckedDisplayItem(panel) == -1);
  GetWindowTextA(panel, title, sizeof title);
  CHECKF(strcmp(title, "Sonvexa DLL Panel") == 0, "%s", title);

  CheckSystemMenu(panel);

  /* Two labels and two edit fields along the bottom. */
  RECT client;
  GetClientRect(panel, &client);
  int half = (client.right - 8) / 2, row = client.bottom - 24;
  struct {
    const char* cls;
    const char* text;
    int x, y, w, h;
  } children[] = {
      {"Static", "fc/Hz", 2, row + 2, 40, 20},
      {"Edit", "0", 42, row, half - 40, 20},
      {"Static", "ft/Hz", half + 6, row + 2, 40, 20},
      {"Edit", "440.0", half + 46, row, half - 40, 20},
  };
  for (int i = 0; i < 4; ++i) {
    HWND c = Child(panel, i);
    if (!CHECKF(c != NULL, "child %d", i)) break;
    char cls[32], text[64];
    GetClassNameA(c, cls, sizeof cls);
    GetWindowTextA(c, text, sizeof text);
    RECT cr;
    GetWindowRect(c, &cr);
    MapWindowPoints(NULL, panel, (POINT*)&cr, 2);
    LONG cs = GetWindowLongA(c, GWL_STYLE);
    CHECKF(lstrcmpiA(cls, children[i].cls) == 0 && strcmp(text, children[i].text) == 0,
           "child %d: %s \"%s\"", i, cls, text);
    CHECKF(cr.left == children[i].x && cr.top == children[i].y &&
               cr.right - cr.left == children[i].w && cr.bottom - cr.top == children[i].h,
           "child %d at %ld,%ld %ldx%ld", i, cr.left, cr.top, cr.right - cr.left,
           cr.bottom - cr.top);
    /* (An edit field takes WS_BORDER off its style and draws the border itself: the pixel
     * check sees it.) */
    CHECKF((cs & (WS_CHILD | WS_VISIBLE)) == (WS_CHILD | WS_VISIBLE) && GetDlgCtrlID(c) == 0,
           "child %d style %08lx", i, (unsigned long)cs);
  }
  CHECK(Child(panel, 4) == NULL);

  /* Showing again: the same window, the owner kept; the other bits of flags are ignored. */
  void* again = NULL;
  CHECK(ShowControlPanel(NULL, &again, 3, 2, OnPanelEvent) == 0 && again == panel);
  CHECK(CountPanels() == 1 && GetWindow(panel, GW_OWNER) == owner);
  out = (void*)1;
  CHECK(ShowControlPanel(owner, &out, 2, 3, OnPanelEvent) == 0 && out == NULL);
  CHECK(IsWindow(panel) && !IsWindowVisible(panel));
  Pump(150); /* hidden, it keeps running */
  CHECK(ShowControlPanel(owner, &again, 1, 4, OnPanelEvent) == 0 && again == panel);
  CHECK(IsWindowVisible(panel) && CountPanels() == 1);
  /* A null output is allowed. */
  CHECK(ShowControlPanel(owner, NULL, 1, 5, OnPanelEvent) == 0);

  UnmapTable();
  SendMessageA(panel, WM_CLOSE, 0, 0);
  CHECK(!IsWindow(panel) && g_events.calls == 1 && g_events.user == 5);
  FreeLibrary(g_dll);
  RemoveIni();
}

/* The menu commands, the title within a tick, the check marks, the edit fields. */
static void CaseCommands(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  MapTable();
  if (!CHECK(g_table != NULL)) return;
  /* A stream this process has open is the one shown. */
  int32_t writer = OpenAudioOutput("PanelHost", "panel host", 48000.0, 1);
  CHECKF(writer >= 0, "%d", (int)writer);
  int index = writer / 256;
  CHECK(strcmp((const char*)Entry(index) + ENTRY_STREAM_ID, "PanelHost") == 0);
  HWND owner = MakeOwner();
  HWND panel = OpenPanel(owner, 7);
  long first = WaitForTitle(panel, "Sonvexa DLL Panel", 1000);
  CHECK(first >= 0);

  static const struct {
    WPARAM id;
    const char* title;
    int checked;
  } modes[] = {
      {6, "Waveform: PanelHost", 6},    {7, "Spectrum: PanelHost", 7},
      {8, "Sonvexa Event History", 8},  {4, "Sonvexa DLL Panel", 4},
      {8, "Sonvexa Event History", 8},  {11, "Sonvexa DLL Panel", 4}, /* select stream: list */
      {5, "Sonvexa DLL Panel", 5},      {8, "Sonvexa Event History", 8},
      {10, "Sonvexa Event History", 8}, /* "Enabled": nothing */
  };
  long slowest = 0;
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
    SysCommand(panel, modes[i].id);
    long ms = WaitForTitle(panel, modes[i].title, 1000);
    CHECKF(ms >= 0, "command %u", (unsigned)modes[i].id);
    if (ms > slowest) slowest = ms;
    CHECKF(CheckedDisplayItem(panel) == modes[i].checked, "command %u", (unsigned)modes[i].id);
  }
  printf("title after a mode change: at most %ld ms (first tick %ld ms)\n", slowest, first);

  /* Clear Event History: head and count to 0, one change more. */
  *TableInt(TABLE_EVENT_HEAD) = 5;
  *TableInt(TABLE_EVENT_COUNT) = 5;
  int32_t changes = *TableInt(TABLE_CHANGE_COUNT);
  SysCommand(panel, 9);
  CHECK(*TableInt(TABLE_EVENT_HEAD) == 0 && *TableInt(TABLE_EVENT_COUNT) == 0);
  CHECK(*TableInt(TABLE_CHANGE_COUNT) == changes + 1);

  /* Clear unused entries and typing into the fc field change no table. */
  static unsigned char before[TABLE_SIZE];
  Pump(250);
  memcpy(before, g_table, TABLE_SIZE);
  SysCommand(panel, 3);
  Type(Child(panel, 1), "50");
  Pump(250);
  CHECK(memcmp(before, g_table, TABLE_SIZE) == 0);

  /* The ft field: the typed frequency always, tone mode only above 0; 15 characters read. */
  static const struct {
    const char* typed;
    float frequency;
    int32_t modeBefore, modeAfter;
  } tones[] = {
      {"1000", 1000.0f, 0, 5},  {"0", 0.0f, 2, 2},          {"abc", 0.0f, 2, 2},
      {" -25.5", -25.5f, 3, 3}, {"2.5e3Hz", 2500.0f, 0, 5},
  };
  HWND ft = Child(panel, 3);
  float* frequency = (float*)(Entry(index) + ENTRY_TONE_FREQUENCY);
  int32_t* playerMode = (int32_t*)(Entry(index) + ENTRY_PLAYER_MODE);
  for (size_t i = 0; i < sizeof tones / sizeof tones[0]; ++i) {
    Type(ft, "");
    *playerMode = tones[i].modeBefore;
    Type(ft, tones[i].typed);
    CHECKF(*frequency == tones[i].frequency && *playerMode == tones[i].modeAfter,
           "typed \"%s\": %g, mode %d", tones[i].typed, (double)*frequency, (int)*playerMode);
  }
  /* More than fits the narrow field cannot be typed, but can be set: 15 characters count. */
  SetWindowTextA(ft, "12345678901234567890");
  CHECKF(*frequency == 123456789012345.0f, "%g", (double)*frequency);

  /* Registration from the menu: the driver's own messages on failure; ours only on success. */
  int exported = GetProcAddress(g_dll, "DllRegisterServer") != NULL;
  for (WPARAM id = 12; id <= 13; ++id) {
    BoxWatch w;
    HANDLE t = StartWatch(&w, REGISTRATION_CAPTION, 10000);
    SysCommand(panel, id);
    Pump(300);
    StopWatch(&w, t);
    if (!exported) {
      CHECKF(!w.found, "a box without registration: %s", w.text);
    } else if (w.found) {
      const char* ok = id == 12 ? "Successfully registered this SONVEXA-DLL\nas an ASIO driver."
                                : "Successfully UN-registered this SONVEXA-DLL\nas an ASIO driver.";
      CHECKF(strcmp(w.text, ok) == 0 || strstr(w.text, "failed ! ("), "%s", w.text);
      CHECK(w.owner == NULL);
    }
  }
  CloseAudioOutput(writer);
  UnmapTable();
  SendMessageA(panel, WM_CLOSE, 0, 0);
  CHECK(g_events.calls == 1 && g_events.user == 7 && g_events.event == 10);
  FreeLibrary(g_dll);
  RemoveIni();
}

static void CheckAboutText(const BoxWatch* w) {
  char path[MAX_PATH], want[MAX_PATH + 32];
  GetModuleFileNameA(g_dll, path, sizeof path);
  snprintf(want, sizeof want, "\nLocation: %s\nWebsite:  ", path);
  CHECKF(strncmp(w->text, "Sonvexa-DLL with WINAMP-input-plugin for Vantor v2.7 .\n", 55) == 0 &&
             strstr(w->text, "\n\nCompiled: ") && strstr(w->text, want),
         "About text:\n%s", w->text);
}

/* The About box: from the menu (parented to the owner, else to the panel) and the export; one
 * box at a time. */
static void CaseAbout(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  HWND owner = MakeOwner();
  HWND panel = OpenPanel(owner, 1);
  BoxWatch w;
  HANDLE t = StartWatch(&w, ABOUT_CAPTION, 10000);
  w.tryAboutMeanwhile = 1;
  SysCommand(panel, 1);
  StopWatch(&w, t);
  CHECK(w.found);
  CheckAboutText(&w);
  CHECKF(w.owner == owner, "box owner %p, expected %p", (void*)w.owner, (void*)owner);
  CHECKF(w.aboutReturned == 1 && w.aboutResult == 0, "second request: %d", w.aboutReturned);
  CHECKF(w.boxesWhileOpen == 1, "%d boxes", w.boxesWhileOpen);
  SendMessageA(panel, WM_CLOSE, 0, 0);

  /* Without owner the panel is the box's parent. */
  panel = OpenPanel(NULL, 1);
  t = StartWatch(&w, ABOUT_CAPTION, 10000);
  SysCommand(panel, 1);
  StopWatch(&w, t);
  CHECK(w.found && w.owner == panel);
  SendMessageA(panel, WM_CLOSE, 0, 0);

  /* The export, with and without parent; the box closed, the next one shows again. */
  HWND parents[] = {NULL, owner};
  for (int i = 0; i < 2; ++i) {
    t = StartWatch(&w, ABOUT_CAPTION, 10000);
    int32_t rc = ShowAboutBox(parents[i]);
    StopWatch(&w, t);
    CHECK(rc == 0 && w.found && w.owner == parents[i]);
    CheckAboutText(&w);
  }
  FreeLibrary(g_dll);
  RemoveIni();
}

/* Closing: settings in the INI file, the opener told only when there is an owner. */
static void CaseClose(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  HWND owner = MakeOwner();
  HWND panel = OpenPanel(owner, 1234);
  SetWindowPos(panel, NULL, 123, 77, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SysCommand(panel, 7);
  SendMessageA(panel, WM_CLOSE, 0, 0);
  CHECK(!IsWindow(panel) && CountPanels() == 0);
  CHECKF(g_events.calls == 1 && g_events.user == 1234 && g_events.event == 10 && g_events.p1 == 0 &&
             g_events.p2 == 0,
         "%d calls, (%ld, %d, %ld, %ld)", g_events.calls, (long)g_events.user, (int)g_events.event,
         (long)g_events.p1, (long)g_events.p2);
  CheckPanelSection(__LINE__, 123, 77, 3);

  /* Opened again where it was, with the title of its mode from the first tick. */
  panel = OpenPanel(owner, 1);
  RECT r;
  GetWindowRect(panel, &r);
  CHECKF(r.left == 123 && r.top == 77, "%ld,%ld", r.left, r.top);
  CHECK(WaitForTitle(panel, "Spectrum: Stream1", 1000) >= 0);
  /* At the left screen edge the earlier x1 stays. */
  SetWindowPos(panel, NULL, 0, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SysCommand(panel, 4);
  SendMessageA(panel, WM_CLOSE, 0, 0);
  CheckPanelSection(__LINE__, 123, 50, 0);
  /* Beyond the top left, and minimized: both stay. */
  panel = OpenPanel(owner, 1);
  SetWindowPos(panel, NULL, -30, -20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SendMessageA(panel, WM_CLOSE, 0, 0);
  CheckPanelSection(__LINE__, 123, 50, 0);
  panel = OpenPanel(owner, 1);
  SetWindowPos(panel, NULL, 200, 210, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(panel, SW_MINIMIZE);
  GetWindowRect(panel, &r);
  printf("minimized panel's outer rectangle: %ld,%ld\n", r.left, r.top);
  SendMessageA(panel, WM_CLOSE, 0, 0);
  if (r.left <= 0 && r.top <= 0) CheckPanelSection(__LINE__, 123, 50, 0);
  CHECK(g_events.calls == 4);

  /* Without owner: closed by the system menu's Close, saved, the callback never called. */
  panel = OpenPanel(NULL, 99);
  SetWindowPos(panel, NULL, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SysCommand(panel, SC_CLOSE);
  Pump(100);
  CHECK(!IsWindow(panel));
  CHECKF(g_events.calls == 4, "%d calls", g_events.calls);
  CheckPanelSection(__LINE__, 60, 70, 0);
  FreeLibrary(g_dll);
  RemoveIni();
}

/* Unloading with the panel open in this thread: closed and told before the shared memory goes,
 * class unregistered; the next load reads the settings back. */
static void CaseUnload(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  HWND owner = MakeOwner();
  HWND panel = OpenPanel(owner, 55);
  SetWindowPos(panel, NULL, 150, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SysCommand(panel, 6);
  HMODULE old = g_dll;
  CHECK(TableExists());
  FreeLibrary(g_dll);
  CHECK(g_events.calls == 1 && g_events.user == 55 && g_events.event == 10);
  CHECK(g_events.tableMapped);
  CHECK(!IsWindow(panel) && CountPanels() == 0);
  WNDCLASSEXA wc;
  wc.cbSize = sizeof wc;
  CHECK(!GetClassInfoExA(old, PANEL_CLASS, &wc));
  CHECK(!TableExists());
  CheckPanelSection(__LINE__, 150, 90, 2);

  if (!LoadLibraryUnderTest()) return;
  panel = OpenPanel(owner, 1);
  RECT r;
  GetWindowRect(panel, &r);
  CHECKF(r.left == 150 && r.top == 90, "%ld,%ld", r.left, r.top);
  CHECK(WaitForTitle(panel, "Waveform: Stream1", 1000) >= 0);
  FreeLibrary(g_dll);
  CHECK(g_events.calls == 2 && !IsWindow(panel));
  RemoveIni();
}

/* Unloading while another thread has the panel: a pumping thread closes it at once; a busy one
 * cannot hold the unload for long, and its window goes quietly later. */
typedef struct {
  int pumpAfterMs; /* sleep this long without pumping once the panel is up */
  HANDLE up;
  HWND panel;
} PanelThread;

static DWORD WINAPI RunPanelThread(LPVOID arg) {
  PanelThread* p = (PanelThread*)arg;
  HWND owner = MakeOwner();
  p->panel = OpenPanel(owner, 66);
  SetEvent(p->up);
  if (p->pumpAfterMs) Sleep((DWORD)p->pumpAfterMs);
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 8000 && IsWindow(p->panel)) Pump(20);
  Pump(200);
  DestroyWindow(owner);
  return 0;
}

static void CaseUnloadForeign(void) {
  for (int busy = 0; busy < 2; ++busy) {
    RemoveIni();
    if (!LoadLibraryUnderTest()) return;
    memset(&g_events, 0, sizeof g_events);
    PanelThread p = {busy ? 5000 : 0, CreateEventA(NULL, TRUE, FALSE, NULL), NULL};
    DWORD id;
    HANDLE thread = CreateThread(NULL, 0, RunPanelThread, &p, 0, &id);
    WaitForSingleObject(p.up, 10000);
    Pump(100);
    DWORD start = GetTickCount();
    FreeLibrary(g_dll);
    DWORD took = GetTickCount() - start;
    printf("unload with the panel in a %s thread: %lu ms\n", busy ? "busy" : "pumping",
           (unsigned long)took);
    CHECKF(g_events.calls == 1 && g_events.user == 66 && g_events.event == 10, "%d calls",
           g_events.calls);
    CHECK(g_events.tableMapped && !TableExists());
    CHECK(g_events.thread == (busy ? GetCurrentThreadId() : id));
    CheckPanelSection(__LINE__, 10, 10, 0);
    CHECK(WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    CHECK(code == 0 && !IsWindow(p.panel));
    CloseHandle(thread);
    CloseHandle(p.up);

    /* Loaded again, the panel works as before. */
    if (!LoadLibraryUnderTest()) return;
    HWND panel = OpenPanel(NULL, 1);
    SysCommand(panel, 8);
    CHECK(WaitForTitle(panel, "Sonvexa Event History", 1000) >= 0);
    SendMessageA(panel, WM_CLOSE, 0, 0);
    FreeLibrary(g_dll);
  }
  RemoveIni();
}

/* Unloading while another thread shows the About box waits until the box is closed. */
static DWORD g_dismissedAt;

static DWORD WINAPI AboutThread(LPVOID arg) {
  (void)arg;
  return (DWORD)ShowAboutBox(NULL);
}
static HANDLE g_dismissRunning;
static DWORD WINAPI DismissLater(LPVOID arg) {
  HWND box = (HWND)arg;
  SetEvent(g_dismissRunning);
  Sleep(1000);
  g_dismissedAt = GetTickCount();
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return 0;
}

static void CaseAboutUnload(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  HANDLE about = CreateThread(NULL, 0, AboutThread, NULL, 0, NULL);
  HWND box = NULL;
  for (int i = 0; i < 500 && !box; ++i, Sleep(20)) box = FindWindowA("#32770", ABOUT_CAPTION);
  if (!CHECK(box != NULL)) return;
  g_dismissRunning = CreateEventA(NULL, TRUE, FALSE, NULL);
  HANDLE dismiss = CreateThread(NULL, 0, DismissLater, box, 0, NULL);
  WaitForSingleObject(g_dismissRunning, 10000);
  /* The host lets go; the library stays while its box is open and unloads once it is closed. */
  char path[MAX_PATH];
  FreeLibrary(g_dll);
  CHECKF(g_dismissedAt == 0 && GetModuleFileNameA(g_dll, path, sizeof path) != 0 && TableExists(),
         "unloaded while the box was open");
  CHECK(WaitForSingleObject(about, 10000) == WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(about, &code);
  CHECK(code == 0);
  int gone = 0;
  for (int i = 0; i < 500 && !gone; ++i, Sleep(20)) {
    gone = GetModuleFileNameA(g_dll, path, sizeof path) == 0 && !TableExists();
  }
  CHECKF(gone && g_dismissedAt != 0, "not unloaded after the box was closed");
  WaitForSingleObject(dismiss, INFINITE);
  CloseHandle(about);
  CloseHandle(dismiss);
  RemoveIni();
}

/* A process that ends with the panel open: the panel is closed and its settings saved on the
 * way out (the child runs "exit-child"). */
static void CaseExitChild(void) {
  if (!LoadLibraryUnderTest()) return;
  HWND panel = OpenPanel(MakeOwner(), 1);
  SetWindowPos(panel, NULL, 140, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SysCommand(panel, 8);
  Pump(200);
  ExitProcess(0);
}

static void CaseExit(void) {
  RemoveIni();
  char self[MAX_PATH], command[MAX_PATH + 32];
  GetModuleFileNameA(NULL, self, sizeof self);
  snprintf(command, sizeof command, "\"%s\" exit-child", self);
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (!CHECK(CreateProcessA(self, command, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi))) return;
  CHECK(WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CHECKF(code == 0, "child exit code %lu", (unsigned long)code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CHECK(!TableExists());
  CheckPanelSection(__LINE__, 140, 60, 4);
  RemoveIni();
}

/* Holds the panel open at a known place for a screenshot: prints the screen rectangles of the
 * window, its client area and the ft field and the button-face colour, then waits until the file
 * named by the argument exists (at most 30 s). */
static const char* g_holdUntil = "panel_hold.done";

static void CaseHold(void) {
  RemoveIni();
  if (!LoadLibraryUnderTest()) return;
  HWND panel = OpenPanel(NULL, 1);
  SetWindowPos(panel, HWND_TOPMOST, 100, 100, 0, 0, SWP_NOSIZE);
  Pump(500);
  RECT r, c, f;
  GetWindowRect(panel, &r);
  GetClientRect(panel, &c);
  MapWindowPoints(panel, NULL, (POINT*)&c, 2);
  GetWindowRect(Child(panel, 3), &f);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  printf("window %ld %ld %ld %ld client %ld %ld %ld %ld ft %ld %ld %ld %ld face #%02X%02X%02X\n",
         r.left, r.top, r.right, r.bottom, c.left, c.top, c.right, c.bottom, f.left, f.top, f.right,
         f.bottom, GetRValue(face), GetGValue(face), GetBValue(face));
  DWORD start = GetTickCount();
  while (GetTickCount() - start < 30000 &&
         GetFileAttributesA(g_holdUntil) == INVALID_FILE_ATTRIBUTES)
    Pump(50);
  FreeLibrary(g_dll);
  RemoveIni();
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    void (*run)(void);
  } cases[] = {
      {"window", CaseWindow},
      {"commands", CaseCommands},
      {"about", CaseAbout},
      {"close", CaseClose},
      {"unload", CaseUnload},
      {"unload-foreign", CaseUnloadForeign},
      {"about-unload", CaseAboutUnload},
      {"exit", CaseExit},
      {"exit-child", CaseExitChild},
      {"hold", CaseHold},
  };
  setvbuf(stdout, NULL, _IONBF, 0);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    if (argc > 1 && strcmp(argv[1], cases[i].name) == 0) {
      if (argc > 2) g_holdUntil = argv[2];
      cases[i].run();
      printf("%s: %d failure(s)\n", cases[i].name, g_failures);
      return g_failures ? 1 : 0;
    }
  }
  printf("usage: panel_host <case>: see the table in main\n");
  return 2;
}
