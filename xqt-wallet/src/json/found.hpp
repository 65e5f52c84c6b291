// How record-level messages name the JSON value they found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\\tb\"", "sequence", "map".
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace xqt::json {

std::string found_part(const JsonValue& value);

// Appends `text` as the found part shows a string's content (without the quotes): the double
// quote, backslash, line feed, carriage return, tab and NUL as \" \\ \n \r \t \0; characters that
// extend a grapheme or are not printable (general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs
// other than the space) as \u{hex}; a byte that is not part of UTF-8 as \xHH. With
// `escape_single_quote`, the single quote as \' too (the form of a quoted path).
void append_escaped_text(std::string& out, std::string_view text, bool escape_single_quote = false);

}  // namespace xqt::json
