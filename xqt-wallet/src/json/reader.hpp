// Reading a JSON document into a JsonValue, from text in memory or from a byte stream.
//
// Both sources accept the same documents and give the same messages. Positions are counted in
// bytes: the text source reports the byte looked at or the last byte consumed, as each message
// requires; the stream source reports its running line and column, which count every byte
// pulled from the stream. A failure of the stream itself gives its error text without a position.
// Nesting deeper than 127 brackets is refused; time is linear in the input.
#pragma once

#include <expected>
#include <string_view>

#include "json/error.hpp"
#include "json/value.hpp"
#include "text/byte_stream.hpp"

namespace xqt::json {

// `text` is expected to be UTF-8; strings that are not are refused.
std::expected<JsonValue, JsonError> read_json_text(std::string_view text);

std::expected<JsonValue, JsonError> read_json_stream(text::ByteStream& stream);

}  // namespace xqt::json
