// The texts and kinds of socket addresses, the same on every system: made of an address taken
// apart by the system's own file.
#include "socket.h"

namespace svx::os {

std::string AddressHost(const SocketAddress& a, bool* ipv6) {
  AddressParts p = DecodeAddress(a);
  *ipv6 = p.version == 6;
  return NumericHost(p);
}

uint16_t AddressPort(const SocketAddress& a) { return DecodeAddress(a).port; }

std::string AddressText(const SocketAddress& a) {
  bool ipv6 = false;
  std::string host = AddressHost(a, &ipv6);
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(AddressPort(a));
}

bool IsMulticast(const SocketAddress& a) {
  AddressParts p = DecodeAddress(a);
  if (p.version == 4) return (p.bytes[0] >> 4) == 0xE;  // 224.0.0.0/4
  return p.version == 6 && p.bytes[0] == 0xFF;          // ff00::/8
}

}  // namespace svx::os
