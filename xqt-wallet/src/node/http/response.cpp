/*
 * Turns a connection into a response: read_response takes the status line and the header lines
 * through a buffered reader, chooses the body's framing from them, and lays gzip decoding over the
 * framed body when the headers ask for it. Bytes of the body may already sit in that reader's
 * buffer when the head ends, so the same reader must pass on to the body. Header lines are kept as
 * text and taken apart again at each look-up, where the first line of a name decides.
 */
#include "node/http/response.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>

#include "base/ascii.hpp"
#include "node/http/internal/body.hpp"
#include "node/http/internal/buffered.hpp"
#include "node/http/internal/gzip.hpp"
#include "text/terminal.hpp"

namespace xqt::http {
namespace {

bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // A zero byte is refused as well, since the string_view leaves out the literal's closing zero.
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The result is a view into `text` and lasts no longer than the text does.
std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

TransportError network_error() { return TransportError(ErrorKind::NetworkError); }

// One line of the head, LF and one CR before it removed; `where` names it in read failures. A
// line longer than `max_line` bytes, its LF included, fails.
std::expected<std::string, TransportError> read_head_line(BufferedConnection& connection,
                                                          std::string_view where, bool first_line,
                                                          std::size_t max_line) {
  // Gathered over several fills, because a line may straddle two reads of the connection.
  std::string line;
  for (;;) {
    auto available = connection.fill();
    if (!available) {
      const SystemError& cause = available.error();
      return std::unexpected(network_error().caused_by(
          TransportError(ErrorKind::NetworkError, "Error encountered in " + std::string(where))
              .caused_by(cause.message(), cause.code())));
    }
    if (available->empty()) {
      if (line.empty()) {
        // Ending before the status line counts as an aborted connection (the request may go out
        // again on a fresh one).
        return std::unexpected(
            network_error().caused_by("Unexpected EOF", first_line ? ECONNABORTED : 0));
      }
      // The connection ended inside a line. Its bytes are listed as decimal numbers, so "Ho" ends
      // the message with "[72, 111]".
      std::string bytes = "Header field didn't end with \\n: [";
      for (std::size_t i = 0; i < line.size(); ++i) {
        if (i > 0) bytes += ", ";
        bytes += std::to_string(static_cast<unsigned char>(line[i]));
      }
      return std::unexpected(network_error().caused_by(bytes + "]"));
    }
    auto chunk =
        std::string_view(reinterpret_cast<const char*>(available->data()), available->size());
    // `line` holds at most max_line bytes here, so this cannot wrap and is at least 1. The one
    // byte beyond the limit shows that a line is too long: with a limit of 10 and 8 bytes held, 3
    // are looked at.
    std::size_t room = max_line + 1 - line.size();  // at most max_line + 1 bytes are looked at
    std::size_t lf = chunk.substr(0, room).find('\n');
    if (lf != std::string_view::npos) {
      line.append(chunk.substr(0, lf + 1));
      connection.consume(lf + 1);
      // The LF may itself be the byte too many: under a limit of 10, nine characters and the LF
      // pass, ten and the LF fail.
      if (line.size() > max_line) break;
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    std::size_t taken = std::min(room, chunk.size());
    // `chunk` points into the reader's buffer, which the next fill() may overwrite, so its bytes
    // are copied out first.
    line.append(chunk.substr(0, taken));
    connection.consume(taken);
    if (line.size() > max_line) break;
  }
  return std::unexpected(
      network_error().caused_by("header field longer than " + std::to_string(max_line) + " bytes"));
}

TransportError bad_status(std::string text) {
  return TransportError(ErrorKind::BadStatus, std::move(text));
}

// The status code of `line`, checked in order.
std::expected<std::uint16_t, TransportError> parse_status_line(std::string_view line) {
  // The order of the checks decides which message a line with several faults gets. "HTTP/1.1 200
  // OK" splits into "HTTP/1.1" and "200".
  if (!std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::unexpected(bad_status("Status line not ASCII"));
  }
  std::size_t first = line.find(' ');
  if (first == std::string_view::npos) {
    return std::unexpected(bad_status("Wrong number of tokens in status line"));
  }
  std::string_view version = line.substr(0, first);
  std::string_view code = line.substr(first + 1);
  // Without a second space find() gives npos and the whole rest is the code. Two spaces after the
  // version leave an empty code, which fails the length check.
  code = code.substr(0, code.find(' '));  // two tokens, or three with the reason phrase
  if (!version.starts_with("HTTP/")) {
    return std::unexpected(bad_status("HTTP version did not start with HTTP/"));
  }
  // Also keeps the indexes 5 and 7 below within the text.
  if (version.size() != 8) return std::unexpected(bad_status("HTTP version was wrong length"));
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(version[5]) || !digit(version[7])) {
    return std::unexpected(bad_status("HTTP version did not match format"));
  }
  if (code.size() != 3) return std::unexpected(bad_status("Status code was wrong length"));
  std::uint16_t status = 0;
  // from_chars stops at the first character that is no digit and would read "20x" as 20, so the
  // digits are checked first. Three of them give at most 999, which fits.
  if (!std::ranges::all_of(code, digit) ||
      std::from_chars(code.data(), code.data() + code.size(), status).ec != std::errc()) {
    // The code is the server's text: its controls are shown as escapes.
    return std::unexpected(
        bad_status("unable to parse status as u16 (" + text::terminal_text(code) + ")"));
  }
  return status;
}

// A header line is kept unless the characters before its first ":" are not all token characters.
bool well_formed_header(std::string_view line) {
  // Without a ":" the whole line is tested as a name. A line that starts with white space fails,
  // so a continuation line is dropped and not joined to the one before.
  std::string_view name = line.substr(0, line.find(':'));
  return std::ranges::all_of(name,
                             [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
  std::uint64_t value = 0;
  // Only digits pass, since from_chars alone would read "12, 12" as 12.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // A number beyond 64 bits, such as 18446744073709551616, gives no length either, and
  // read_response then keeps its default framing.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

// The value of `line` if its name is `name` (ASCII case ignored), trimmed.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;  // a line without a value
  if (!equals_ignoring_ascii_case(line.substr(0, colon), name)) return std::nullopt;
  return trim(line.substr(colon + 1));
}

}  // namespace

// The first line with this name settles the answer, even when it has no value or holds characters
// other than tab and printable ASCII; later lines are not tried. The result points into `headers`
// and is good only while that line is unchanged.
std::optional<std::string_view> find_header(const std::vector<std::string>& headers,
                                            std::string_view name) {
  for (const std::string& line : headers) {
    if (!equals_ignoring_ascii_case(std::string_view(line).substr(0, line.find(':')), name))
      continue;
    auto value = header_value(line, name);
    if (!value || !std::ranges::all_of(
                      *value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); })) {
      return std::nullopt;
    }
    return value;
  }
  return std::nullopt;
}

HttpResponse::HttpResponse(std::string url, std::string status_line, std::uint16_t status,
                           std::vector<std::string> headers, std::unique_ptr<text::ByteStream> body,
                           const ReplyLimits& limits)
    : url_(std::move(url)),
      status_line_(std::move(status_line)),
      status_(status),
      headers_(std::move(headers)),
      body_(std::move(body)),
      limits_(limits) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

std::string_view HttpResponse::http_version() const {
  return std::string_view(status_line_).substr(0, status_line_.find(' '));
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  return find_header(headers_, name);
}

// On a failure in the head, the reader is destroyed with the connection it owns and `hand_back` is
// not called, so such a connection is not offered for reuse.
std::expected<HttpResponse, TransportError> read_response(
    std::unique_ptr<net::Connection> connection, std::string url, HandBack hand_back,
    const ReplyLimits& limits) {
  auto reader = std::make_unique<BufferedConnection>(std::move(connection));
  auto status_line = read_head_line(*reader, "the status line", true, limits.head_line);
  if (!status_line) return std::unexpected(std::move(status_line.error()));
  auto status = parse_status_line(*status_line);
  if (!status) return std::unexpected(std::move(status.error()));

  std::vector<std::string> headers;
  for (;;) {
    auto line = read_head_line(*reader, "a header", false, limits.head_line);
    if (!line) return std::unexpected(std::move(line.error()));
    if (line->empty()) break;
    // Dropped before the count below, so malformed lines use up none of the limit.
    if (!well_formed_header(*line)) continue;
    // Checked before adding: with a limit of 100, the 100th field is kept and the 101st fails.
    if (headers.size() == limits.header_count) {
      return std::unexpected(TransportError(
          ErrorKind::BadHeader,
          "more than " + std::to_string(limits.header_count) + " header fields in response"));
    }
    headers.push_back(std::move(*line));
  }

  auto header = [&headers](std::string_view name) { return find_header(headers, name); };
  std::string_view version = std::string_view(*status_line).substr(0, status_line->find(' '));
  const bool http10 = equals_ignoring_ascii_case(version, "HTTP/1.0");
  const auto connection_header = header("connection");
  // HTTP/1.0 connections close unless "keep-alive" is given; others stay open unless "close" is.
  // The value is compared as a whole.
  const bool reusable =
      http10 ? connection_header && equals_ignoring_ascii_case(*connection_header, "keep-alive")
             : !(connection_header && equals_ignoring_ascii_case(*connection_header, "close"));

  // Stands when nothing below applies, for example when Content-Length is missing or not a number.
  Framing framing{Framing::Kind::ToEnd};
  const auto transfer_coding = header("transfer-encoding");
  // The order sets what wins: 204 and 304 have no body whatever their headers say, and a transfer
  // coding goes before Content-Length, except under HTTP/1.0, where it is ignored.
  if (*status == 204 || *status == 304) {
    framing = {Framing::Kind::Empty};
  } else if (!http10 && transfer_coding && !transfer_coding->empty()) {
    framing = {Framing::Kind::Chunked};
  } else if (auto length = header("content-length")) {
    if (auto value = parse_length(*length)) framing = {Framing::Kind::Length, *value};
  }
  // For a connection that is not reusable, an empty HandBack is passed in place of the caller's.
  auto body = framed_body(std::move(reader), framing, reusable ? std::move(hand_back) : HandBack(),
                          limits.chunk_size_line);

  const auto content_coding = header("content-encoding");
  if (content_coding && (*content_coding == "gzip" || *content_coding == "x-gzip")) {
    body = gzip_decoded(std::move(body), limits.gzip_field);
    // Both fields describe the compressed bytes, so they would be wrong for the decoded body.
    // Erasing moves lines about, so the views found earlier in `headers` must not be used after
    // this.
    std::erase_if(headers, [](const std::string& line) {
      return header_value(line, "content-encoding") || header_value(line, "content-length");
    });
  }
  return HttpResponse(std::move(url), std::move(*status_line), *status, std::move(headers),
                      std::move(body), limits);
}

}  // namespace xqt::http
