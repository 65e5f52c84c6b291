// The HTTP client's error: a status error (a final response of 400 or above) or a transport
// error (everything else), with the exact text in which each shows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xqt::http {

class HttpResponse;

enum class ErrorKind {
  BadUrl,
  UnknownScheme,
  DnsFailed,
  ConnectionFailed,
  TooManyRedirects,
  BadStatus,
  BadHeader,
  NetworkError,
};

// "Bad URL", "Unknown Scheme", "Dns Failed", ...
std::string_view kind_name(ErrorKind kind);

// A failure below the HTTP exchange: kind, optional message text, optional request URL (shown
// form) and optional underlying error, which is a plain error (system, resolver, URL parser, TLS,
// response reader) or another transport error.
//
// Message: "<url>: " when there is a URL, the kind's name, ": <text>" when there is text, then
// ": <underlying message>". Causes: the underlying error's message, then its own causes; a nested
// transport error gives its whole message as one cause.
class TransportError {
 public:
  explicit TransportError(ErrorKind kind, std::string text = {});

  // Builders.
  TransportError&& with_url(std::string shown_url) &&;
  // A plain underlying error. `os_error` is the system error number behind it, if any (0: none).
  TransportError&& caused_by(std::string message, int os_error = 0) &&;
  TransportError&& caused_by(TransportError nested) &&;
  void set_url(std::string shown_url) { url_ = std::move(shown_url); }

  ErrorKind kind() const { return kind_; }
  const std::optional<std::string>& url() const { return url_; }
  // The system error number at the bottom of the chain, 0 when there is none.
  int root_os_error() const;

  std::string message() const;
  std::vector<std::string> causes() const;

 private:
  struct Plain {
    std::string message;
    int os_error;
  };
  using Cause = std::variant<Plain, TransportError>;

  ErrorKind kind_;
  std::string text_;
  std::optional<std::string> url_;
  std::shared_ptr<const Cause> cause_;
};

// A final response whose status is 400 or above. Its body is never read.
class StatusError {
 public:
  explicit StatusError(std::unique_ptr<HttpResponse> response);
  StatusError(StatusError&&) noexcept;
  StatusError& operator=(StatusError&&) noexcept;
  ~StatusError();

  std::uint16_t status() const;
  const HttpResponse& response() const { return *response_; }
  // "<url>: status code <code>", then " (redirected from <first url>)" after redirects.
  std::string message() const;

 private:
  std::unique_ptr<HttpResponse> response_;
};

class HttpError {
 public:
  HttpError(TransportError error) : error_(std::move(error)) {}
  HttpError(StatusError error) : error_(std::move(error)) {}

  const TransportError* transport() const { return std::get_if<TransportError>(&error_); }
  const StatusError* status() const { return std::get_if<StatusError>(&error_); }

  std::string message() const;
  std::vector<std::string> causes() const;

 private:
  std::variant<TransportError, StatusError> error_;
};

}  // namespace xqt::http
