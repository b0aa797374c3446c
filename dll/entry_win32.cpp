// The library's load and unload hook on Windows.
#include <windows.h>

#include "panel_unload.h"
#include "source_table.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!svx::LibraryAttach()) return FALSE;
      DisableThreadLibraryCalls(module);
      return TRUE;
    case DLL_PROCESS_DETACH:
      // The panel goes first: its closing saves settings and uses the shared table.
      svx::PanelUnload();
      svx::LibraryDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
