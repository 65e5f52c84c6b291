// How much of a reply the client takes: the size and count limits on what a server sends, as
// net::TimeLimits holds the time limits. The program keeps the defaults; tests and fuzz targets
// set them smaller, through the same parameters, to reach each limit at its edge.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xqt::http {

struct ReplyLimits {
  // Requests in one exchange, the first included: so 4 redirects are followed. The report of one
  // too many names this count ("reached max redirects (5)").
  int requests = 5;
  // A line of the response head (status line or header field), its LF included ("header field
  // longer than 102400 bytes").
  std::size_t head_line = 102400;
  // Header fields kept from one response ("more than 100 header fields in response").
  std::size_t header_count = 100;
  // The hex digits and white space of a chunk-size line before any ";" ("Error while decoding
  // chunks").
  std::size_t chunk_size_line = 64;
  // A gzip member header's file name or comment, its final zero byte left out ("gzip header
  // field too long").
  std::size_t gzip_field = 65535;
  // The bytes of a body that read_json_body takes, counted after chunked framing and gzip
  // decoding: 16 MiB keeps the value read and the memory it needs bounded ("response body larger
  // than 16 MiB").
  std::uint64_t json_body = std::uint64_t{16} << 20;
};

}  // namespace xqt::http
