// TEMPORARY: stand-ins for the control panel's exports so that Config and About link before the
// panel branch is merged. Drop this file (and its line in winamp/CMakeLists.txt) at that merge.
#include "sonvexa.h"

extern "C" SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void* /*hwndOwner*/, void** phwndPanel,
                                                         int32_t /*iOptions*/,
                                                         intptr_t /*iUserValue*/,
                                                         SVX_PanelEventCallback /*pCallback*/) {
  if (phwndPanel) *phwndPanel = nullptr;
  return SVX_RESULT_GENERAL_ERROR;
}

extern "C" SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* /*hwndParent*/) {
  return SVX_RESULT_NO_ERROR;
}
