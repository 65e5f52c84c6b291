/*
 * Builds the text, the cause list and the root system error number of a failed HTTP request. A
 * transport error owns a chain of underlying errors, and its accessors walk that chain recursively
 * until they reach a plain error or a link without a cause. A status error instead keeps the whole
 * response and derives its text from it. HttpError holds one of the two and forwards to it.
 */
#include "node/http/error.hpp"

#include <cstdint>

#include "node/http/response.hpp"
#include "node/url/shown.hpp"

namespace xqt::http {

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::BadUrl:
      return "Bad URL";
    case ErrorKind::UnknownScheme:
      return "Unknown Scheme";
    case ErrorKind::DnsFailed:
      return "Dns Failed";
    case ErrorKind::ConnectionFailed:
      return "Connection Failed";
    case ErrorKind::TooManyRedirects:
      return "Too Many Redirects";
    case ErrorKind::BadStatus:
      return "Bad Status";
    case ErrorKind::BadHeader:
      return "Bad Header";
    case ErrorKind::NetworkError:
      return "Network Error";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return "Network Error";
}

TransportError::TransportError(ErrorKind kind, std::string text)
    : kind_(kind), text_(std::move(text)) {}

// Returns a reference to the same object, so a chain built on a temporary must be moved into a
// value before the full expression ends.
TransportError&& TransportError::with_url(std::string shown_url) && {
  url_ = std::move(shown_url);
  return std::move(*this);
}

TransportError&& TransportError::caused_by(std::string message, int os_error) && {
  cause_ = std::make_shared<const Cause>(Plain{std::move(message), os_error});
  return std::move(*this);
}

// The cause is immutable and shared, so copies of an error point to one chain instead of
// duplicating it.
TransportError&& TransportError::caused_by(TransportError nested) && {
  cause_ = std::make_shared<const Cause>(std::move(nested));
  return std::move(*this);
}

// A plain error without a system number also yields 0, so 0 does not prove that the chain is
// empty.
int TransportError::root_os_error() const {
  if (!cause_) return 0;
  if (const auto* plain = std::get_if<Plain>(cause_.get())) return plain->os_error;
  return std::get<TransportError>(*cause_).root_os_error();
}

// With URL U, kind ConnectionFailed, text "Connect error" and plain cause "connection timed out",
// this gives "U: Connection Failed: Connect error: connection timed out".
std::string TransportError::message() const {
  std::string text;
  if (url_) text += *url_ + ": ";
  text += kind_name(kind_);
  if (!text_.empty()) text += ": " + text_;
  if (cause_) {
    text += ": ";
    if (const auto* plain = std::get_if<Plain>(cause_.get())) {
      text += plain->message;
    } else {
      text += std::get<TransportError>(*cause_).message();
    }
  }
  return text;
}

// If the cause is a transport error B with plain cause "p", the result is B's message and then
// "p", so "p" shows twice: B's message already ends with it.
std::vector<std::string> TransportError::causes() const {
  if (!cause_) return {};
  if (const auto* plain = std::get_if<Plain>(cause_.get())) return {plain->message};
  const auto& nested = std::get<TransportError>(*cause_);
  std::vector<std::string> chain{nested.message()};
  for (auto& cause : nested.causes()) chain.push_back(std::move(cause));
  return chain;
}

// The special members are defined here because the header only forward-declares HttpResponse, and
// unique_ptr needs the complete type to destroy it. A moved-from StatusError holds null, so its
// accessors must not be called.
StatusError::StatusError(std::unique_ptr<HttpResponse> response) : response_(std::move(response)) {}
StatusError::StatusError(StatusError&&) noexcept = default;
StatusError& StatusError::operator=(StatusError&&) noexcept = default;
StatusError::~StatusError() = default;

std::uint16_t StatusError::status() const { return response_->status(); }

std::string StatusError::message() const {
  std::string text =
      url::shown_url(response_->url()) + ": status code " + std::to_string(response_->status());
  if (!response_->history().empty()) {
    text += " (redirected from " + url::shown_url(response_->history().front()) + ")";
  }
  return text;
}

std::string HttpError::message() const {
  return std::visit([](const auto& error) { return error.message(); }, error_);
}

// A status error has no underlying error, so its list is empty.
std::vector<std::string> HttpError::causes() const {
  if (const auto* error = transport()) return error->causes();
  return {};
}

}  // namespace xqt::http
