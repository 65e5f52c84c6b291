// UTF-8 decoding and encoding, for every module that reads or writes text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xqt::text {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its code
// point, or 0 when there is none (no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t decode_utf8(std::string_view text, char32_t& code);
// Appends the UTF-8 form of `code_point` (a scalar value).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace xqt::text
