/*
 * Plays an HTTP server one step at a time: the constructor listens, take_request() accepts a
 * connection and reads until the blank line that ends the head, and answer() writes on that same
 * connection, so it comes after a take_request() that returned true.
 */
#include "held_node.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "loopback.hpp"

namespace xqt::testing {

HeldNode::HeldNode() { listener_ = loopback_listener(false, port_); }

HeldNode::~HeldNode() {
  if (connection_ >= 0) ::close(connection_);
  ::close(listener_);
}

std::string HeldNode::base(std::string_view userinfo) const {
  return "http://" + std::string(userinfo) + "127.0.0.1:" + std::to_string(port_);
}

bool HeldNode::take_request() {
  pollfd ready{listener_, POLLIN, 0};
  if (::poll(&ready, 1, 30000) != 1) return false;
  if (connection_ >= 0) ::close(connection_);  // the previous request's
  connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  std::string& head = head_;
  head.clear();
  // The head may come in several reads, so the blank line is looked for in everything read so far;
  // body bytes that arrive with it stay in head_.
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd in{connection_, POLLIN, 0};
    char buffer[1024];
    if (::poll(&in, 1, 30000) != 1) return false;
    const ssize_t got = ::read(connection_, buffer, sizeof buffer);
    if (got <= 0) return false;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool HeldNode::answer(std::string_view reply) {
  return ::write(connection_, reply.data(), reply.size()) == static_cast<ssize_t>(reply.size());
}

}  // namespace xqt::testing
