#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "listen_socket.h"

namespace svx::tools {

void SetListenOptions(uintptr_t socket) {
  // SO_REUSEADDR only: SO_REUSEPORT would let a second view share the port unnoticed.
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

std::string LastSocketError() { return strerror(errno); }

}  // namespace svx::tools
