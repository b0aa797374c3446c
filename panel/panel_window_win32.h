// What the panel's Win32 files share: the library's module and the message boxes.
#pragma once

#include <windows.h>

namespace svx {

HINSTANCE LibraryModule();
// The About box with the given parent; dropped while another message box is open.
void ShowAboutBox(HWND parent);
// Item 12 / 13 of the menu: the registration, and a message when it succeeded.
void RegisterFromMenu(bool unregister);

}  // namespace svx
