#include "json/reader.hpp"

#include <expected>
#include <string_view>

#include "json/error.hpp"
#include "json/internal/parser.hpp"
#include "json/internal/source.hpp"
#include "json/value.hpp"
#include "text/byte_stream.hpp"

namespace xqt::json {
namespace {

template <class Source>
std::expected<JsonValue, JsonError> read_document(detail::JsonParser<Source>& parser) {
  bool ok = parser.value() && parser.end_of_input();
  // A stream that failed looks ended, which may still have read as a complete document.
  if (!ok || parser.source().failure()) return std::unexpected(parser.error());
  return parser.tape().take();
}

}  // namespace

std::expected<JsonValue, JsonError> read_json_text(std::string_view text) {
  detail::JsonParser<detail::TextSource> parser(text);
  return read_document(parser);
}

std::expected<JsonValue, JsonError> read_json_stream(text::ByteStream& stream) {
  detail::JsonParser<detail::StreamSource> parser(stream);
  return read_document(parser);
}

}  // namespace xqt::json
