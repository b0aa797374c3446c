// The library's load and unload hook on Windows.
#include <windows.h>

#include <cstdio>

#include "clock_thread.h"
#include "panel_unload.h"
#include "player_state.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace {

// The threads library linked into this DLL keeps a record, a thread handle and an event for
// every thread that used it, and frees them when that thread detaches, which the loading thread
// never does from a DLL that is unloaded before it ends. Running this image's thread-detach
// callbacks for it as the last step of an unload lets them go (otherwise two handles stay with
// every load and unload).
void DetachThisThreadFromImage(HINSTANCE module) {
  auto* base = reinterpret_cast<unsigned char*>(module);  // a module's handle is its address
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (!dir.VirtualAddress) return;
  auto* tls = reinterpret_cast<IMAGE_TLS_DIRECTORY*>(base + dir.VirtualAddress);
  auto* callback = reinterpret_cast<PIMAGE_TLS_CALLBACK*>(tls->AddressOfCallBacks);
  for (; callback && *callback; ++callback) (*callback)(module, DLL_THREAD_DETACH, nullptr);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      if (!svx::LibraryAttach()) {
        // No table, so no event history to say it in: the debugger's output at least.
        char text[300];
        snprintf(text, sizeof(text), "in_Sonvexa: cannot use the shared table '%s': %s\n",
                 svx::kSourceTableName, svx::g_process.tableMemory.error);
        OutputDebugStringA(text);
        return FALSE;
      }
      svx::RemoveStaleStreams();
      DisableThreadLibraryCalls(module);
      return TRUE;
    case DLL_PROCESS_DETACH:
      // A host that unloads the plug-in without Stop; at process end (reserved set) the system
      // has already ended every other thread.
      svx::winamp::EndPlayThreadAtUnload(reserved != nullptr);
      // A host that forgot to stop its driver: no clock thread may run on in unloaded code. At
      // process end the system has ended the threads already.
      svx::asio::StopAllClocks(reserved ? 0 : svx::asio::kStopWaitMs);
      // The panel goes before the shared memory: its closing saves settings and uses the table.
      svx::PanelUnload();
      svx::LibraryDetach(reserved != nullptr);
      if (!reserved) DetachThisThreadFromImage(module);
      return TRUE;
    default:
      return TRUE;
  }
}
