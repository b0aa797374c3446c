// The control panel window: class, creation, messages, menu, edit fields, timer, closing.
#include "panel_window_win32.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "event_history.h"
#include "panel_rules.h"
#include "panel_state.h"
#include "panel_unload.h"
#include "process_state.h"

extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace svx {
namespace {

constexpr UINT_PTR kTimerId = 0;
constexpr UINT kTimerPeriodMs = 100;
constexpr int kWidth = 240, kHeight = 180;
// How long unloading waits for a panel of another thread to close itself.
constexpr UINT kForeignCloseWaitMs = 2000;

// Set while another thread unloads the library and asks the panel to close.
std::atomic<DWORD> g_unloadingThread{0};
// Who closes the window first (its thread or, when that does not answer, the unloading one)
// saves and tells the opener; the other one does not do it again.
std::atomic<int32_t> g_closeClaimed{0};
// Calls of the window procedure under way, in any thread: an unload from another thread lets
// them leave the library's code before it goes.
std::atomic<int32_t> g_inWindowProcedure{0};

enum MenuId : UINT {
  kMenuAbout = 1,
  kMenuClearUnused = 3,
  kMenuConnections = 4,
  kMenuChunkInfo = 5,
  kMenuWaveform = 6,
  kMenuSpectrum = 7,
  kMenuEventHistory = 8,
  kMenuClearEvents = 9,
  kMenuAsioEnabled = 10,
  kMenuAsioSelectStream = 11,
  kMenuRegister = 12,
  kMenuUnregister = 13,
};

HWND PanelWindow() {
  return static_cast<HWND>(g_panel.window);
}

// The selected entry as it lies in the table, for the fields the panel writes; null while no
// table is mapped (the built-in entry is never written).
SVX_SourceEntry* WritableSelectedEntry() {
  SelectedEntry();
  return g_process.table ? &g_process.table->entries[g_panel.selectedSource] : nullptr;
}

void BuildSystemMenu(HWND window) {
  HMENU system = GetSystemMenu(window, FALSE);
  if (!system) return;
  HMENU display = CreatePopupMenu();
  AppendMenuA(display, MF_STRING, kMenuConnections, "Show Connections");
  AppendMenuA(display, MF_STRING, kMenuChunkInfo, "Show Chunk Info");
  AppendMenuA(display, MF_STRING, kMenuWaveform, "Show Waveform");
  AppendMenuA(display, MF_STRING, kMenuSpectrum, "Show Spectrum (10 dB / div)");
  AppendMenuA(display, MF_STRING, kMenuEventHistory, "Show Event History");
  AppendMenuA(display, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(display, MF_STRING, kMenuClearEvents, "Clear Event History");
  HMENU asio = CreatePopupMenu();
  AppendMenuA(asio, MF_STRING, kMenuAsioEnabled, "Enabled");
  AppendMenuA(asio, MF_STRING, kMenuAsioSelectStream, "Select Stream for ASIO");
  AppendMenuA(asio, MF_STRING, kMenuRegister, "Register this DLL as ASIO driver");
  AppendMenuA(asio, MF_STRING, kMenuUnregister, "Unregister this DLL as ASIO driver");
  AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(system, MF_STRING, kMenuAbout, "About...");
  AppendMenuA(system, MF_POPUP, reinterpret_cast<UINT_PTR>(display), "Display Mode");
  AppendMenuA(system, MF_POPUP, reinterpret_cast<UINT_PTR>(asio), "ASIO Emulation");
  AppendMenuA(system, MF_STRING, kMenuClearUnused, "Clear unused (closed) entries");
}

HWND CreateChild(HWND parent, const char* cls, const char* text, DWORD style, int x, int y, int w,
                 int h) {
  return CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                         LibraryModule(), nullptr);
}

void OnCreate(HWND window) {
  BuildSystemMenu(window);
  RECT client = {};
  GetClientRect(window, &client);
  int cw = client.right - client.left, ch = client.bottom - client.top;
  g_panel.textLeft = 5;
  g_panel.graphTop = 0;
  g_panel.graphRight = cw - 5;
  g_panel.graphBottom = ch - 28;
  int half = (cw - 8) / 2, row = ch - 24;
  char tone[32];
  snprintf(tone, sizeof(tone), "%.1f", static_cast<double>(SelectedEntry().fToneFrequency));
  CreateChild(window, "STATIC", "fc/Hz", 0, 2, row + 2, 40, 20);
  g_panel.fcField = CreateChild(window, "EDIT", "0", WS_BORDER, 42, row, half - 40, 20);
  CreateChild(window, "STATIC", "ft/Hz", 0, half + 6, row + 2, 40, 20);
  g_panel.ftField = CreateChild(window, "EDIT", tone, WS_BORDER, half + 46, row, half - 40, 20);
  // A panel opened again after a close gets its title from the first tick, as the first one.
  g_panel.lastMode = -1;
  g_closeClaimed = 0;
  SetTimer(window, kTimerId, kTimerPeriodMs, nullptr);
}

void OnTimer(HWND window) {
  const SVX_SourceEntry& entry = SelectedEntry();
  SVX_SourceEntry* shared =
      g_process.table ? &g_process.table->entries[g_panel.selectedSource] : nullptr;
  uint32_t found =
      RefreshCheck(&g_panel, entry, shared, g_process.table, g_process.panelSettings.displayMode);
  if (found & kRefreshRetitle) {
    char title[96];
    PanelTitle(g_process.panelSettings.displayMode, entry, title, sizeof(title));
    SetWindowTextA(window, title);
  }
  if (found & kRefreshRepaint) InvalidateRect(window, nullptr, TRUE);
}

void OnEditChange(HWND field) {
  char text[16] = {};
  if (field == g_panel.ftField) {
    GetWindowTextA(field, text, sizeof(text));
    if (SVX_SourceEntry* entry = WritableSelectedEntry()) ApplyToneText(text, entry);
  } else if (field == g_panel.fcField) {
    GetWindowTextA(field, text, sizeof(text));  // read, used by nothing yet
  }
}

void CheckDisplayItems(HWND window) {
  HMENU system = GetSystemMenu(window, FALSE);
  if (!system) return;
  for (UINT id = kMenuConnections; id <= kMenuEventHistory; ++id) {
    bool on = static_cast<int32_t>(id - kMenuConnections) == g_process.panelSettings.displayMode;
    CheckMenuItem(system, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
  }
}

bool OnSystemCommand(HWND window, WPARAM command) {
  switch (command) {
    case kMenuAbout:
      ShowAboutBox(g_panel.owner ? static_cast<HWND>(g_panel.owner) : window);
      return true;
    case kMenuConnections:
    case kMenuChunkInfo:
    case kMenuWaveform:
    case kMenuSpectrum:
    case kMenuEventHistory:
      g_process.panelSettings.displayMode = static_cast<int32_t>(command - kMenuConnections);
      return true;
    case kMenuClearEvents:
      ClearEventHistory();
      return true;
    case kMenuAsioEnabled:
      return true;
    case kMenuAsioSelectStream:
      g_process.panelSettings.displayMode = kShowConnections;
      return true;
    case kMenuRegister:
      RegisterFromMenu(false);
      return true;
    case kMenuUnregister:
      RegisterFromMenu(true);
      return true;
    case kMenuClearUnused:
      InvalidateRect(window, nullptr, TRUE);
      return true;
    default:
      return false;
  }
}

// Saves where the window stands and what it shows, and tells the opener when there is one.
void SaveAndNotify(HWND window) {
  if (g_closeClaimed.exchange(1)) return;
  RECT outer = {};
  if (GetWindowRect(window, &outer)) {
    KeepWindowPosition(&g_process.panelSettings, outer.left, outer.top);
  }
  SavePanelSettings(g_process.panelSettings);
  if (g_panel.owner && g_panel.callback) {
    g_panel.callback(g_panel.userValue, kPanelClosedEvent, 0, 0);
  }
}

void RegisterPanelClass() {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = LibraryModule();
  wc.hIcon = LoadIconA(LibraryModule(), "PROGRAM_ICON");
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kPanelClassName;
  if (!RegisterClassA(&wc) && GetLastError() == ERROR_CLASS_ALREADY_EXISTS) {
    // Left by an earlier load whose panel thread was busy at unload: replace it once its last
    // window has gone.
    if (UnregisterClassA(kPanelClassName, LibraryModule()) && RegisterClassA(&wc)) {
      g_panel.classRegistered = 1;
    }
    return;
  }
  g_panel.classRegistered = 1;
}

// Unloading from another thread than the panel's: the library is going while that thread still
// runs the window. Its window must not lead into the library any more, so it falls back to the
// system's handling and is destroyed by its own thread, outside the library's code. Nothing here
// waits: hiding a window can take the window system seconds.
void HandOverPanel(HWND window) {
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
  // The class outlives the library while that window exists: it must not lead into it either.
  SetClassLongPtrA(window, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
  PostMessageA(window, WM_CLOSE, 0, 0);
  g_panel.window = nullptr;
  g_panel.fcField = g_panel.ftField = nullptr;
}

void OnClose(HWND window) {
  SaveAndNotify(window);
  DWORD unloading = g_unloadingThread.load();
  if (unloading && unloading != GetCurrentThreadId()) {
    HandOverPanel(window);
  } else {
    DestroyWindow(window);
  }
}

}  // namespace

HINSTANCE LibraryModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&WndProc), &module);
  return module;
}

