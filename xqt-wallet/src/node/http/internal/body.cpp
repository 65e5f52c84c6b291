/*
 * Turns a buffered connection into a byte stream that yields exactly one response body, whether
 * its end is given by a length, by chunks or by the connection closing. A read returns a positive
 * count for data, 0 at the end of the body and an error text for a failure. When the body ends
 * cleanly and nothing unread follows it, the connection goes to the hand-back callback for reuse;
 * otherwise it is dropped. The connection pointer doubles as the end marker: once it is null,
 * further reads return 0.
 */
#include "node/http/internal/body.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace xqt::http {
namespace {

using Bytes = std::span<unsigned char>;
using ReadResult = std::expected<std::size_t, std::string>;

// One text for all malformed chunk framing, and for a connection that closes inside it; failed
// reads mostly keep their own message instead.
constexpr std::string_view kChunkError = "Error while decoding chunks";

// Only finish() hands the connection back, so a body that fails or is destroyed before its end
// never returns a half-read connection for reuse.
class FramedBody final : public text::ByteStream {
 public:
  FramedBody(std::unique_ptr<BufferedConnection> connection, Framing framing, HandBack hand_back,
             std::size_t max_chunk_size_line)
      : connection_(std::move(connection)),
        framing_(framing),
        remaining_(framing.length),
        hand_back_(std::move(hand_back)),
        max_chunk_size_line_(max_chunk_size_line) {
    // A body with no bytes is over before the first read, so the connection is handed back during
    // construction, even if the caller never reads.
    if (framing_.kind == Framing::Kind::Empty ||
        (framing_.kind == Framing::Kind::Length && remaining_ == 0)) {
      finish(true);
    }
  }

  ReadResult read(Bytes out) override {
    // An empty buffer must be caught here: it would make the connection read 0 bytes, which the
    // readers below take for the end of the connection.
    if (out.empty() || !connection_) return 0;
    switch (framing_.kind) {
      case Framing::Kind::Empty:
        return 0;
      case Framing::Kind::Length:
        return read_known_length(out);
      case Framing::Kind::Chunked:
        return read_chunked(out);
      case Framing::Kind::ToEnd:
        return read_raw(out);
    }
    return 0;
  }

 private:
  // Order for each chunk: SizeLine, Data, DataEnd, then SizeLine again. A size of 0 leads to
  // LastLineEnd, which ends the body.
  enum class ChunkState { SizeLine, Data, DataEnd, LastLineEnd };

  // The body has ended; the connection goes back when the response allows it and nothing unread
  // follows the body.
  void finish(bool reusable) {
    // Leftover buffered bytes would be taken for the start of the next response, so such a
    // connection is not reused. The connection has to be taken out before the reset, which
    // destroys its wrapper.
    if (reusable && hand_back_ && !connection_->has_buffered()) {
      hand_back_(connection_->take_connection());
    }
    connection_.reset();
  }

  ReadResult read_raw(Bytes out) {
    auto count = connection_->read(std::as_writable_bytes(out));
    if (!count) return std::unexpected(count.error().message());
    // Here the close is the normal end of the body, and a closed connection cannot be reused.
    if (*count == 0) finish(false);
    return *count;
  }

  ReadResult read_known_length(Bytes out) {
    if (remaining_ == 0) {
      finish(true);
      return 0;
    }
    // Capped at the rest of the body: with 4 bytes left and a 100-byte buffer, 4 are requested, so
    // bytes after the body are not delivered as part of it.
    auto count = connection_->read(
        std::as_writable_bytes(out.first(std::min<std::uint64_t>(out.size(), remaining_))));
    if (!count) return std::unexpected(count.error().message());
    if (*count == 0) return std::unexpected("response body closed before all bytes were read");
    remaining_ -= *count;
    // Finishes along with the last byte, so the connection is released without the caller having
    // to read once more to see 0.
    if (remaining_ == 0) finish(true);
    return *count;
  }

  // The next byte of the connection: -1 at its end.
  std::expected<int, SystemError> next_byte() {
    auto available = connection_->fill();
    if (!available) return std::unexpected(available.error());
    if (available->empty()) return -1;
    int byte = static_cast<int>(available->front());
    connection_->consume(1);
    return byte;
  }

  // CR LF, or the chunk error.
  std::expected<void, std::string> expect_line_end() {
    for (int wanted : {'\r', '\n'}) {
      auto byte = next_byte();
      if (!byte) return std::unexpected(byte.error().message());
      // The end of the connection arrives as -1, which matches neither character, so it is
      // reported as a chunk error too.
      if (*byte != wanted) return std::unexpected(std::string(kChunkError));
    }
    return {};
  }

