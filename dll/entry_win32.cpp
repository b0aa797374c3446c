// The library's load and unload hook on Windows.
#include <windows.h>

#include "clock_thread.h"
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
      // A host that forgot to stop its driver: no clock thread may run on in unloaded code. At
      // process end the system has ended the threads already.
      svx::asio::StopAllClocks(reserved ? 0 : svx::asio::kStopWaitMs);
      svx::LibraryDetach(reserved != nullptr);
      return TRUE;
    default:
      return TRUE;
  }
}
