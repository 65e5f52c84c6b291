// Decoding UTF-8 one character at a time, strictly: no overlong forms, no surrogates, nothing
// above U+10FFFF.
#pragma once

#include <cstddef>
#include <string_view>

namespace xqt::store {

struct Utf8Char {
  char32_t code_point;
  size_t length;  // 1 to 4 bytes; 0 when the bytes at the position are not valid UTF-8
};

// The character that starts at `text[pos]` (`pos < text.size()`).
Utf8Char decode_utf8(std::string_view text, size_t pos);

// Whether all of `text` is valid UTF-8.
bool is_utf8(std::string_view text);

}  // namespace xqt::store