  // Reads a chunk-size line: up to CR, then LF; an extension after ";" is ignored.
  std::expected<std::uint64_t, std::string> read_chunk_size() {
    std::string size_text;
    bool in_extension = false;
    for (;;) {
      auto byte = next_byte();
      if (!byte) return std::unexpected(byte.error().message());
      if (*byte < 0) return std::unexpected(std::string(kChunkError));
      if (*byte == '\r') break;
      if (*byte == ';') in_extension = true;
      if (in_extension) continue;
      // Checked before appending, so a line of exactly the maximum length passes. Extension bytes
      // are skipped above and count toward no limit here.
      if (size_text.size() == max_chunk_size_line_)
        return std::unexpected(std::string(kChunkError));
      size_text += static_cast<char>(*byte);
    }
    auto byte = next_byte();
    if (!byte) return std::unexpected(byte.error().message());
    if (*byte != '\n') return std::unexpected(std::string(kChunkError));

    auto space = [](char c) { return c == ' ' || c == '\t'; };
    std::string_view digits = size_text;
    while (!digits.empty() && space(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && space(digits.back())) digits.remove_suffix(1);
    // Sixteen hex digits fill 64 bits exactly, so the sum below cannot overflow. Leading zeros
    // count as digits.
    if (digits.empty() || digits.size() > 16) return std::unexpected(std::string(kChunkError));
    std::uint64_t size = 0;
    for (char c : digits) {
      int value = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (value < 0) return std::unexpected(std::string(kChunkError));
      // For "1a": 0 * 16 + 1 = 1, then 1 * 16 + 10 = 26 bytes.
      size = size * 16 + static_cast<std::uint64_t>(value);
    }
    return size;
  }

  // Loops through the framing states until there is data or the body ends, because returning 0
  // between chunks would look like the end of the body. The state persists across calls, so a
  // chunk larger than the buffer is delivered over several reads.
  ReadResult read_chunked(Bytes out) {
    for (;;) {
      switch (chunk_state_) {
        case ChunkState::SizeLine: {
          auto size = read_chunk_size();
          if (!size) return std::unexpected(size.error());
          remaining_ = *size;
          chunk_state_ = *size == 0 ? ChunkState::LastLineEnd : ChunkState::Data;
          break;
        }
        case ChunkState::Data: {
          auto count = connection_->read(
              std::as_writable_bytes(out.first(std::min<std::uint64_t>(out.size(), remaining_))));
          if (!count) return std::unexpected(count.error().message());
          if (*count == 0) return std::unexpected(std::string(kChunkError));
          remaining_ -= *count;
          if (remaining_ == 0) chunk_state_ = ChunkState::DataEnd;
          return *count;
        }
        case ChunkState::DataEnd: {
          if (auto end = expect_line_end(); !end) return std::unexpected(end.error());
          chunk_state_ = ChunkState::SizeLine;
          break;
        }
        case ChunkState::LastLineEnd: {
          // The end of the connection, or its reset or abort, is accepted instead of CR LF.
          auto byte = next_byte();
          if (!byte) {
            // The zero-size chunk has already arrived, so the data is complete and these two
            // errors lose nothing. Other errors, such as a timeout, are still reported.
            int code = byte.error().code();
            if (code != ECONNRESET && code != ECONNABORTED) {
              return std::unexpected(byte.error().message());
            }
            finish(false);
            return 0;
          }
          if (*byte < 0) {
            finish(false);
            return 0;
          }
          auto lf = next_byte();
          // Anything other than CR LF, including trailer fields, is a chunk error here.
          if (*byte != '\r' || !lf || *lf != '\n') return std::unexpected(std::string(kChunkError));
          finish(true);
          return 0;
        }
      }
    }
  }

  std::unique_ptr<BufferedConnection> connection_;  // null once the body has ended
  Framing framing_;
  // Bytes left in the whole body for Length, or in the current chunk for Chunked; ToEnd does not
  // use it.
  std::uint64_t remaining_;
  // May be empty, in which case the connection is closed rather than reused.
  HandBack hand_back_;
  std::size_t max_chunk_size_line_;  // hex digits and white space before any ";"
  ChunkState chunk_state_ = ChunkState::SizeLine;
};

}  // namespace

// For an empty body, hand_back runs before this returns, so whatever it uses must be ready by
// then.
std::unique_ptr<text::ByteStream> framed_body(std::unique_ptr<BufferedConnection> connection,
                                              Framing framing, HandBack hand_back,
                                              std::size_t max_chunk_size_line) {
  return std::make_unique<FramedBody>(std::move(connection), framing, std::move(hand_back),
                                      max_chunk_size_line);
}

}  // namespace xqt::http
