// Sockets on the loopback interface for test servers and clients.
#pragma once

#include <cstdint>

namespace xqt::testing {

// A listening TCP socket on 127.0.0.1 (or ::1) on a free port, which is stored in `port`.
// Throws std::runtime_error on failure.
int loopback_listener(bool ipv6, std::uint16_t& port);

// A blocking TCP socket connected to 127.0.0.1 (or ::1) at `port`; -1 on failure.
int connect_loopback(std::uint16_t port, bool ipv6 = false);

// A listener on 127.0.0.1 that never accepts and whose queue is full: a connection to its port
// is neither accepted nor refused, its SYNs go unanswered, and connecting waits until it gives
// up. Throws std::runtime_error on failure.
class UnansweringListener {
 public:
  UnansweringListener();
  ~UnansweringListener();
  UnansweringListener(const UnansweringListener&) = delete;
  UnansweringListener& operator=(const UnansweringListener&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;  // the one connection its queue holds
  std::uint16_t port_ = 0;
};

}  // namespace xqt::testing
