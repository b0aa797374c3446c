// Message boxes: a text with a caption and a single OK button, shown until the user closes it.
#pragma once

namespace svx::os {

// parent: the owner window (HWND on Windows) or nullptr. Waits until the box is closed. Systems
// without a window system write "caption: text" to the standard error instead.
void MessageBoxShow(void* parent, const char* caption, const char* text);

}  // namespace svx::os