void PanelUnload() {
  HWND window = PanelWindow();
  if (window && !IsWindow(window)) window = nullptr;  // its thread has ended and taken it
  if (window) {
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
      SendMessageA(window, WM_CLOSE, 0, 0);
      if (PanelWindow()) DestroyWindow(PanelWindow());
    } else {
      // Another thread owns the panel: never wait for it without end, the loader lock is held.
      g_unloadingThread = GetCurrentThreadId();
      DWORD_PTR answer = 0;
      LRESULT done = SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                         kForeignCloseWaitMs, &answer);
      if (PanelWindow()) {
        // Not answered in time (busy or hung): closed from here; the message still pending in
        // its queue then reaches the system's handling only.
        if (!done) SaveAndNotify(window);
        HandOverPanel(window);
        ShowWindowAsync(window, SW_HIDE);
      }
      for (int waited = 0;
           g_inWindowProcedure.load() > 0 && waited < static_cast<int>(kForeignCloseWaitMs);
           waited += 10) {
        Sleep(10);
      }
      g_unloadingThread = 0;
    }
  }
  g_panel.window = nullptr;
  g_panel.fcField = g_panel.ftField = nullptr;
  if (g_panel.classRegistered) {
    g_panel.classRegistered = 0;
    UnregisterClassA(kPanelClassName, LibraryModule());
  }
}

}  // namespace svx

