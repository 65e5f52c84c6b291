/*
 * Turns a host and port into a connected, time-limited socket and carries bytes over it.
 * connect_tcp resolves the name, on a worker thread unless the host is an IP address, then tries
 * the addresses in turn until one accepts; both steps draw on one time budget. The resulting
 * socket goes into a TcpConnection, whose reads and writes call the system first and wait in
 * TimedSocket only when the socket is not ready.
 */
#include "node/net/tcp.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nss.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace xqt::net {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// "[::1]" -> "::1"; other hosts unchanged.
std::string_view without_brackets(std::string_view host) {
  // The size test comes first because front() and back() are undefined on an empty view.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// poll takes a negative timeout as "wait forever", so a budget already overrun must become 0.
// Values above the int range are capped.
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
    // Recomputed after each interrupting signal. With nothing left the timeout is 0, and poll
    // still looks once, so a connection completed by then is accepted.
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    int ready = ::poll(&entry, 1, poll_timeout(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::unexpected(SystemError::last().message());
    if (ready == 0) return std::unexpected(std::string("connection timed out"));
    break;
  }
  // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for connected, otherwise
  // the errno of the failure, such as ECONNREFUSED.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    return std::unexpected(SystemError::last().message());
  }
  if (error != 0) return std::unexpected(SystemError::from_errno(error).message());
  return socket;
}

using Resolved = std::expected<std::vector<Endpoint>, std::string>;

bool is_ip_address(std::string_view host) {
  // inet_pton needs a terminated string, which a view does not promise. The 16 bytes hold an IPv6
  // address, the larger of the two forms.
  std::string text(host);
  unsigned char address[16];
  return ::inet_pton(AF_INET, text.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, text.c_str(), address) == 1;
}

// What `resolve` answers for `host` if it answers before `end`; nothing otherwise. A host name
// is resolved on `lookups` (or a thread of its own, when that is null), since the system resolver
// takes no time limit: when `end` comes first, the lookup is left to finish alone and its answer
// goes unused. An IP address needs no lookup and is resolved here.
std::optional<Resolved> resolve_before(const Resolver& resolve, std::string_view host,
                                       std::uint16_t port, Clock::time_point end,
                                       WorkerThread* lookups) {
  if (is_ip_address(host)) return resolve(host, port);
  std::optional<WorkerThread> own;
  if (lookups == nullptr) {
    auto started = WorkerThread::start();
    if (!started) return resolve(host, port);  // no thread to be had: wait as long as it takes
    lookups = &own.emplace(std::move(*started));
  }
  // Read only once run_before says the job has run, which orders its write before the read.
  auto answer = std::make_shared<std::optional<Resolved>>();
  // Everything is captured by value because the job may still be running after this function has
  // returned: the name is copied out of the caller's view, and the shared pointer keeps the
  // answer's storage alive.
  const auto lookup = [answer, resolve, name = std::string(host), port] {
    *answer = resolve(name, port);
  };
  if (!lookups->run_before(lookup, end)) return std::nullopt;
  return std::move(*answer);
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

void resolve_through_hosts_file_and_dns() {
  // The C library's own sources, built into it: no module to load.
  ::__nss_configure_lookup("hosts", "files dns");
}

std::expected<std::vector<Endpoint>, std::string> system_resolve(std::string_view host,
                                                                 std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type, and each copy
  // would be tried as a separate address.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::string name(without_brackets(host));
  std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  int status = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    // For EAI_SYSTEM the real reason is in errno; the other codes have their own text.
    std::string text =
        status == EAI_SYSTEM ? SystemError::last().message() : ::gai_strerror(status);
    return std::unexpected("failed to lookup address information: " + text);
  }
  std::vector<Endpoint> endpoints;
  for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    Endpoint endpoint;
    // The address is copied because the list is freed before returning. sockaddr_storage is large
    // enough for any address family.
    std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
    endpoint.length = entry->ai_addrlen;
    endpoints.push_back(endpoint);
  }
  ::freeaddrinfo(found);
  return endpoints;
}

