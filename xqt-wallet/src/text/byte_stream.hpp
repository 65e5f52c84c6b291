// A source of bytes that may fail: what the JSON stream reader reads from, and what the HTTP
// client hands out as a response body.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>

namespace xqt::text {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to buffer.size() bytes (at least one when buffer is not empty and the stream has
  // not ended). Returns the count, 0 at the end of the stream, or the failure's message.
  virtual std::expected<std::size_t, std::string> read(std::span<unsigned char> buffer) = 0;
};

}  // namespace xqt::text
