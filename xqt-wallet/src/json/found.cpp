/*
 * Turns a JSON value into the short phrase an error message shows. found_part picks the wording by
 * kind and hands string content to append_escaped_text, which decodes one character at a time.
 * Characters without an escape of their own go to shown_as_is, which decides from ICU's character
 * data whether they are copied or written as a code point.
 */
#include "json/found.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdio>

#include "json/number.hpp"
#include "text/utf8.hpp"

namespace xqt::json {
namespace {

bool shown_as_is(char32_t c) {
  // Tested before the category, since a combining accent such as U+0301 is a nonspacing mark,
  // which the switch would let through by its default.
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    case U_SPACE_SEPARATOR:
      return c == U' ';
    default:
      return true;
  }
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text, bool escape_single_quote) {
  while (!text.empty()) {
    char32_t c;
    std::size_t length = text::decode_utf8(text, c);
    char buffer[16];
    // Dropping a single byte keeps the loop moving and retries decoding at the next one: the bytes
    // FF 41 give \xFF, then A.
    if (length == 0) {
      std::snprintf(buffer, sizeof buffer, "\\x%02X", static_cast<unsigned char>(text[0]));
      out += buffer;
      text.remove_prefix(1);
      continue;
    }
    switch (c) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\'':
        out += escape_single_quote ? "\\'" : "'";
        break;
      default:
        if (shown_as_is(c)) {
          out += text.substr(0, length);
        } else {
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        }
    }
    text.remove_prefix(length);
  }
}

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
      append_double(out, value.as_double());
      return out + "`";
    case Kind::string:
      out = "string \"";
      append_escaped_text(out, value.as_string());
      return out + "\"";
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return out;
}

}  // namespace xqt::json
