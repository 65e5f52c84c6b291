// Sockets on the loopback interface for test servers and clients.
#pragma once

#include <cstdint>

namespace xqt::testing {

// A listening TCP socket on 127.0.0.1 (or ::1) on a free port, which is stored in `port`.
// Throws std::runtime_error on failure.
int loopback_listener(bool ipv6, std::uint16_t& port);

// A blocking TCP socket connected to 127.0.0.1 (or ::1) at `port`; -1 on failure.
int connect_loopback(std::uint16_t port, bool ipv6 = false);

}  // namespace xqt::testing
