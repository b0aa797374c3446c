// UDP sockets on BSD sockets.
#include <errno.h>
#include <net/if.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "socket.h"
#include "socket_api.h"

namespace svx::os {

namespace {

// Reads errno, so it must run before close or another system call can change it; the failure paths
// below therefore make the text first and close afterwards.
std::string ErrnoText(const char* what) {
  return std::string(what) + ": " + strerror(errno);
}

const sockaddr* Sa(const SocketAddress& a) { return reinterpret_cast<const sockaddr*>(a.storage); }

// A bare interface address ("192.168.1.2") for IPv4, a name or index ("eth0", "2") for IPv6.
bool InterfaceV4(const std::string& text, in_addr* out, std::string* error) {
  // The any-address leaves the choice of interface to the system, and is the result for an empty
  // text.
  out->s_addr = htonl(INADDR_ANY);
  if (text.empty()) return true;
  if (inet_pton(AF_INET, text.c_str(), out) == 1) return true;
  *error = "the interface \"" + text + "\" is not an IPv4 address";
  return false;
}

// Returns an interface index, where 0 means the system's default. A name is tried first, then a
// number: "2" gives 2 unless an interface has that name. Text that is neither also ends as 0.
unsigned InterfaceV6(const std::string& text) {
  if (text.empty()) return 0;
  unsigned index = if_nametoindex(text.c_str());
  return index != 0 ? index : static_cast<unsigned>(strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

bool SocketsStart(std::string*) { return true; }

// The code is getaddrinfo's own return value, which has its own texts and is not an errno number.
std::string ResolveFailureText(int code) { return std::string(": ") + gai_strerror(code); }

// Makes the socket, sets its options, binds it and then joins the group. *s is written only at the
// end, so a failure leaves it as it was, with the descriptor closed here.
bool UdpOpenReceiver(const SocketAddress& local, const std::string& interface_address,
                     UdpSocket* s, std::string* error) {
  const int family = Sa(local)->sa_family;
  int fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0) {
    *error = ErrnoText("cannot make a socket");
    return false;
  }
  const bool multicast = IsMulticast(local);
  // Several receivers of one group on one machine share its port; a unicast port stays one's own.
  int one = 1;
  // Has to come before bind, which is where the port is checked for other users.
  if (multicast) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  int buffer = 1 << 20;  // a second of 48 kHz stereo L24 and more, for a receiver held up briefly
  // The result is not checked: the system may grant less, and the socket still works with a
  // smaller buffer. Stereo L24 at 48 kHz is 48000 * 2 * 3 = 288000 bytes a second, so 1048576
  // bytes hold about 3.6 seconds of samples.
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  if (bind(fd, Sa(local), static_cast<socklen_t>(local.length)) != 0) {
    *error = ErrnoText(("cannot receive on " + AddressText(local)).c_str());
    close(fd);
    return false;
  }
  if (multicast && family == AF_INET) {
    ip_mreq m;
    m.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(Sa(local))->sin_addr;
    // Either step can fail, and InterfaceV4 writes its own message, so the errno text below is
    // used only when *error is still empty.
    if (!InterfaceV4(interface_address, &m.imr_interface, error) ||
        setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) != 0) {
      if (error->empty()) *error = ErrnoText(("cannot join " + AddressText(local)).c_str());
      close(fd);
      return false;
    }
  } else if (multicast) {
    ipv6_mreq m;
    m.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(Sa(local))->sin6_addr;
    // IPv6 names the interface by its index, where IPv4 uses one of its addresses.
    m.ipv6mr_interface = InterfaceV6(interface_address);
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m, sizeof(m)) != 0) {
      *error = ErrnoText(("cannot join " + AddressText(local)).c_str());
      close(fd);
      return false;
    }
  }
  s->handle = fd;
  s->family = family;
  return true;
}

