// TCP connections to a node: name resolution, connecting within a time budget, and a Connection
// whose every read and write is bounded in time.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/worker_thread.hpp"
#include "node/net/connection.hpp"
#include "node/net/socket.hpp"

namespace xqt::net {

// How long the client waits. `connect` is the budget for establishing one connection, name
// resolution included, shared by all addresses tried; `io` bounds each wait for the peer once
// connected, so that a silent peer cannot hang the program; `exchange` bounds the whole
// exchange, from its start to the last byte of the final body, connections opened for redirects
// included, so that a peer trickling bytes cannot hang it either.
struct TimeLimits {
  std::chrono::milliseconds connect{30'000};
  std::chrono::milliseconds io{30'000};
  std::chrono::milliseconds exchange{60'000};
};

// One address to try, as the resolver returns it.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// Resolves a host name (IPv6 literals without brackets) and port into addresses, in the order to
// try them, or fails with the resolver's message.
using Resolver = std::function<std::expected<std::vector<Endpoint>, std::string>(
    std::string_view host, std::uint16_t port)>;

// From now on the system resolver reads the hosts file and asks DNS servers, nothing else: it
// loads no name service module and asks no local service over a socket (nscd, systemd-resolved's
// own interface; its DNS stub on 127.0.0.53 still answers). Call it before the first lookup.
void resolve_through_hosts_file_and_dns();

// The system resolver (getaddrinfo). A failure reads "failed to lookup address information: "
// and the resolver library's text.
std::expected<std::vector<Endpoint>, std::string> system_resolve(std::string_view host,
                                                                 std::uint16_t port);

// Why no connection could be made.
struct ConnectError {
  enum class Stage {
    Resolve,        // the resolver failed; `text` is its message
    NoAddress,      // the resolver returned no address
    BudgetSpent,    // no time left after resolving or before an attempt; `text` is "timed out
                    // reading response"
    Connect,        // every attempt failed; `text` is the last attempt's error
    SocketOptions,  // no-delay or the time limits could not be set; `text` is the system error
  };
  Stage stage;
  std::string text;
};

// Resolves `host` (a URL host: IPv6 literals in brackets) and connects to the first address that
// accepts within the connect budget: the smaller of `limits.connect` and the time left until
// `end` (the end of the exchange under way). An attempt may use all the time left when there is
// one address, half of it when there are several. Resolution is bounded by the budget too: a
// resolver still busy when the budget runs out is left to finish on its own thread, its answer
// unused, and connecting fails as when the budget is spent before an attempt. The socket returned
// has TCP no-delay on and waits at most `limits.io` each time. A name is looked up on `lookups`,
// or, when that is null, on a thread started for the lookup.
std::expected<TimedSocket, ConnectError> connect_tcp(
    std::string_view host, std::uint16_t port, const TimeLimits& limits,
    const Resolver& resolve = system_resolve,
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max(),
    WorkerThread* lookups = nullptr);

// A plain TCP connection over a socket made by connect_tcp. A read or write that waits longer
// than the socket allows fails with "timed out reading response" or "timed out writing request".
class TcpConnection final : public Connection {
 public:
  explicit TcpConnection(TimedSocket socket) : socket_(std::move(socket)) {}

  std::expected<std::size_t, SystemError> read(std::span<std::byte> buffer) override;
  std::expected<void, SystemError> write_all(std::span<const std::byte> bytes) override;
  std::expected<bool, SystemError> is_reusable() override;
  void set_deadline(TimedSocket::Clock::time_point deadline) override {
    socket_.set_deadline(deadline);
  }

 private:
  TimedSocket socket_;
};

}  // namespace xqt::net
