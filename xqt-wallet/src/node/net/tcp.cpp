#include "node/net/tcp.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <cstring>

namespace xqt::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "[::1]" -> "::1"; other hosts unchanged.
std::string_view without_brackets(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

int poll_timeout(milliseconds left) {
  if (left.count() <= 0) return 0;
  return left.count() > 0x7fffffff ? 0x7fffffff : static_cast<int>(left.count());
}

// One connection attempt within `allowed`: the connected (still non-blocking) socket, or the
// attempt's error message.
std::expected<UniqueFd, std::string> attempt(const Endpoint& endpoint, milliseconds allowed) {
  const auto deadline = Clock::now() + allowed;
  UniqueFd socket(::socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK,
                           IPPROTO_TCP));
  if (!socket) return std::unexpected(SystemError::last().message());
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&endpoint.address),
                endpoint.length) == 0) {
    return socket;
  }
  if (errno != EINPROGRESS) return std::unexpected(SystemError::last().message());
  for (;;) {
    pollfd entry{socket.get(), POLLOUT, 0};
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    int ready = ::poll(&entry, 1, poll_timeout(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(SystemError::last().message());
    if (ready == 0) return std::unexpected(std::string("connection timed out"));
    break;
  }
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return std::unexpected(SystemError::last().message());
  }
  if (error != 0) return std::unexpected(SystemError::from_errno(error).message());
  return socket;
}

// No-delay on: a request goes out whole at once.
std::expected<void, std::string> set_no_delay(int fd) {
  int on = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return std::unexpected(SystemError::last().message());
  }
  return {};
}

}  // namespace

std::expected<std::vector<Endpoint>, std::string> system_resolve(std::string_view host,
                                                                 std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::string name(without_brackets(host));
  std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  int status = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    std::string text =
        status == EAI_SYSTEM ? SystemError::last().message() : ::gai_strerror(status);
    return std::unexpected("failed to lookup address information: " + text);
  }
  std::vector<Endpoint> endpoints;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Endpoint endpoint;
    std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
    endpoint.length = entry->ai_addrlen;
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

std::expected<TimedSocket, ConnectError> connect_tcp(std::string_view host, std::uint16_t port,
                                                     const TimeLimits& limits,
                                                     const Resolver& resolve) {
  using Stage = ConnectError::Stage;
  const auto start = Clock::now();
  auto endpoints = resolve(without_brackets(host), port);
  if (!endpoints) return std::unexpected(ConnectError{Stage::Resolve, endpoints.error()});
  if (endpoints->empty()) return std::unexpected(ConnectError{Stage::NoAddress, {}});

  std::expected<UniqueFd, std::string> connected = std::unexpected(std::string());
  for (const Endpoint& endpoint : *endpoints) {
    auto left = limits.connect - std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    if (left.count() <= 0) {
      return std::unexpected(ConnectError{Stage::BudgetSpent, "timed out reading response"});
    }
    connected = attempt(endpoint, endpoints->size() > 1 ? left / 2 : left);
    if (connected) break;
  }
  if (!connected) return std::unexpected(ConnectError{Stage::Connect, connected.error()});
  if (auto set = set_no_delay(connected->get()); !set) {
    return std::unexpected(ConnectError{Stage::SocketOptions, set.error()});
  }
  auto socket = TimedSocket::adopt(std::move(*connected), limits.io);  // already non-blocking
  if (!socket) return std::unexpected(ConnectError{Stage::SocketOptions, socket.error().message()});
  return std::move(*socket);
}

std::expected<std::size_t, SystemError> TcpConnection::read(std::span<std::byte> buffer) {
  for (;;) {
    ssize_t count = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SystemError::last());
    if (auto ready = socket_.wait(POLLIN, "timed out reading response"); !ready) {
      return std::unexpected(ready.error());
    }
  }
}

std::expected<void, SystemError> TcpConnection::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SystemError::last());
      if (auto ready = socket_.wait(POLLOUT, "timed out writing request"); !ready) {
        return std::unexpected(ready.error());
      }
      continue;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

std::expected<bool, SystemError> TcpConnection::is_reusable() {
  std::byte probe;
  for (;;) {
    ssize_t count = ::recv(socket_.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count >= 0) return false;  // closed, or bytes nobody asked for
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE) return false;
    return std::unexpected(SystemError::last());
  }
}

}  // namespace xqt::net
