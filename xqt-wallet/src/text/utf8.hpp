// UTF-8: the one decoder of the program, the checks and lossy forms built on it, and the encoder.
// Well-formed UTF-8 has no overlong forms, no surrogates and nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::text {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its code
// point, or 0 when there is none.
std::size_t decode_utf8(std::string_view text, char32_t& code);

// True when every byte is part of well-formed UTF-8.
bool is_utf8(std::string_view text);

// The length of the longest prefix of `text` that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view text);

// The lossy forms: each maximal ill-formed subsequence (the longest start of a sequence that
// could still have become well formed, or else one byte) stands for one U+FFFD.
// `text` as UTF-8.
std::string lossy_utf8(std::string_view text);
// The scalar values of `text`.
std::vector<char32_t> scalar_values(std::string_view text);

// Appends the UTF-8 form of `code_point` (a scalar value).
void append_utf8(std::string& out, std::uint32_t code_point);
// The same into `out`, for text that must not pass through a std::string: the byte count.
std::size_t encode_utf8(std::uint32_t code_point, char (&out)[4]);

}  // namespace xqt::text
