// UDP sockets on Winsock 2.
#include "socket_api.h"  // winsock2.h first: the headers after it need it

#include <mstcpip.h>

#include <cstdio>
#include <cstring>

#include "socket.h"

#ifndef SIO_UDP_CONNRESET
// Used only when mstcpip.h, included above, does not define the code itself.
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace svx::os {

namespace {

// Takes the error code before anything else, since later system calls may replace it. For the same
// reason the callers build their text before closesocket.
std::string WsaText(const char* what) {
  int code = WSAGetLastError();
  char text[256] = "";
  // No arguments are passed, so inserts such as %1 in a system message must be left alone. The
  // system ends its messages with a full stop and a line break, which the loop below strips so
  // that the number can follow on the same line.
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 static_cast<DWORD>(code), 0, text, sizeof(text), nullptr);
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.')) text[--n] = 0;
  char number[32];
  snprintf(number, sizeof(number), " (error %d)", code);
  // If the system has no message for the code, text is empty and "system error" takes its place;
  // the number is given in both cases.
  return std::string(what) + ": " + (n ? text : "system error") + number;
}

const sockaddr* Sa(const SocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.storage); }

// An empty text gives the any-address, which lets the system choose the interface; anything else
// must be a numeric IPv4 address.
bool InterfaceV4(const std::string& text, in_addr* out, std::string* error) {
  out->s_addr = htonl(INADDR_ANY);
  if (text.empty()) return true;
  if (inet_pton(AF_INET, text.c_str(), out) == 1) return true;
  *error = "the interface \"" + text + "\" is not an IPv4 address";
  return false;
}

// Takes only an index, not a name as on POSIX: "12" gives 12, while a name gives 0, the default
// interface.
unsigned InterfaceV6(const std::string& text) {
  return text.empty() ? 0 : static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

bool SocketsStart(std::string* error) {
  // -1 is not tried yet, 0 failed, 1 running. The outcome is kept, so after a failure each later
  // call reports the same error without trying again.
  static int started = -1;  // the tools start it from their main thread, before any other
  if (started < 0) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
  }
  if (started == 0) *error = "cannot start Winsock";
  return started == 1;
}

namespace {

// Both open functions get their socket here, so Winsock is started and the reset reports are
// turned off for each of them. On failure *error is already set and INVALID_SOCKET comes back.
SOCKET OpenUdp(int family, std::string* error) {
  if (!SocketsStart(error)) return INVALID_SOCKET;
  SOCKET fd = socket(family, SOCK_DGRAM, 0);
  if (fd == INVALID_SOCKET) {
    *error = WsaText("cannot make a socket");
    return fd;
  }
  // An ICMP "port unreachable" must not end the reads of a UDP socket.
  BOOL off = FALSE;
  DWORD returned = 0;
  // The result is not checked; where the option is not accepted, UdpReceive still treats
  // WSAECONNRESET as nothing received.
  WSAIoctl(fd, SIO_UDP_CONNRESET, &off, sizeof(off), nullptr, 0, &returned, nullptr, nullptr);
  return fd;
}

}  // namespace

std::string ResolveFailureText(int code) { return " (error " + std::to_string(code) + ")"; }

// The order matters: the sharing options must be set before bind, and the group is joined on the
// bound socket. *s is filled only after all of it has worked; each earlier exit closes the socket.
bool UdpOpenReceiver(const SocketAddress& local, const std::string& interface_address,
                     UdpSocket* s, std::string* error) {
  const int family = Sa(local)->sa_family;
  SOCKET fd = OpenUdp(family, error);
  if (fd == INVALID_SOCKET) return false;
  const bool multicast = IsMulticast(local);
  BOOL one = TRUE;
  if (multicast) {
    // Lets several receivers of one group on this machine bind the same port.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof(one));
  } else {
    // On Windows another socket could take over a port with SO_REUSEADDR; exclusive use keeps a
    // unicast port with this receiver.
    setsockopt(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one),
               sizeof(one));
  }
  int buffer = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
  // Windows binds a group's receiver to the any-address with the group's port.
  SocketAddress bound = local;
  if (multicast && family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(bound.storage)->sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (multicast) {
    reinterpret_cast<sockaddr_in6*>(bound.storage)->sin6_addr = in6addr_any;
  }
  if (bind(fd, Sa(bound), bound.length) != 0) {
    *error = WsaText(("cannot receive on " + AddressText(local)).c_str());
    closesocket(fd);
    return false;
  }
  if (multicast && family == AF_INET) {
    ip_mreq m;
    m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(Sa(local))->sin_addr;
    // A bad interface text has already set *error in InterfaceV4; only a failed join leaves it to
    // the Winsock text below.
    if (!InterfaceV4(interface_address, &m.imr_interface, error) ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m),
                   sizeof(m)) != 0) {
      if (error->empty()) *error = WsaText(("cannot join " + AddressText(local)).c_str());
      closesocket(fd);
      return false;
    }
  } else if (multicast) {
    ipv6_mreq m;
    m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(Sa(local))->sin6_addr;
    m.ipv6mr_interface = InterfaceV6(interface_address);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&m),
                   sizeof(m)) != 0) {
      *error = WsaText(("cannot join " + AddressText(local)).c_str());
      closesocket(fd);
      return false;
    }
  }
  s->handle = static_cast<intptr_t>(fd);
  s->family = family;
  return true;
}

