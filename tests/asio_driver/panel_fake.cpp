// The driver's controlPanel opens the library's control panel. Programs that link the driver's
// objects without the rest of the library (its tests and the clock benchmark) get this
// stand-in: no panel can be shown, which the driver reports as ASE_NotPresent.
#include "sonvexa.h"

extern "C" int32_t SVX_CALL SVX_ShowControlPanel(void*, void** phwndPanel, int32_t, intptr_t,
                                                 SVX_PanelEventCallback) {
  if (phwndPanel) *phwndPanel = nullptr;
  return SVX_RESULT_GENERAL_ERROR;
}
