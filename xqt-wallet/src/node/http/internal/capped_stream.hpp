// A cap on how many bytes are taken from a byte stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>

#include "text/byte_stream.hpp"

namespace xqt::http {

// Passes on the bytes of `source` up to `limit` of them. Once they are spent, a source that still
// has a byte to give fails the read with `message`; one that has ended ends here too.
class CappedStream final : public text::ByteStream {
 public:
  CappedStream(text::ByteStream& source, std::uint64_t limit, std::string message)
      : source_(source), left_(limit), message_(std::move(message)) {}

  std::expected<std::size_t, std::string> read(std::span<unsigned char> buffer) override;

 private:
  text::ByteStream& source_;
  std::uint64_t left_;
  std::string message_;
};

}  // namespace xqt::http
