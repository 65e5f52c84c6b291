// An address on 127.0.0.1, as a resolver returns it, for tests that stand in for the resolver.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "node/net/tcp.hpp"

namespace xqt::testing {

inline net::Endpoint loopback_endpoint(std::uint16_t port) {
  net::Endpoint endpoint;
  auto* in4 = reinterpret_cast<sockaddr_in*>(&endpoint.address);
  in4->sin_family = AF_INET;
  in4->sin_port = htons(port);
  in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  endpoint.length = sizeof *in4;
  return endpoint;
}

}  // namespace xqt::testing