// The address only gives the family here; UdpSend passes the destination with each packet. There
// is no bind, so the system picks the port when the first packet goes out.
bool UdpOpenSender(const SocketAddress& to, int32_t ttl, const std::string& interface_address,
                   UdpSocket* s, std::string* error) {
  const int family = Sa(to)->sa_family;
  int fd = socket(family, SOCK_DGRAM, 0);
  if (fd < 0) {
    *error = ErrnoText("cannot make a socket");
    return false;
  }
  bool ok = true;
  if (family == AF_INET) {
    // The IPv4 option takes a single byte, so ttl is expected in 0 to 255; the IPv6 one below
    // takes an int.
    unsigned char t = static_cast<unsigned char>(ttl);
    ok = setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &t, sizeof(t)) == 0;
    if (ok && !interface_address.empty()) {
      in_addr a;
      ok = InterfaceV4(interface_address, &a, error) &&
           setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof(a)) == 0;
    }
  } else {
    int hops = ttl;
    ok = setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof(hops)) == 0;
    unsigned index = InterfaceV6(interface_address);
    // Index 0 means no interface was chosen, and the system's default stays in force.
    if (ok && index != 0) ok = setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index)) == 0;
  }
  if (!ok) {
    if (error->empty()) *error = ErrnoText("cannot set the multicast options");
    close(fd);
    return false;
  }
  s->handle = fd;
  s->family = family;
  return true;
}

bool UdpLocalAddress(const UdpSocket& s, SocketAddress* out) {
  // Goes in as the room in storage and comes back as the length of the address written.
  socklen_t len = sizeof(out->storage);
  if (getsockname(static_cast<int>(s.handle), reinterpret_cast<sockaddr*>(out->storage), &len) != 0)
    return false;
  out->length = static_cast<int32_t>(len);
  return true;
}

// Connecting a UDP socket sends nothing: it only makes the system choose a route and with it a
// local address, which getsockname then reads. The port belongs to this temporary socket and means
// nothing after the close.
bool UdpSourceFor(const SocketAddress& to, SocketAddress* local) {
  int fd = socket(Sa(to)->sa_family, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  socklen_t len = sizeof(local->storage);
  bool ok = connect(fd, Sa(to), static_cast<socklen_t>(to.length)) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(local->storage), &len) == 0;
  // Length 0 marks the address as none, so a failed query leaves no half-filled result.
  local->length = ok ? static_cast<int32_t>(len) : 0;
  close(fd);
  return ok;
}

bool UdpSend(const UdpSocket& s, const SocketAddress& to, const void* data, size_t size,
             std::string* error) {
  ssize_t r = sendto(static_cast<int>(s.handle), data, size, 0, Sa(to),
                     static_cast<socklen_t>(to.length));
  // A datagram goes out whole or not at all, so success means the full size.
  if (r == static_cast<ssize_t>(size)) return true;
  // A receiver not (yet) listening on loopback answers with "connection refused": not an error of
  // the sender's, the next packet goes out as usual.
  if (r < 0 && (errno == ECONNREFUSED || errno == EAGAIN || errno == ENOBUFS)) return true;
  *error = ErrnoText(("cannot send to " + AddressText(to)).c_str());
  return false;
}

int32_t UdpReceive(const UdpSocket& s, void* data, size_t capacity, int32_t timeout_ms,
                   SocketAddress* from, bool* truncated, std::string* error) {
  pollfd p = {static_cast<int>(s.handle), POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  // A signal that interrupts the wait counts as a time-out, so -1 can come back before timeout_ms
  // has passed.
  if (r == 0 || (r < 0 && errno == EINTR)) return -1;
  if (r < 0) {
    *error = ErrnoText("cannot wait for packets");
    return -2;
  }
  socklen_t len = sizeof(from->storage);
  // With MSG_TRUNC, Linux returns the datagram's full length even when it did not fit: for 2000
  // bytes and a capacity of 1500, n is 2000, *truncated becomes true and the function returns
  // 1500.
  ssize_t n = recvfrom(static_cast<int>(s.handle), data, capacity, MSG_TRUNC,
                       reinterpret_cast<sockaddr*>(from->storage), &len);
  if (n < 0) {
    // None of these ends the reception: the call was interrupted, nothing was there after all, or
    // an earlier packet was refused. The caller may simply wait again.
    if (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED) return -1;
    *error = ErrnoText("cannot receive");
    return -2;
  }
  from->length = static_cast<int32_t>(len);
  *truncated = static_cast<size_t>(n) > capacity;
  return static_cast<int32_t>(*truncated ? capacity : static_cast<size_t>(n));
}

void UdpClose(UdpSocket* s) {
  if (s->handle >= 0) close(static_cast<int>(s->handle));
  // Marks the socket as none, so closing it twice does no harm; a descriptor number may meanwhile
  // belong to another file.
  s->handle = -1;
}

}  // namespace svx::os
