// Message boxes on Windows.
#include <windows.h>

#include "message_box.h"

namespace svx::os {

void MessageBoxShow(void* parent, const char* caption, const char* text) {
  MessageBoxA(static_cast<HWND>(parent), text, caption, MB_OK);
}

}  // namespace svx::os
