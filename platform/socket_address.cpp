// Socket addresses, the same on every system: resolving a host, and an address's texts and kind,
// on the address functions that BSD sockets and Winsock share.
#include <cstring>

#include "socket.h"
#include "socket_api.h"

namespace svx::os {

namespace {

// An address taken apart, in network byte order.
struct AddressParts {
  // Decides how many of the bytes count: 4 for IPv4, 16 for IPv6.
  int32_t version = 0;  // 4, 6, or 0: none
  uint8_t bytes[16] = {};
  // In host byte order, unlike bytes, so it can be printed and compared as it is.
  uint16_t port = 0;
};

// The family is read only when length is above 0; an empty address gives version 0 and port 0.
AddressParts DecodeAddress(const SocketAddress& a) {
  AddressParts p;
  const sockaddr* sa = reinterpret_cast<const sockaddr*>(a.storage);
  if (a.length > 0 && sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    p.version = 4;
    memcpy(p.bytes, &in->sin_addr, 4);
    p.port = ntohs(in->sin_port);
  } else if (a.length > 0 && sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    p.version = 6;
    memcpy(p.bytes, &in6->sin6_addr, 16);
    p.port = ntohs(in6->sin6_port);
  }
  return p;
}

}  // namespace

bool ResolveAddress(const std::string& host, uint16_t port, SocketAddress* out,
                    std::string* error) {
  // On Windows getaddrinfo works only after Winsock has been started.
  if (!SocketsStart(error)) return false;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  // The service is a number in text form, so no service name needs looking up.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (r != 0 || !found) {
    *error = "unknown host \"" + host + "\"" + ResolveFailureText(r);
    return false;
  }
  // Only the first address found is used. It is copied out because freeaddrinfo releases the whole
  // list.
  out->length = static_cast<int32_t>(found->ai_addrlen);
  memcpy(out->storage, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return true;
}

std::string AddressHost(const SocketAddress& a, bool* ipv6) {
  AddressParts p = DecodeAddress(a);
  *ipv6 = p.version == 6;
  // Long enough for either family; it stays empty when there is no address.
  char text[INET6_ADDRSTRLEN] = "";
  if (p.version) inet_ntop(p.version == 6 ? AF_INET6 : AF_INET, p.bytes, text, sizeof(text));
  return text;
}

uint16_t AddressPort(const SocketAddress& a) { return DecodeAddress(a).port; }

// The brackets keep the colons of an IPv6 address apart from the one before the port. An empty
// address gives ":0".
std::string AddressText(const SocketAddress& a) {
  bool ipv6 = false;
  std::string host = AddressHost(a, &ipv6);
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(AddressPort(a));
}

bool IsMulticast(const SocketAddress& a) {
  AddressParts p = DecodeAddress(a);
  // The top four bits decide: 239 is 0xEF and gives 0xE, a multicast address; 223 is 0xDF and
  // gives 0xD, which is not.
  if (p.version == 4) return (p.bytes[0] >> 4) == 0xE;  // 224.0.0.0/4
  return p.version == 6 && p.bytes[0] == 0xFF;          // ff00::/8
}

}  // namespace svx::os
