// Reading the body of a final response as one JSON value.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "json/value.hpp"
#include "node/http/response.hpp"

namespace xqt::http {

// The failure of read_json_body: "Failed to read JSON: " and the reader's text; no causes.
class JsonBodyError {
 public:
  explicit JsonBodyError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Reads the whole body as one JSON value; only white space may follow it. A body longer than the
// response's limits allow (ReplyLimits::json_body, counted after chunked framing and gzip
// decoding) fails with "Failed to read JSON: response body larger than 16 MiB" (the limit as
// "N MiB" when it is whole mebibytes, "N bytes" otherwise).
std::expected<json::JsonValue, JsonBodyError> read_json_body(HttpResponse& response);

}  // namespace xqt::http
