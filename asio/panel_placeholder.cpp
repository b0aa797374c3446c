// Stands in for the control panel's entry until the panel is linked in: the panel cannot be
// shown. Goes when the panel arrives.
#include "sonvexa.h"

extern "C" SVX_API int32_t SVX_CALL SVX_ShowControlPanel(void*, void**, int32_t, intptr_t,
                                                         SVX_PanelEventCallback) {
  return -1;
}
