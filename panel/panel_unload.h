// The panel's part of unloading the library: runs before the core releases the shared memory.
#pragma once

namespace svx {

// Closes the panel (settings saved, opener told) and unregisters its window class.
void PanelUnload();

}  // namespace svx
