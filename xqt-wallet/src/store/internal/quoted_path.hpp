// The quoted path form: how every message and output line shows a path.
#pragma once

#include <string>
#include <string_view>

namespace xqt::store {

// `path` between double quotes. Valid UTF-8 is written character by character: NUL, tab, CR
// and LF as \0 \t \r \n; backslash and both quotes with a backslash before them; characters
// with Grapheme_Extend and characters that are not printable (general categories Cc, Cf, Cs,
// Co, Cn, Zl, Zp, and Zs other than the space) as \u{hex}; the rest as themselves. Each byte
// that is not part of valid UTF-8 is written as \xNN (upper-case hexadecimal). This is the
// escaped form text::Escaping::unprintable_and_single_quote.
std::string quoted_path(std::string_view path);

}  // namespace xqt::store
