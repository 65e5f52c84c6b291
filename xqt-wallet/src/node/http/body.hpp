// Body readers: the framings of an HTTP/1.1 message body, gzip decoding on top of one, and a cap
// on how many bytes are taken from one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "node/http/buffered.hpp"
#include "node/http/response.hpp"
#include "text/byte_stream.hpp"

namespace xqt::node {

struct Framing {
  enum class Kind { Empty, Length, Chunked, ToEnd };
  Kind kind;
  std::uint64_t length = 0;  // for Length
};

// A reader of the body framed as `framing` from `connection`. When `hand_back` is set, the
// connection is given to it as soon as the body's end has been read (at once for an empty body),
// provided no unread bytes follow. A body that runs to the end of the connection never gives it
// back.
//
// Failures: "response body closed before all bytes were read" (known length), "Error while
// decoding chunks" (chunked), or the connection's read error.
std::unique_ptr<text::ByteStream> framed_body(std::unique_ptr<BufferedConnection> connection,
                                              Framing framing, HandBack hand_back);

// `compressed` decoded as gzip, one member or several in a row. Failures: "invalid gzip
// header", "gzip header field too long", "corrupt deflate stream", "corrupt gzip stream does not
// have a matching checksum", or the source's own failure.
std::unique_ptr<text::ByteStream> gzip_decoded(std::unique_ptr<text::ByteStream> compressed);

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

}  // namespace xqt::node
