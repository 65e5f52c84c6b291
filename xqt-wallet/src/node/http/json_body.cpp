/*
 * Parses the body through a cap, so one that is too long fails while it is being read, with the
 * limit in the message.
 */
#include "node/http/json_body.hpp"

#include <cstdint>
#include <string>

#include "json/reader.hpp"
#include "node/http/internal/capped_stream.hpp"

namespace xqt::http {
namespace {

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
  // 16777216 gives "16 MiB" and 1000 gives "1000 bytes"; zero also divides evenly, so it is kept
  // out to read "0 bytes".
  if (bytes > 0 && bytes % kMebibyte == 0) return std::to_string(bytes / kMebibyte) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::expected<json::JsonValue, JsonBodyError> read_json_body(HttpResponse& response) {
  const std::uint64_t limit = response.limits().json_body;
  CappedStream body(response.body(), limit, "response body larger than " + size_text(limit));
  auto value = json::read_json_stream(body);
  if (!value)
    return std::unexpected(JsonBodyError("Failed to read JSON: " + value.error().message()));
  return std::move(*value);
}

}  // namespace xqt::http
