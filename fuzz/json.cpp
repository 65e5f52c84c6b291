// The JSON reader over its two sources. The input's first byte picks how the stream is cut into
// pieces and whether it fails at its end; the rest is the document. Both sources must agree:
// the same value, or the same reason (or, from the stream, its own failure).
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "check.hpp"
#include "json/reader.hpp"
#include "text/byte_stream.hpp"

namespace {

// Hands out the text in pieces of pseudo-random size (1 to 64 bytes), then ends or fails.
class PiecesStream : public xqt::text::ByteStream {
 public:
  PiecesStream(std::string_view text, std::uint32_t seed, bool fails)
      : text_(text), state_(seed | 1u), fails_(fails) {}

  std::expected<std::size_t, std::string> read(std::span<unsigned char> buffer) override {
    if (text_.empty()) {
      if (fails_) return std::unexpected(std::string(kFailure));
      return 0;
    }
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    std::size_t piece = 1 + state_ % 64;
    std::size_t n = std::min({buffer.size(), piece, text_.size()});
    std::memcpy(buffer.data(), text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

  static constexpr std::string_view kFailure = "connection reset by the fuzzer";

 private:
  std::string_view text_;
  std::uint32_t state_;
  bool fails_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  if (size == 0) return 0;
  std::uint8_t control = data[0];
  std::string_view text = xqt::fuzz::as_text(data + 1, size - 1);
  bool fails = (control & 0x80) != 0;

  auto from_text = xqt::json::read_json_text(text);
  PiecesStream stream(text, control, fails);
  auto from_stream = xqt::json::read_json_stream(stream);

  if (from_text) {
    if (fails) {
      check(!from_stream && from_stream.error().reason() == PiecesStream::kFailure,
            "a document followed by a stream failure gives the failure");
    } else {
      check(from_stream.has_value(), "the stream accepts what the text accepts");
      check(*from_stream == *from_text, "both sources give the same value");
    }
  } else {
    check(!from_stream.has_value(), "the stream refuses what the text refuses");
    const std::string& reason = from_stream.error().reason();
    check(reason == from_text.error().reason() || (fails && reason == PiecesStream::kFailure),
          "both sources give the same reason");
  }
  return 0;
}
