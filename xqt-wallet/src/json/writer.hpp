// The pretty JSON writer: two-space indentation, one member or element per line, no final line
// feed. Object members come in key order; record members in the order given.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace xqt::json {

std::string write_json_pretty(const JsonValue& value);

// The same text handed to `sink` in pieces of about 64 KiB, in order, so that the whole text
// is never held at once.
void write_json_pretty(const JsonValue& value, const std::function<void(std::string_view)>& sink);

// One member of a record: its name and its value already converted to JSON. A record whose
// member cannot be converted fails before it reaches the writer, so writing never fails.
struct JsonField {
  std::string_view name;
  JsonValue value;
};

// Writes a record as an object whose members come in the given (declared) order.
std::string write_json_pretty(std::span<const JsonField> record);

// Appends `text` as a JSON string: quoted, with \" \\ \b \t \n \f \r and \u00xx for the other
// C0 controls; DEL and the C1 and bidi controls, which a terminal may act on, as \u escapes too
// (the same JSON value); every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

// The number of bytes that append_json_string appends for `text`.
std::size_t json_string_size(std::string_view text);

// The same text handed to `put` in pieces (runs of `text` itself and the escapes between them),
// for text that must not be copied into a std::string, such as a seed phrase.
void write_json_string(std::string_view text, const std::function<void(std::string_view)>& put);

}  // namespace xqt::json
