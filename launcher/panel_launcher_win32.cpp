// Sonvexa_Control_Panel.exe: opens the library's control panel as a window of its own, for the
// Start menu. It loads the in_Sonvexa.dll beside itself, as any program of the library does, and
// runs the panel's messages until the panel is closed.
#include <windows.h>

#include <cstring>

#include "binding.h"

namespace {

constexpr int32_t kPanelClosedEvent = 10;

intptr_t SVX_CALLBACK OnPanelEvent(intptr_t, int32_t event, intptr_t, intptr_t) {
  if (event == kPanelClosedEvent) PostQuitMessage(0);
  return 0;
}

// The library of this program's own folder, never one found elsewhere on the search path.
bool LibraryBesideProgram(char* path, DWORD size) {
  DWORD n = GetModuleFileNameA(nullptr, path, size);
  if (n == 0 || n >= size) return false;
  char* slash = strrchr(path, '\\');
  if (!slash) return false;
  const char* name = svx::BareLibraryName();
  if (static_cast<size_t>(slash + 1 - path) + strlen(name) + 1 > size) return false;
  strcpy(slash + 1, name);
  return true;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  static svx::LibraryBinding binding;
  svx::Binding_Init(&binding);
  char path[MAX_PATH];
  int32_t r = LibraryBesideProgram(path, sizeof(path)) ? svx::Binding_Load(&binding, path)
                                                       : SVX_RESULT_FILE_NOT_FOUND;
  if (r == 0) {
    void* panel = nullptr;
    r = svx::Binding_ShowControlPanel(&binding, nullptr, &panel, 1, 0, OnPanelEvent);
  }
  if (r != 0) {
    char text[MAX_PATH + 200];
    wsprintfA(text, "The control panel could not be opened: %s\n\nLibrary: %s",
              svx::Binding_ErrorCodeToString(&binding, r), path);
    MessageBoxA(nullptr, text, "Sonvexa control panel", MB_OK | MB_ICONERROR);
    svx::Binding_Release(&binding);
    return 1;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  svx::Binding_Release(&binding);
  return 0;
}
