/*
 * Decides which characters a terminal could act on and leaves the rewriting to escape_text, which
 * calls back into is_terminal_control for characters outside printable ASCII.
 */
#include "text/terminal.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace xqt::text {

bool is_terminal_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void escape_for_terminal(std::string_view text, const std::function<void(std::string_view)>& put) {
  escape_text(text, Escaping::terminal_controls, put);
}

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, Escaping::terminal_controls);
  return out;
}

bool has_terminal_controls(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // Printable ASCII is by far the common case and never needs a look at the character.
    if (text[at] >= 0x20 && text[at] < 0x7F) {
      ++at;
      continue;
    }
    char32_t c;
    std::size_t length = decode_utf8(text.substr(at), c);
    // The length is tested first because a failed decode leaves c unset: a lone byte 0x9B stops
    // there, while C2 9B decodes to U+009B and meets the second test.
    if (length == 0 || is_terminal_control(c)) return true;
    at += length;
  }
  return false;
}

}  // namespace xqt::text
