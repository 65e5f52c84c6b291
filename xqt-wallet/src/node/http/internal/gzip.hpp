// gzip decoding of a response body.
#pragma once

#include <cstddef>
#include <memory>

#include "text/byte_stream.hpp"

namespace xqt::http {

// `compressed` decoded as gzip, one member or several in a row. Failures: "invalid gzip
// header", "gzip header field too long" (a member's file name or comment of more than
// `max_field` bytes), "corrupt deflate stream", "corrupt gzip stream does not have a matching
// checksum", or the source's own failure.
std::unique_ptr<text::ByteStream> gzip_decoded(std::unique_ptr<text::ByteStream> compressed,
                                               std::size_t max_field);

}  // namespace xqt::http
