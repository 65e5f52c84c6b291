// UTF-8 decoding, for every module that reads text.
#pragma once

#include <cstddef>
#include <string_view>

namespace xqt::text {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its code
// point, or 0 when there is none (no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t decode_utf8(std::string_view text, char32_t& code);

}  // namespace xqt::text
