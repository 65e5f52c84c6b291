// The pretty JSON writer: two-space indentation, one member or element per line, no final line
// feed, object members in key order.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace xqt::json {

std::string write_json_pretty(const JsonValue& value);

// The same text handed to `sink` in pieces of about 64 KiB, in order, so that the whole text
// is never held at once.
void write_json_pretty(const JsonValue& value, const std::function<void(std::string_view)>& sink);

// `text` as a JSON string: quoted, with \" \\ \b \t \n \f \r and \u00xx for the other C0 controls;
// DEL and the C1 and bidi controls, which a terminal may act on, as \u escapes too (the same JSON
// value); every other byte as it is. Handed to `put` in pieces (runs of `text` itself and the
// escapes between them), for text that must not be copied into a std::string, such as a seed
// phrase.
void write_json_string(std::string_view text, const std::function<void(std::string_view)>& put);

// The number of bytes that write_json_string hands out for `text`.
std::size_t json_string_size(std::string_view text);

}  // namespace xqt::json
