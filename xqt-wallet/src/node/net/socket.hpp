// A connected socket whose every wait for the peer is bounded in time.
#pragma once

#include <chrono>
#include <expected>
#include <utility>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"

namespace xqt::net {

// A connected socket in non-blocking mode, with the limits on waiting for its peer: each wait
// lasts at most `each`, and no wait lasts past the deadline of the exchange under way, once one
// is set. Reads and writes on it try first and wait only when the socket is not ready.
class TimedSocket {
 public:
  using Clock = std::chrono::steady_clock;

  TimedSocket() = default;  // no socket

  // Takes a connected socket and switches it to non-blocking mode; fails with the system error.
  static std::expected<TimedSocket, SystemError> adopt(UniqueFd socket,
                                                       std::chrono::milliseconds each);

  int fd() const { return socket_.get(); }
  explicit operator bool() const { return static_cast<bool>(socket_); }

  void set_deadline(Clock::time_point deadline) { deadline_ = deadline; }

  // Waits until the socket is ready for `events` (POLLIN, POLLOUT) or has failed; fails with
  // `timed_out` as its message when the time allowed runs out first.
  std::expected<void, SystemError> wait(short events, const char* timed_out) const;

 private:
  TimedSocket(UniqueFd socket, std::chrono::milliseconds each)
      : socket_(std::move(socket)), each_(each) {}

  UniqueFd socket_;
  std::chrono::milliseconds each_{0};
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace xqt::net
