// The escaped forms in which text is shown in messages and on terminals. Every form writes the
// characters it escapes as \0 \t \r \n (NUL, tab, carriage return, line feed) or \u{hex}
// (lower-case hexadecimal without leading zeros), and each byte that is not part of valid UTF-8
// as \xNN (upper-case hexadecimal); everything else stays as it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xqt::text {

// Which characters a form escapes.
enum class Escaping {
  // Only the characters a terminal may act on (is_terminal_control); the backslash stays as it
  // is.
  terminal_controls,
  // Text between quotes in a message: the backslash and the double quote with a backslash before
  // them, and characters that extend a grapheme (Grapheme_Extend) or are not printable (general
  // categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs other than the space) as escapes.
  unprintable,
  // The same, and the single quote with a backslash before it.
  unprintable_and_single_quote,
};

// Hands `text` to `put` in pieces, in the form `escaping`. A piece is either a view of `text`
// itself or of a small escape text that lives only during that call of `put`; no piece is empty,
// and nothing is allocated or copied on the way, so secret text can pass through without leaving
// a copy behind.
void escape_text(std::string_view text, Escaping escaping,
                 const std::function<void(std::string_view)>& put);

// The same, appended to `out`.
void append_escaped(std::string& out, std::string_view text, Escaping escaping);

}  // namespace xqt::text