using namespace svx;

namespace {

struct InWindowProcedure {
  InWindowProcedure() { ++g_inWindowProcedure; }
  ~InWindowProcedure() { --g_inWindowProcedure; }
};

}  // namespace

extern "C" LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  InWindowProcedure counted;
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_DESTROY:
      if (window == PanelWindow()) {
        g_panel.window = nullptr;
        g_panel.fcField = g_panel.ftField = nullptr;
      }
      return 0;
    case WM_PAINT:
      PaintPanel(window);
      return 0;
    case WM_CLOSE:
      if (window != PanelWindow()) break;
      OnClose(window);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == EN_CHANGE) OnEditChange(reinterpret_cast<HWND>(lparam));
      return 0;
    case WM_SYSCOMMAND:
      if (OnSystemCommand(window, wparam)) return 0;
      break;
    case WM_TIMER:
      OnTimer(window);
      return 0;
    case WM_INITMENU:
      CheckDisplayItems(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

extern "C" SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void* hwndOwner, void** phwndPanel,
                                                         int32_t iOptions, intptr_t iUserValue,
                                                         SVX_PanelEventCallback pCallback) {
  if (phwndPanel) *phwndPanel = nullptr;
  if (!g_process.table) return SVX_RESULT_INVALID_PARAMETER;
  if (!(iOptions & 1)) {
    if (PanelWindow()) ShowWindow(PanelWindow(), SW_HIDE);
    return SVX_RESULT_NO_ERROR;
  }
  if (!PanelWindow()) {
    g_panel.owner = hwndOwner;
    if (!g_panel.classRegistered) RegisterPanelClass();
    HWND window =
        CreateWindowExA(0, kPanelClassName, "Sonvexa DLL Panel",
                        WS_POPUP | WS_BORDER | WS_DLGFRAME | WS_SYSMENU | WS_MINIMIZEBOX,
                        g_process.panelSettings.x1, g_process.panelSettings.y1, kWidth, kHeight,
                        static_cast<HWND>(hwndOwner), nullptr, LibraryModule(), nullptr);
    if (!window) return SVX_RESULT_GENERAL_ERROR;
    g_panel.window = window;
  }
  if (phwndPanel) *phwndPanel = g_panel.window;
  g_panel.userValue = iUserValue;
  g_panel.callback = pCallback;
  ShowWindow(PanelWindow(), SW_SHOWNORMAL);
  return SVX_RESULT_NO_ERROR;
}
