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

}  // namespace svx

extern "C" SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* hwndParent) {
  // Counted as a call in flight: an unload waits for the box and then for this call to leave.
  svx::CallGuard guard;
  svx::ShowAboutBox(static_cast<HWND>(hwndParent));
  return SVX_RESULT_NO_ERROR;
}
