// A connection read through an 8192-byte buffer, as the response reader consumes it.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <span>

#include "node/net/connection.hpp"

namespace xqt::http {

class BufferedConnection {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit BufferedConnection(std::unique_ptr<net::Connection> connection)
      : connection_(std::move(connection)) {}

  // The buffered bytes, reading once from the connection when none are left; empty at the end of
  // the connection.
  std::expected<std::span<const std::byte>, SystemError> fill();
  // Drops the first `count` buffered bytes (at most what fill() returned).
  void consume(std::size_t count) { start_ += count; }
  // Copies up to `out.size()` bytes into `out`; 0 at the end of the connection.
  std::expected<std::size_t, SystemError> read(std::span<std::byte> out);

  bool has_buffered() const { return start_ < end_; }
  // The connection itself, giving up the buffer.
  std::unique_ptr<net::Connection> take_connection() { return std::move(connection_); }

 private:
  std::unique_ptr<net::Connection> connection_;
  std::array<std::byte, kBufferSize> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace xqt::http
