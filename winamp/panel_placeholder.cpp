// Stand-ins for the control panel's exports until the panel is part of the library; remove this
// file when it is.
#include "sonvexa.h"

extern "C" SVX_API int32_t SVX_CALL
SVX_ShowControlPanel(void* /*hwndOwner*/, void** phwndPanel, int32_t /*iOptions*/,
                     intptr_t /*iUserValue*/, SVX_PanelEventCallback /*pCallback*/) {
  if (phwndPanel) *phwndPanel = nullptr;
  return SVX_RESULT_GENERAL_ERROR;
}

extern "C" SVX_API int32_t SVX_CALL SVX_ShowAboutBox(void* /*hwndParent*/) {
  return SVX_RESULT_NO_ERROR;
}
