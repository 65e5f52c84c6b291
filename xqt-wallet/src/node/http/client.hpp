// The node client's one exchange: an HTTP GET that follows redirects, and reading the final
// response's body as one JSON value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "node/http/error.hpp"
#include "node/http/response.hpp"
#include "node/net/tcp.hpp"
#include "node/tls/anchors.hpp"

namespace xqt::node {

// What the program fixes and tests vary: time limits, trust anchors for https, the resolver.
struct ClientConfig {
  net::TimeLimits limits;
  const tls::TrustAnchors* anchors = nullptr;  // null: the built-in roots
  net::Resolver resolver;                      // empty: the system resolver
};

// GETs `url`, following up to 4 redirects, over connections straight to the host (no proxy).
// A final response below 400 is returned whatever its status; 400 and above is a status error.
// Every transport error after the URL has parsed carries the request URL in its shown form.
std::expected<HttpResponse, HttpError> http_get(std::string_view url,
                                                const ClientConfig& config = {});

// The failure of read_json_body: "Failed to read JSON: " and the reader's text; no causes.
class JsonBodyError {
 public:
  explicit JsonBodyError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The most bytes of a body that read_json_body takes, counted after chunked framing and gzip
// decoding: 16 MiB, which keeps the value read and the memory it needs bounded.
inline constexpr std::uint64_t kMaxJsonBody = std::uint64_t{16} << 20;

// Reads the whole body as one JSON value; only white space may follow it. A body longer than
// kMaxJsonBody fails with "Failed to read JSON: response body larger than 16 MiB".
std::expected<json::JsonValue, JsonBodyError> read_json_body(HttpResponse& response);

}  // namespace xqt::node
