#include "text/terminal.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ios>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace xqt::text {
namespace {

using namespace std::string_view_literals;

struct Case {
  std::string_view text;
  std::string_view shown;
};

TEST(TerminalText, EscapesControlsAndStrayBytesOnly) {
  const Case cases[] = {
      {"", ""},
      {"plain wallet-1 \\ \" ' ~", "plain wallet-1 \\ \" ' ~"},
      {"\0\t\r\n"sv, "\\0\\t\\r\\n"},
      {"HTTP/1.1 \x1b"
       "c\x07 OK",
       "HTTP/1.1 \\u{1b}c\\u{7} OK"},
      {"\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
      // OSC 52: the clipboard write that a name must not smuggle in.
      {"\x1b]52;c;eHF0\x07", "\\u{1b}]52;c;eHF0\\u{7}"},
      // C1 controls as UTF-8 (U+0080, U+009B CSI, U+009F); U+00A0 is not one.
      {"a\u0080b\u009b[2Jc\u009f\u00a0", "a\\u{80}b\\u{9b}[2Jc\\u{9f}\u00a0"},
      // Every bidi control, and neighbours that are shown as they are.
      {"\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
       "\\u{61c}\\u{200e}\\u{200f}\\u{202a}\\u{202b}\\u{202c}\\u{202d}\\u{202e}\\u{2066}\\u{2067}"
       "\\u{2068}\\u{2069}"},
      {"\u061b\u200d\u2029\u2065\u206a\u00e9\u20ac\U0001F600",
       "\u061b\u200d\u2029\u2065\u206a\u00e9\u20ac\U0001F600"},
      // Bytes that are not UTF-8: a raw C1 byte, a lone continuation, a truncated sequence, an
      // overlong form, a surrogate.
      {"\x9b\x80", "\\x9B\\x80"},
      {"\xe2\x82", "\\xE2\\x82"},
      {"\xc0\xaf", "\\xC0\\xAF"},
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},
      {"ok\xffok", "ok\\xFFok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(terminal_text(c.text), c.shown);
    EXPECT_EQ(has_terminal_controls(c.text), c.text != c.shown);
  }
}

// Every scalar value, as UTF-8: the controls become their escape, everything else stays.
TEST(TerminalText, EveryCharacter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x61C || c == 0x200E ||
                   c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    std::string text;
    append_utf8(text, c);
    ASSERT_EQ(is_terminal_control(c), control) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(has_terminal_controls(text), control) << std::hex << static_cast<unsigned>(c);
    if (!control) {
      ASSERT_EQ(terminal_text(text), text) << std::hex << static_cast<unsigned>(c);
    } else if (c != 0 && c != '\t' && c != '\r' && c != '\n') {
      char expected[16];
      std::snprintf(expected, sizeof expected, "\\u{%x}", static_cast<unsigned>(c));
      ASSERT_EQ(terminal_text(text), expected);
    }
  }
}

}  // namespace
}  // namespace xqt::text
