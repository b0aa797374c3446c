// Without a window system there is no panel and no About box; the library still answers.
#include "panel_unload.h"
#include "process_state.h"
#include "sonvexa.h"

namespace svx {

void PanelUnload() {}

}  // namespace svx

extern "C" SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void* /*hwndOwner*/, void** phwndPanel,
                                                         int32_t /*iOptions*/,
                                                         intptr_t /*iUserValue*/,
                                                         SVX_PanelEventCallback /*pCallback*/) {
  if (phwndPanel) *phwndPanel = nullptr;
  if (!svx::g_process.table) return SVX_RESULT_INVALID_PARAMETER;
  return SVX_RESULT_GENERAL_ERROR;
}

extern "C" SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* /*hwndParent*/) {
  return SVX_RESULT_NO_ERROR;
}
