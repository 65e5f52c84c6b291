/*
 * Puts a connected socket into non-blocking mode and bounds each wait for its peer by a per-wait
 * limit and the deadline of the exchange.
 */
#include "node/net/socket.hpp"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <expected>
#include <utility>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"

namespace xqt::net {

std::expected<TimedSocket, SystemError> TimedSocket::adopt(UniqueFd socket,
                                                           std::chrono::milliseconds each) {
  // The current flags are read first so that adding O_NONBLOCK keeps the others.
  int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return std::unexpected(SystemError::last());
  }
  return TimedSocket(std::move(socket), each);
}

std::expected<void, SystemError> TimedSocket::wait(short events, const char* timed_out) const {
  using std::chrono::milliseconds;
  // Fixed once, so signals that interrupt poll cannot stretch the wait.
  const auto end = std::min(Clock::now() + each_, deadline_);
  for (;;) {
    // Rounded up, so a fraction of a millisecond left is not taken for a timeout.
    auto left = std::chrono::ceil<milliseconds>(end - Clock::now());
    if (left.count() <= 0) return std::unexpected(SystemError::with_message(timed_out));
    pollfd entry{socket_.get(), events, 0};
    int ready =
        ::poll(&entry, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 0x7fffffff)));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return std::unexpected(SystemError::last());
  }
}

}  // namespace xqt::net
