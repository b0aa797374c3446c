// UDP sockets for the network sender and receiver: IPv4 and IPv6, unicast and multicast. Each
// system implements the sockets in its own file (socket_posix.cpp: BSD sockets, socket_win32.cpp:
// Winsock); the addresses are made once, in socket_address.cpp. Failures come back as false with
// the system's text in *error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace svx::os {

// An address with its port, in the system's own form (large enough for IPv6).
struct SocketAddress {
  uint8_t storage[128] = {};
  int32_t length = 0;  // 0: none
};

struct UdpSocket {
  intptr_t handle = -1;  // -1: none
  int32_t family = 0;    // AF_INET or AF_INET6 of the socket
};

// Starts the system's socket service once per process (Winsock); true where there is nothing to do.
bool SocketsStart(std::string* error);

// What follows getaddrinfo's failure to resolve a host, in the system's words: ": text" or
// " (error N)".
std::string ResolveFailureText(int code);

// "HOST:PORT", "[V6]:PORT" or a name to resolve; port 0 allowed (bind to any free port).
bool ResolveAddress(const std::string& host, uint16_t port, SocketAddress* out, std::string* error);
// Numeric text "1.2.3.4:5" / "[::1]:5" of an address.
std::string AddressText(const SocketAddress& a);
uint16_t AddressPort(const SocketAddress& a);
bool IsMulticast(const SocketAddress& a);
// The address without its port, as SDP writes it ("1.2.3.4" or "::1"); IP4 or IP6 in *family.
std::string AddressHost(const SocketAddress& a, bool* ipv6);

// A socket of the address's family. Receiving: bound to `local` (a multicast group is joined on
// `interface_address`, or the default interface when empty); sending: bound to any port.
bool UdpOpenReceiver(const SocketAddress& local, const std::string& interface_address,
                     UdpSocket* s, std::string* error);
bool UdpOpenSender(const SocketAddress& to, int32_t ttl, const std::string& interface_address,
                   UdpSocket* s, std::string* error);
// The address the socket is bound to (its port after a bind to port 0).
bool UdpLocalAddress(const UdpSocket& s, SocketAddress* out);
// The local address the system would send from to reach `to` (no packet goes out).
bool UdpSourceFor(const SocketAddress& to, SocketAddress* local);
bool UdpSend(const UdpSocket& s, const SocketAddress& to, const void* data, size_t size,
             std::string* error);
// Waits up to timeout_ms for a datagram: its size (>= 0), 0 bytes also for an empty datagram,
// -1 after the time-out, -2 on an error (text in *error). A datagram larger than `capacity` is
// cut to it and reported with *truncated.
int32_t UdpReceive(const UdpSocket& s, void* data, size_t capacity, int32_t timeout_ms,
                   SocketAddress* from, bool* truncated, std::string* error);
void UdpClose(UdpSocket* s);

}  // namespace svx::os
