// The body reader of a response: the framings of an HTTP/1.1 message body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "node/http/internal/buffered.hpp"
#include "node/http/response.hpp"
#include "text/byte_stream.hpp"

namespace xqt::http {

struct Framing {
  enum class Kind { Empty, Length, Chunked, ToEnd };
  Kind kind;
  std::uint64_t length = 0;  // for Length
};

// A reader of the body framed as `framing` from `connection`. When `hand_back` is set, the
// connection is given to it as soon as the body's end has been read (at once for an empty body),
// provided no unread bytes follow. A body that runs to the end of the connection never gives it
// back. A chunk-size line with more than `max_chunk_size_line` hex digits and white space
// before any ";" fails.
//
// Failures: "response body closed before all bytes were read" (known length), "Error while
// decoding chunks" (chunked), or the connection's read error.
std::unique_ptr<text::ByteStream> framed_body(std::unique_ptr<BufferedConnection> connection,
                                              Framing framing, HandBack hand_back,
                                              std::size_t max_chunk_size_line);

}  // namespace xqt::http
