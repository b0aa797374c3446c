// Stand-in painting until the displays are linked in: validates the window, draws nothing.
#include <windows.h>

#include "panel_state.h"

namespace svx {

int32_t PaintPanel(void* window) {
  PAINTSTRUCT paint;
  BeginPaint(static_cast<HWND>(window), &paint);
  EndPaint(static_cast<HWND>(window), &paint);
  return 0;
}

}  // namespace svx
