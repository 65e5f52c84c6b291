/*
 * Names a JSON value for an error message by its kind, adding the value itself for booleans,
 * numbers and strings but not for arrays and objects.
 */
#include "json/internal/found.hpp"

#include <string>

#include "json/internal/number.hpp"
#include "json/value.hpp"
#include "text/escape.hpp"

namespace xqt::json {

std::string found_part(const JsonValue& value) {
  using Kind = JsonValue::Kind;
  std::string out;
  switch (value.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(value.as_unsigned()) + "`";
    case Kind::negative_integer:
      return "integer `" + std::to_string(value.as_negative()) + "`";
    case Kind::floating_point:
      out = "floating point `";
      // Keeps a whole double apart from an integer: 100.0 is shown as floating point `100.0`, the
      // integer 100 as integer `100`.
      append_double(out, value.as_double());
      return out + "`";
    case Kind::string:
      out = "string \"";
      text::append_escaped(out, value.as_string(), text::Escaping::unprintable);
      return out + "\"";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return out;
}

}  // namespace xqt::json
