#include <winsock2.h>

#include "listen_socket.h"

namespace svx::tools {

void SetListenOptions(uintptr_t socket) {
  // Exclusive use: with SO_REUSEADDR Windows would let a second program bind the port in use.
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof(yes));
}

std::string LastSocketError() {
  const int code = WSAGetLastError();
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(code), 0, text, sizeof(text), nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) text[--n] = 0;
  return n > 0 ? std::string(text) : "socket error " + std::to_string(code);
}

}  // namespace svx::tools
