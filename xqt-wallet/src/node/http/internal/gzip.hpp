// gzip decoding of a response body.
#pragma once

#include <memory>

#include "text/byte_stream.hpp"

namespace xqt::http {

// `compressed` decoded as gzip, one member or several in a row. Failures: "invalid gzip
// header", "gzip header field too long", "corrupt deflate stream", "corrupt gzip stream does not
// have a matching checksum", or the source's own failure.
std::unique_ptr<text::ByteStream> gzip_decoded(std::unique_ptr<text::ByteStream> compressed);

}  // namespace xqt::http
