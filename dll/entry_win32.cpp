// The library's load and unload hook on Windows.
#include <windows.h>

#include "source_table.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!svx::LibraryAttach()) return FALSE;
      DisableThreadLibraryCalls(module);
      return TRUE;
    case DLL_PROCESS_DETACH:
      // reserved set: the process ends, and its other threads are gone already.
      svx::LibraryDetach(reserved != nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}
