#include "text/terminal.hpp"

#include <cstdio>

#include "text/utf8.hpp"

namespace xqt::text {
namespace {

// Printable ASCII is by far the common case and never needs a look at the character.
bool plain_ascii(char byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

bool is_terminal_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void escape_for_terminal(std::string_view text, const std::function<void(std::string_view)>& put) {
  std::size_t run = 0;  // bytes at the start of `text` that are handed on as they are
  while (run < text.size()) {
    if (plain_ascii(text[run])) {
      ++run;
      continue;
    }
    char32_t c;
    std::size_t length = decode_utf8(text.substr(run), c);
    if (length != 0 && !is_terminal_control(c)) {
      run += length;
      continue;
    }
    char escape[16];
    int escape_length;
    if (length == 0) {
      length = 1;
      escape_length = std::snprintf(escape, sizeof escape, "\\x%02X",
                                    static_cast<unsigned>(static_cast<unsigned char>(text[run])));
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

std::string terminal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_for_terminal(text, [&out](std::string_view piece) { out += piece; });
  return out;
}

bool has_terminal_controls(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (plain_ascii(text[at])) {
      ++at;
      continue;
    }
    char32_t c;
    std::size_t length = decode_utf8(text.substr(at), c);
    if (length == 0 || is_terminal_control(c)) return true;
    at += length;
  }
  return false;
}

}  // namespace xqt::text
