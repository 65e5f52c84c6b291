/*
 * Counts down the bytes still allowed and, at zero, tells an exact fit from an overrun by asking
 * the source for one byte more.
 */
#include "node/http/internal/capped_stream.hpp"

#include <algorithm>
#include <cstdint>

namespace xqt::http {

std::expected<std::size_t, std::string> CappedStream::read(std::span<unsigned char> buffer) {
  // An empty buffer must not reach the probe below, which takes a byte from the source.
  if (buffer.empty()) return 0;
  if (left_ == 0) {
    // Whether anything follows the allowed bytes.
    unsigned char probe;
    auto count = source_.read({&probe, 1});
    if (!count) return count;
    if (*count > 0) return std::unexpected(message_);
    return 0;
  }
  auto count = source_.read(buffer.first(std::min<std::uint64_t>(buffer.size(), left_)));
  if (count) left_ -= *count;
  return count;
}

}  // namespace xqt::http
