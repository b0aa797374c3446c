// The library's load and unload hook on Windows.
#include <windows.h>

#include "player_state.h"
#include "source_table.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!svx::LibraryAttach()) return FALSE;
      DisableThreadLibraryCalls(module);
      return TRUE;
    case DLL_PROCESS_DETACH:
      // A host that unloads the plug-in without Stop; at process end (reserved set) the system
      // has already ended every other thread.
      svx::winamp::EndPlayThreadAtUnload(reserved != nullptr);
      svx::LibraryDetach();
      return TRUE;
    default:
      return TRUE;
  }
}
