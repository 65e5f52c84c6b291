// The two byte sources of the reader: text already in memory, and a byte stream that may fail.
// Both hand out bytes one at a time (peek, eat, next) or a run at once (window, consume), and
// say where an error lies. Internal to the json module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_stream.hpp"

namespace xqt::json::detail {

inline constexpr int kEnd = -1;

struct Position {
  std::uint64_t line = 1;
  std::uint64_t column = 0;
};

// Moves `position` over `bytes`: a line feed starts a new line at column 0, any other byte adds
// one to the column.
void advance_position(Position& position, std::span<const unsigned char> bytes);

// Which position an error takes in the text source: the byte looked at but not consumed, or the
// last consumed byte. The stream source has one running position for both.
enum class At { next, last };

class TextSource {
 public:
  explicit TextSource(std::string_view text)
      : data_(reinterpret_cast<const unsigned char*>(text.data())), size_(text.size()) {}

  int peek() const { return index_ < size_ ? data_[index_] : kEnd; }
  void eat() { ++index_; }  // after peek() gave a byte
  int next() { return index_ < size_ ? data_[index_++] : kEnd; }
  // The unread bytes; empty at the end.
  std::span<const unsigned char> window() const { return {data_ + index_, size_ - index_}; }
  void consume(std::size_t count) { index_ += count; }

  Position position(At at) const;
  const std::optional<std::string>& failure() const { return no_failure_; }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t index_ = 0;
  static inline const std::optional<std::string> no_failure_;
};

class StreamSource {
 public:
  explicit StreamSource(text::ByteStream& stream) : stream_(stream), buffer_(kBufferSize) {}

  int peek() {
    if (pos_ == end_ && !refill()) return kEnd;
    looked_ = true;
    return buffer_[pos_];
  }
  void eat() {
    ++pos_;
    looked_ = false;
  }
  int next() {
    if (pos_ == end_ && !refill()) return kEnd;
    looked_ = false;
    return buffer_[pos_++];
  }
  std::span<const unsigned char> window() {
    if (pos_ == end_) refill();
    return {buffer_.data() + pos_, end_ - pos_};
  }
  void consume(std::size_t count) {
    pos_ += count;
    looked_ = false;
  }

  // Every byte pulled from the stream counts, including one only looked at.
  Position position(At) const;
  // The stream's error text once it has failed; the source then behaves as ended.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;
  bool refill();

  text::ByteStream& stream_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool looked_ = false;  // buffer_[pos_] was looked at, so it counts as pulled
  bool ended_ = false;
  Position before_buffer_;  // the position after every byte of earlier buffers
  std::optional<std::string> failure_;
};

}  // namespace xqt::json::detail
