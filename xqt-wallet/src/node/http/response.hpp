// Reading an HTTP/1.1 response from an open connection: the head, then a body reader framed by
// the head (empty, known length, chunked, or up to the end of the connection) and gzip-decoded
// when the head says so.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/http/error.hpp"
#include "node/http/limits.hpp"
#include "node/net/connection.hpp"
#include "text/byte_stream.hpp"

namespace xqt::http {

// Takes a connection back for reuse once a body has been read to its end.
using HandBack = std::function<void(std::unique_ptr<net::Connection>)>;

class HttpResponse {
 public:
  HttpResponse(std::string url, std::string status_line, std::uint16_t status,
               std::vector<std::string> headers, std::unique_ptr<text::ByteStream> body,
               const ReplyLimits& limits = {});
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  // The URL of the request this response answers (serialized, with any password).
  const std::string& url() const { return url_; }
  std::uint16_t status() const { return status_; }
  const std::string& status_line() const { return status_line_; }
  // The status line's first token, e.g. "HTTP/1.1".
  std::string_view http_version() const;
  // The header lines as received, without those skipped as malformed (and without
  // Content-Encoding and Content-Length when the body is gzip-decoded).
  const std::vector<std::string>& headers() const { return headers_; }
  // The value of the first header named `name` (ASCII case ignored), trimmed; absent when there
  // is none, or when its value holds a character other than tab and space to tilde.
  std::optional<std::string_view> header(std::string_view name) const;

  // The URLs whose responses redirected to this one, oldest first.
  const std::vector<std::string>& history() const { return history_; }
  void set_history(std::vector<std::string> history) { history_ = std::move(history); }

  // The body's bytes, framed and decoded. Failures carry the message the user sees.
  text::ByteStream& body() { return *body_; }
  // The limits the response was read under; its body is read under them too.
  const ReplyLimits& limits() const { return limits_; }

 private:
  std::string url_;
  std::string status_line_;
  std::uint16_t status_;
  std::vector<std::string> headers_;
  std::vector<std::string> history_;
  std::unique_ptr<text::ByteStream> body_;
  ReplyLimits limits_;
};

// Reads the response head from `connection` and sets up the body reader. `url` is the request's
// URL. When the response lets its connection be reused, `hand_back` receives the connection as
// soon as the body has been read to its end. The head and the body are read under `limits`.
// Errors carry no URL; the caller attaches it.
std::expected<HttpResponse, TransportError> read_response(
    std::unique_ptr<net::Connection> connection, std::string url, HandBack hand_back = {},
    const ReplyLimits& limits = {});

// The header lookup of HttpResponse::header over a list of header lines.
std::optional<std::string_view> find_header(const std::vector<std::string>& headers,
                                            std::string_view name);

}  // namespace xqt::http