std::expected<TimedSocket, ConnectError> connect_tcp(std::string_view host, std::uint16_t port,
                                                     const TimeLimits& limits,
                                                     const Resolver& resolve, Clock::time_point end,
                                                     WorkerThread* lookups) {
  using Stage = ConnectError::Stage;
  const ConnectError budget_spent{Stage::BudgetSpent, "timed out reading response"};
  const auto start = Clock::now();
  // The sum is formed only when it does not pass `end`, so it cannot overflow, even with the
  // default `end` of time_point::max(). With a connect limit of 30 s and an exchange ending in 10
  // s, the budget is 10 s.
  const auto budget_end = end - start < limits.connect ? end : start + limits.connect;
  auto endpoints = resolve_before(resolve, without_brackets(host), port, budget_end, lookups);
  // Three layers are peeled off in order: no answer in time, an answer that is the resolver's
  // error, and a list that may be empty.
  if (!endpoints) return std::unexpected(budget_spent);
  if (!*endpoints) return std::unexpected(ConnectError{Stage::Resolve, endpoints->error()});
  if ((*endpoints)->empty()) return std::unexpected(ConnectError{Stage::NoAddress, {}});

  // The empty error is a placeholder. The list is not empty here, so the loop either returns or
  // overwrites it with an attempt's result.
  std::expected<UniqueFd, std::string> connected = std::unexpected(std::string());
  for (const Endpoint& endpoint : **endpoints) {
    // Rounded down, so less than a millisecond left counts as spent. Running out here reports the
    // budget, and the error of an earlier attempt is dropped.
    auto left = std::chrono::duration_cast<milliseconds>(budget_end - Clock::now());
    if (left.count() <= 0) return std::unexpected(budget_spent);
    // Halving keeps time for the addresses that follow. With 30 s left, attempts that use up their
    // shares get 15 s, 7.5 s, 3.75 s and so on; the last address gets half as well.
    connected = attempt(endpoint, (*endpoints)->size() > 1 ? left / 2 : left);
    if (connected) break;
  }
  if (!connected) return std::unexpected(ConnectError{Stage::Connect, connected.error()});
  if (auto set = set_no_delay(connected->get()); !set) {
    return std::unexpected(ConnectError{Stage::SocketOptions, set.error()});
  }
  // `end` has bounded the connecting only. The adopted socket starts without a deadline, so the
  // exchange's limit must be set on it through set_deadline.
  auto socket = TimedSocket::adopt(std::move(*connected), limits.io);  // already non-blocking
  if (!socket) return std::unexpected(ConnectError{Stage::SocketOptions, socket.error().message()});
  return std::move(*socket);
}

std::expected<std::size_t, SystemError> TcpConnection::read(std::span<std::byte> buffer) {
  for (;;) {
    ssize_t count = ::recv(socket_.fd(), buffer.data(), buffer.size(), 0);
    // 0 is passed on as success and means that the peer has closed. An empty buffer would give 0
    // too, so callers need to offer at least one byte.
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SystemError::last());
    // Each wait gets the full io limit again, so only the deadline stops a peer that keeps
    // trickling bytes. After the wait, recv runs again and reports any error the socket has met.
    if (auto ready = socket_.wait(POLLIN, "timed out reading response"); !ready) {
      return std::unexpected(ready.error());
    }
  }
}

std::expected<void, SystemError> TcpConnection::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; without it, SIGPIPE
    // would by default end the process.
    ssize_t count = ::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(SystemError::last());
      if (auto ready = socket_.wait(POLLOUT, "timed out writing request"); !ready) {
        return std::unexpected(ready.error());
      }
      continue;
    }
    // send may take only part: of 1000 bytes with 600 accepted, the last 400 go into the next
    // round. After a failure the caller cannot tell how much was sent.
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
  return {};
}

std::expected<bool, SystemError> TcpConnection::is_reusable() {
  std::byte probe;
  for (;;) {
    // MSG_PEEK leaves the byte in the queue, so the probe does not eat data that a later read
    // would return.
    ssize_t count = ::recv(socket_.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count >= 0) return false;  // closed, or bytes nobody asked for
    if (errno == EINTR) continue;
    // Nothing to read and no close is the one outcome that allows reuse.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    // These errors mean that the connection is gone, which answers the question, so they give
    // false instead of a failure.
    if (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE) return false;
    return std::unexpected(SystemError::last());
  }
}

}  // namespace xqt::net
