// The body chain of a reply as balance reads it: read_response, the body's framing, gzip
// decoding, the cap on the decoded bytes and the JSON reader (read_json_body), under reply limits
// the target sets small. The harness builds the reply around the input's document: the first
// byte picks the cap (three bits), the coding (two: none, one gzip member, the document split over
// two members, or the document sent as it is under "Content-Encoding: gzip") and the framing (two:
// Content-Length, chunked, to the end of the connection, HTTP/1.0); the second byte the length of
// a gzip member's file name (four bits) and how many zeros pad each chunk-size line (four bits).
// The gzip members are made here, with right checksums, so the decoder's data path is reached.
//
// Properties, from the document alone: a name longer than the gzip field limit or a chunk-size
// line longer than its limit fails with that limit's message; else a document within the cap reads
// as the text reader reads it (the same value, or the same reason: a stream counts positions by
// the bytes it looked at); a longer one fails, and with the cap's message when the document
// itself is JSON.
#include "node/http/json_body.hpp"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "check.hpp"
#include "connection.hpp"
#include "json/reader.hpp"
#include "node/http/response.hpp"

namespace {

using xqt::fuzz::check;

constexpr std::array<std::uint64_t, 8> kCaps = {0, 1, 2, 16, 100, 1000, 4000, 1 << 20};
constexpr std::size_t kGzipField = 8;
constexpr std::size_t kChunkSizeLine = 8;

void append_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xff);
}

// One gzip member of `data`, with a file name of `name_length` bytes when that is not 0.
std::string gzip_member(std::string_view data, std::size_t name_length) {
  std::string out = {'\x1f', '\x8b', 8, static_cast<char>(name_length > 0 ? 8 : 0), 0, 0, 0,
                     0,      0,      3};
  if (name_length > 0) out += std::string(name_length, 'n') + '\0';
  z_stream stream{};
  check(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
        "deflate starts");
  std::string compressed(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  check(deflate(&stream, Z_FINISH) == Z_STREAM_END, "deflate ends");
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  out += compressed;
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  append_le32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(data.size()))));
  append_le32(out, static_cast<std::uint32_t>(data.size()));
  return out;
}

std::string hex(std::size_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value > 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  const std::uint64_t cap = kCaps[control & 7];
  const unsigned coding = (control >> 3) & 3;
  const unsigned framing = (control >> 5) & 3;
  const std::size_t name_length = data[1] & 15;
  const std::size_t padding = data[1] >> 4;
  const std::string_view document = xqt::fuzz::as_text(data + 2, size - 2);

  std::string body;
  bool name_too_long = false;
  switch (coding) {
    case 0:
      body = document;
      break;
    case 1:
      body = gzip_member(document, name_length);
      name_too_long = name_length > kGzipField;
      break;
    case 2:
      body = gzip_member(document.substr(0, document.size() / 2), name_length) +
             gzip_member(document.substr(document.size() / 2), 0);
      name_too_long = name_length > kGzipField;
      break;
    default:
      body = document;  // the input's own gzip bytes
      break;
  }

  std::string reply = framing == 3 ? "HTTP/1.0 200 OK\r\n" : "HTTP/1.1 200 OK\r\n";
  if (coding != 0) reply += "Content-Encoding: gzip\r\n";
  bool chunk_line_too_long = false;
  if (framing == 0) {
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  } else if (framing == 1) {
    reply += "Transfer-Encoding: chunked\r\n\r\n";
    std::size_t piece = 1 + control % 97;
    for (std::size_t at = 0; at < body.size(); at += piece) {
      std::size_t length = std::min(piece, body.size() - at);
      const std::string size_line = std::string(padding, '0') + hex(length);
      chunk_line_too_long = chunk_line_too_long || size_line.size() > kChunkSizeLine;
      reply += size_line + "\r\n" + body.substr(at, length) + "\r\n";
    }
    reply += "0\r\n\r\n";
  } else {
    reply += "Connection: close\r\n\r\n" + body;
  }

  xqt::http::ReplyLimits limits;
  limits.json_body = cap;
  limits.gzip_field = kGzipField;
  limits.chunk_size_line = kChunkSizeLine;
  auto response = xqt::http::read_response(
      std::make_unique<xqt::fuzz::FuzzConnection>(reply, control, xqt::fuzz::Ending::Close),
      "http://node.test/", {}, limits);
  check(response.has_value(), "the harness's head is read");
  auto value = xqt::http::read_json_body(*response);

  const std::string prefix = "Failed to read JSON: ";
  if (chunk_line_too_long) {
    check(!value && value.error().message() == prefix + "Error while decoding chunks",
          "a chunk-size line over its limit fails the body");
    return 0;
  }
  if (name_too_long) {
    check(!value && value.error().message() == prefix + "gzip header field too long",
          "a gzip file name over its limit fails the body");
    return 0;
  }
  if (coding == 3) return 0;  // the input's own gzip bytes: any verdict, checked for crashes
  auto expected = xqt::json::read_json_text(document);
  if (document.size() <= cap) {
    if (expected) {
      check(value && *value == *expected, "a document within the cap reads as the text does");
    } else {
      // The same reason; the position may differ, since a stream counts the bytes it looked at.
      const std::string reason = prefix + expected.error().reason();
      check(!value && value.error().message().starts_with(reason) &&
                (value.error().message().size() == reason.size() ||
                 value.error().message().substr(reason.size()).starts_with(" at line ")),
            "a document within the cap fails as the text does");
    }
    return 0;
  }
  check(!value, "a document over the cap fails");
  if (expected) {
    const std::string capped = value.error().message();
    check(capped.starts_with(prefix + "response body larger than "),
          "a JSON document over the cap fails with the cap's message");
  }
  return 0;
}
