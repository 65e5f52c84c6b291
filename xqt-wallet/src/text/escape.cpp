#include "text/escape.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace xqt::text {
namespace {

// Printable ASCII is by far the common case and needs no look at the character, except for the
// few bytes that a quoted form escapes.
bool plain_ascii(char byte, Escaping escaping) {
  if (byte < 0x20 || byte >= 0x7F) return false;
  switch (escaping) {
    case Escaping::terminal_controls:
      return true;
    case Escaping::unprintable:
      return byte != '\\' && byte != '"';
    case Escaping::unprintable_and_single_quote:
      return byte != '\\' && byte != '"' && byte != '\'';
  }
  return false;
}

bool printable(char32_t c) {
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

// Whether the character `c` (not printable ASCII) stays as it is.
bool shown_as_is(char32_t c, Escaping escaping) {
  return escaping == Escaping::terminal_controls ? !is_terminal_control(c) : printable(c);
}

}  // namespace

void escape_text(std::string_view text, Escaping escaping,
                 const std::function<void(std::string_view)>& put) {
  std::size_t run = 0;  // bytes at the start of `text` that are handed on as they are
  while (run < text.size()) {
    if (plain_ascii(text[run], escaping)) {
      ++run;
      continue;
    }
    char escape[16];
    int escape_length;
    char32_t c;
    std::size_t length = decode_utf8(text.substr(run), c);
    if (length == 0) {
      length = 1;
      escape_length = std::snprintf(escape, sizeof escape, "\\x%02X",
                                    static_cast<unsigned>(static_cast<unsigned char>(text[run])));
    } else if (c == U'\\' || c == U'"' || c == U'\'') {
      // Printable ASCII that the form escapes.
      escape_length = std::snprintf(escape, sizeof escape, "\\%c", static_cast<char>(c));
    } else if (shown_as_is(c, escaping)) {
      run += length;
      continue;
    } else if (const char* named = c == U'\0'   ? "\\0"
                                   : c == U'\t' ? "\\t"
                                   : c == U'\r' ? "\\r"
                                   : c == U'\n' ? "\\n"
                                                : nullptr) {
      escape_length = std::snprintf(escape, sizeof escape, "%s", named);
    } else {
      escape_length = std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
    }
    if (run > 0) put(text.substr(0, run));
    put(std::string_view(escape, static_cast<std::size_t>(escape_length)));
    text.remove_prefix(run + length);
    run = 0;
  }
  if (run > 0) put(text);
}

void append_escaped(std::string& out, std::string_view text, Escaping escaping) {
  escape_text(text, escaping, [&out](std::string_view piece) { out += piece; });
}

}  // namespace xqt::text
