// TEMPORARY stand-in painting until the displays are merged (their paint_win32.cpp defines
// PaintPanel): drop this file and its line in panel/CMakeLists.txt then. Draws nothing.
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
