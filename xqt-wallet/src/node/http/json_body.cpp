#include "node/http/json_body.hpp"

#include "json/reader.hpp"
#include "node/http/internal/capped_stream.hpp"

namespace xqt::http {

std::expected<json::JsonValue, JsonBodyError> read_json_body(HttpResponse& response) {
  CappedStream body(response.body(), kMaxJsonBody, "response body larger than 16 MiB");
  auto value = json::read_json_stream(body);
  if (!value)
    return std::unexpected(JsonBodyError("Failed to read JSON: " + value.error().message()));
  return std::move(*value);
}

}  // namespace xqt::http
