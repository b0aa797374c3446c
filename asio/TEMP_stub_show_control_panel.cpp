// TEMPORARY STUB, dropped when the control panel window is merged: until then the panel cannot be
// shown, so the driver's controlPanel answers ASE_NotPresent.
#include "sonvexa.h"

extern "C" SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void*, void**, int32_t, intptr_t,
                                                         SVX_PanelEventCallback) {
  return -1;
}
