// Text that came from outside (a node's reply, a wallet file, a directory entry) on its way to a
// terminal: control characters are shown as escapes, so such text can never move the cursor,
// reset the terminal, set the clipboard or reorder what is shown around it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xqt::text {

// True for the characters a terminal may act on instead of showing: the C0 controls
// (U+0000 to U+001F), DEL (U+007F), the C1 controls (U+0080 to U+009F) and the bidi controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
bool is_terminal_control(char32_t c);

// Hands `text` to `put` in pieces, with C0 controls, DEL, C1 controls and bidi controls
// escaped in the style of the quoted path form: NUL, tab, carriage return and line feed as \0 \t
// \r \n, the others as \u{hex} (lower-case hexadecimal without leading zeros). Each byte that is
// not part of valid UTF-8 is written as \xNN (upper-case hexadecimal), so a terminal that does
// not read UTF-8 never sees a raw C1 byte either. Everything else is handed on unchanged, the
// backslash included (text::escape_text with Escaping::terminal_controls). A piece is either a
// view of `text` itself or of a small escape text that lives only during that call of `put`; no
// piece is empty, and nothing is allocated or copied on the way, so secret text can pass through
// without leaving a copy behind.
void escape_for_terminal(std::string_view text, const std::function<void(std::string_view)>& put);

// The same, collected.
std::string terminal_text(std::string_view text);

// Would escaping change `text`? True when it holds one of the characters above or a byte that
// is not part of valid UTF-8.
bool has_terminal_controls(std::string_view text);

}  // namespace xqt::text
