/*
 * Works out line and column on demand by scanning bytes already handed out, so reading a byte
 * updates no line count. The stream source keeps a running position for spent buffers and scans
 * just the current one.
 */
#include "json/internal/source.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace xqt::json::detail {

void advance_position(Position& position, std::span<const unsigned char> bytes) {
  const void* last = ::memrchr(bytes.data(), '\n', bytes.size());
  if (last == nullptr) {
    position.column += bytes.size();
    return;
  }
  // For "ab\ncd" the last line feed is at 2, so line_start is 3, one line is added and the column
  // becomes 5 - 3 = 2.
  auto line_start =
      static_cast<std::size_t>(static_cast<const unsigned char*>(last) - bytes.data()) + 1;
  position.line += static_cast<std::uint64_t>(
      std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(line_start), '\n'));
  position.column = bytes.size() - line_start;
}

Position TextSource::position(At at) const {
  // At the end there is no next byte to count, so the index stops at size_.
  std::size_t index = at == At::next ? std::min(index_ + 1, size_) : index_;
  Position position;
  advance_position(position, {data_, index});
  return position;
}

Position StreamSource::position(At) const {
  Position position = before_buffer_;
  advance_position(position, {buffer_.data(), pos_ + (looked_ ? 1 : 0)});
  return position;
}

bool StreamSource::refill() {
  if (ended_) return false;
  // Callers refill once pos_ reaches end_, so the whole buffer is consumed; it must be counted
  // before read overwrites it.
  advance_position(before_buffer_, {buffer_.data(), end_});
  pos_ = end_ = 0;
  looked_ = false;
  auto count = stream_.read(buffer_);
  if (!count) {
    failure_ = std::move(count.error());
    ended_ = true;
    return false;
  }
  if (*count == 0) {
    ended_ = true;
    return false;
  }
  end_ = std::min(*count, buffer_.size());
  return true;
}

}  // namespace xqt::json::detail
