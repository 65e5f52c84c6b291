// How record-level messages name the JSON value they found: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"a\\tb\"", "sequence", "map".
#pragma once

#include <string>

#include "json/value.hpp"

namespace xqt::json {

// A string's content is shown in the escaped form of text between quotes
// (text::Escaping::unprintable).
std::string found_part(const JsonValue& value);

}  // namespace xqt::json
