// Painting the panel with the Windows drawing calls.
#pragma once

#include <cstdint>

namespace svx {

// Paints the panel into a device context of a client area w x h (the paint handler's work, also
// used for pictures of the panel). Returns 0.
int32_t PaintPanelInto(void* hdc, int32_t w, int32_t h);

}  // namespace svx
