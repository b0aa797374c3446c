// The web view's listening socket, the part that differs between the systems.
#pragma once

#include <cstdint>
#include <string>

namespace svx::tools {

// Options of the listening socket: the port may be taken again at once after the view ends, but
// never while another program listens on it.
void SetListenOptions(uintptr_t socket);
// The system's text for the last failed socket call of this thread.
std::string LastSocketError();

}  // namespace svx::tools
