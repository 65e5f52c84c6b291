// The few UTF-8 facts the command line needs: validity, decoding into scalar values, and the
// lossy form in which a byte string that is not UTF-8 is shown in messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace xqt::cli {

bool is_utf8(std::string_view bytes);

// The length of the longest prefix of `bytes` that is valid UTF-8.
size_t valid_utf8_prefix(std::string_view bytes);

// The scalar values of valid UTF-8 text.
std::vector<char32_t> decode_utf8(std::string_view text);

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace xqt::cli
