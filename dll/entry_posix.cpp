// The library's load and unload hook on POSIX: the loader's constructor and destructor run the
// same DllMain as on Windows.
#include <cstdint>
#include <cstdio>

#include "clock_thread.h"
#include "panel_unload.h"
#include "player_state.h"
#include "sonvexa.h"
#include "source_table.h"
#include "stream_buffer.h"

namespace {
constexpr uint32_t kProcessDetach = 0, kProcessAttach = 1;
bool g_attached = false;
}  // namespace

extern "C" SVX_API int DllMain(void* /*module*/, uint32_t reason, void* /*reserved*/) {
  if (reason == kProcessAttach) {
    g_attached = svx::LibraryAttach();
    if (g_attached) {
      svx::RemoveStaleStreams();
    } else {
      // Without the table there is no event history to say it in; every call will return -17.
      fprintf(stderr, "in_Sonvexa: cannot use the shared table '%s': %s\n", svx::kSourceTableName,
              svx::g_process.tableMemory.error[0] ? svx::g_process.tableMemory.error
                                                 : "refused by the system");
    }
    return g_attached ? 1 : 0;
  }
  if (reason == kProcessDetach) {
    // A host that forgot to stop its driver: no clock thread may run on in unloaded code.
    svx::asio::StopAllClocks(svx::asio::kStopWaitMs);
  }
  if (reason == kProcessDetach && g_attached) {
    // A host that unloads the plug-in without Stop: its play thread must not outlive the code.
    svx::winamp::EndPlayThreadAtUnload(false);
    svx::PanelUnload();
    svx::LibraryDetach();
    g_attached = false;
  }
  return 1;
}

__attribute__((constructor)) static void LibraryLoaded() {
  DllMain(nullptr, kProcessAttach, nullptr);
}
__attribute__((destructor)) static void LibraryUnloaded() {
  DllMain(nullptr, kProcessDetach, nullptr);
}
