/*
 * Opens TCP sockets on the loopback interface for both IP versions, with one address builder
 * behind listening and connecting. A listener binds to port 0 and reads back the number that the
 * kernel chose. UnansweringListener uses both sides: it occupies its own listener's queue with one
 * connection and keeps both descriptors open for as long as it lives.
 */
#include "loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace xqt::testing {
namespace {

// Fills `address` and returns the length of the family's own structure, which bind and connect
// take instead of the size of the whole storage.
socklen_t loopback_address(bool ipv6, std::uint16_t port, sockaddr_storage& address) {
  address = {};
  if (ipv6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(port);
    return sizeof *in6;
  }
  auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
  in4->sin_family = AF_INET;
  in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  in4->sin_port = htons(port);
  return sizeof *in4;
}

int listen_on_loopback(bool ipv6, std::uint16_t& port, int backlog) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address;
  socklen_t length = loopback_address(ipv6, 0, address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd, backlog) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  // getsockname has replaced the 0 in `address` with the port really bound, in network byte order.
  port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                    : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  return fd;
}

}  // namespace

int loopback_listener(bool ipv6, std::uint16_t& port) { return listen_on_loopback(ipv6, port, 16); }

int connect_loopback(std::uint16_t port, bool ipv6) {
  int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_storage address;
  socklen_t length = loopback_address(ipv6, port, address);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return -1;
  }
  // A failed socket() ends here too, with its -1 as the result.
  return fd;
}

// A backlog of 0 holds one connection.
UnansweringListener::UnansweringListener() {
  listener_ = listen_on_loopback(false, port_, 0);
  filler_ = connect_loopback(port_);
  // A constructor that throws gets no destructor call, so the listener is closed by hand.
  if (filler_ < 0) {
    ::close(listener_);
    throw std::runtime_error("cannot fill the queue of a loopback listener");
  }
}

UnansweringListener::~UnansweringListener() {
  ::close(filler_);
  ::close(listener_);
}

}  // namespace xqt::testing
