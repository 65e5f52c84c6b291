#include "json/found.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdio>

#include "json/number.hpp"

namespace xqt::json {
namespace {

bool shown_as_is(char32_t c) {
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

// The length of the UTF-8 sequence at the start of `text` and its code point, or 0.
std::size_t decode_utf8(std::string_view text, char32_t& code) {
  auto c = static_cast<unsigned char>(text[0]);
  std::size_t length;
  char32_t min;
  if (c < 0x80) {
    code = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void append_escaped_text(std::string& out, std::string_view text) {
  while (!text.empty()) {
    char32_t c;
    std::size_t length = decode_utf8(text, c);
    char buffer[16];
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
