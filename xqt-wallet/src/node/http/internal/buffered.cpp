/*
 * Serves bytes from one window of the buffer, start_ to end_, that is refilled only once it is
 * empty, so a span from fill() holds until the next refill.
 */
#include "node/http/internal/buffered.hpp"

#include <algorithm>
#include <cstring>

namespace xqt::http {

std::expected<std::span<const std::byte>, SystemError> BufferedConnection::fill() {
  if (start_ == end_) {
    auto count = connection_->read(buffer_);
    if (!count) return std::unexpected(count.error());
    start_ = 0;
    end_ = *count;
  }
  return std::span<const std::byte>(buffer_).subspan(start_, end_ - start_);
}

std::expected<std::size_t, SystemError> BufferedConnection::read(std::span<std::byte> out) {
  // With nothing buffered, a request of 8192 bytes or more goes straight to the connection and
  // spares a copy.
  if (start_ == end_ && out.size() >= kBufferSize) return connection_->read(out);
  auto available = fill();
  if (!available) return std::unexpected(available.error());
  std::size_t count = std::min(out.size(), available->size());
  std::memcpy(out.data(), available->data(), count);
  consume(count);
  return count;
}

}  // namespace xqt::http