// Sets the multicast options for unicast destinations too, where they do not affect the packets.
// The socket is not bound here; the system gives it a port at the first send.
bool UdpOpenSender(const SocketAddress& to, int32_t ttl, const std::string& interface_address,
                   UdpSocket* s, std::string* error) {
  const int family = Sa(to)->sa_family;
  SOCKET fd = OpenUdp(family, error);
  if (fd == INVALID_SOCKET) return false;
  bool ok = true;
  if (family == AF_INET) {
    // Winsock takes this option as a DWORD, where the POSIX file passes a single byte.
    DWORD t = static_cast<DWORD>(ttl);
    ok = setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&t),
                    sizeof(t)) == 0;
    if (ok && !interface_address.empty()) {
      in_addr a;
      ok = InterfaceV4(interface_address, &a, error) &&
           setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&a),
                      sizeof(a)) == 0;
    }
  } else {
    DWORD hops = static_cast<DWORD>(ttl);
    ok = setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, reinterpret_cast<const char*>(&hops),
                    sizeof(hops)) == 0;
    DWORD index = InterfaceV6(interface_address);
    // With index 0 the option is left alone and the system's default interface is used.
    if (ok && index != 0) {
      ok = setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, reinterpret_cast<const char*>(&index),
                      sizeof(index)) == 0;
    }
  }
  if (!ok) {
    if (error->empty()) *error = WsaText("cannot set the multicast options");
    closesocket(fd);
    return false;
  }
  s->handle = static_cast<intptr_t>(fd);
  s->family = family;
  return true;
}

bool UdpLocalAddress(const UdpSocket& s, SocketAddress* out) {
  // Winsock wants an int here, not a socklen_t. It holds the room on entry and the address length
  // on return.
  int len = static_cast<int>(sizeof(out->storage));
  if (getsockname(static_cast<SOCKET>(s.handle), reinterpret_cast<sockaddr*>(out->storage),
                  &len) != 0)
    return false;
  out->length = len;
  return true;
}

// Connecting only picks the route, and getsockname reads the local address that goes with it. The
// socket is made directly and not through OpenUdp, so Winsock must be running already, as it is
// once ResolveAddress has made the address.
bool UdpSourceFor(const SocketAddress& to, SocketAddress* local) {
  SOCKET fd = socket(Sa(to)->sa_family, SOCK_DGRAM, 0);
  if (fd == INVALID_SOCKET) return false;
  int len = sizeof(local->storage);
  bool ok = connect(fd, Sa(to), static_cast<int>(to.length)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(local->storage), &len) == 0;
  local->length = ok ? static_cast<int32_t>(len) : 0;
  closesocket(fd);
  return ok;
}

bool UdpSend(const UdpSocket& s, const SocketAddress& to, const void* data, size_t size,
             std::string* error) {
  int r = sendto(static_cast<SOCKET>(s.handle), static_cast<const char*>(data),
                 static_cast<int>(size), 0, Sa(to), to.length);
  if (r == static_cast<int>(size)) return true;
  int code = WSAGetLastError();
  // These do not stop a sender: an earlier packet found no listener, or there is no room at the
  // moment. The packet counts as sent and the caller goes on with the next.
  if (r < 0 && (code == WSAECONNRESET || code == WSAEWOULDBLOCK || code == WSAENOBUFS)) return true;
  *error = WsaText(("cannot send to " + AddressText(to)).c_str());
  return false;
}

int32_t UdpReceive(const UdpSocket& s, void* data, size_t capacity, int32_t timeout_ms,
                   SocketAddress* from, bool* truncated, std::string* error) {
  SOCKET fd = static_cast<SOCKET>(s.handle);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv;
  // select wants seconds and microseconds: 1500 ms become 1 s and 500000 us.
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  // Winsock ignores the first argument, which on POSIX would be the highest descriptor plus one.
  int r = select(0, &set, nullptr, nullptr, &tv);
  if (r == 0) return -1;
  if (r < 0) {
    *error = WsaText("cannot wait for packets");
    return -2;
  }
  int len = static_cast<int>(sizeof(from->storage));
  int n = recvfrom(fd, static_cast<char*>(data), static_cast<int>(capacity), 0,
                   reinterpret_cast<sockaddr*>(from->storage), &len);
  *truncated = false;
  if (n < 0) {
    int code = WSAGetLastError();
    // Winsock reports a datagram that does not fit as an error, though the buffer has been filled
    // with its first part. It is turned into a normal result: 2000 bytes into a capacity of 1500
    // return 1500 with *truncated set.
    if (code == WSAEMSGSIZE) {
      from->length = len;
      *truncated = true;
      return static_cast<int32_t>(capacity);
    }
    // Nothing usable arrived but the socket still works, so this looks like a time-out to the
    // caller, who can wait again.
    if (code == WSAECONNRESET || code == WSAEWOULDBLOCK || code == WSAEINTR) return -1;
    *error = WsaText("cannot receive");
    return -2;
  }
  from->length = len;
  return n;
}

void UdpClose(UdpSocket* s) {
  if (s->handle >= 0) closesocket(static_cast<SOCKET>(s->handle));
  // The -1 makes a second close do nothing, so a handle value that the system has given out again
  // is not closed by mistake.
  s->handle = -1;
}

}  // namespace svx::os
