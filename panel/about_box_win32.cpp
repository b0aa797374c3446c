// The About box and the registration messages: one message box at a time per process.
#include <windows.h>

#include "panel_rules.h"
#include "panel_window_win32.h"
#include "process_state.h"

// The driver's registration exports (the library's own; declared as the driver declares them).
extern "C" long SVX_CALLBACK DllRegisterServer(void);
extern "C" long SVX_CALLBACK DllUnregisterServer(void);

namespace svx {

void ShowAboutBox(HWND parent) {
  if (!ClaimMessageBox()) return;
  char text[1024];
  FormatAboutText(g_process.modulePath, text, sizeof(text));
  MessageBoxA(parent, text, kAboutCaption, MB_OK);
  ReleaseMessageBox();
}

void RegisterFromMenu(bool unregister) {
  long result = unregister ? DllUnregisterServer() : DllRegisterServer();
  // A failure has been reported by the registration itself.
  if (result != 0 || !ClaimMessageBox()) return;
  MessageBoxA(nullptr, unregister ? kUnregisteredText : kRegisteredText, kRegistrationCaption,
              MB_OK);
  ReleaseMessageBox();
}

namespace {

// While a host's thread shows the About box the library holds a reference to itself: a host that
// unloads it meanwhile gives up only its own, and the unload (with the sources written) comes
// once the box is closed. Waiting for the box inside the unload would hold the system's loader
// lock, which the box's thread may need to close the box.
HMODULE HoldSelf() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(&HoldSelf), &self);
  return self;
}

// The reference goes to a thread that starts in the system's FreeLibrary: when it is the last one
// the library is unloaded there, and no code of the library runs after that. Without the thread
// the library stays loaded.
void LetGoOfSelf(HMODULE self) {
  if (!self) return;
  auto start =
      reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(&FreeLibrary));
  HANDLE thread = CreateThread(nullptr, 0, start, self, 0, nullptr);
  if (thread) CloseHandle(thread);
}

}  // namespace

}  // namespace svx

extern "C" SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* hwndParent) {
  // Counted as a call in flight: an unload lets this call leave the library's code first.
  svx::CallGuard guard;
  HMODULE self = svx::HoldSelf();
  svx::ShowAboutBox(static_cast<HWND>(hwndParent));
  svx::LetGoOfSelf(self);
  return SVX_RESULT_NO_ERROR;
}
