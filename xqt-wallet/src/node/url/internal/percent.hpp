// Percent-encoding and -decoding of URL components, byte-wise over UTF-8 text.
#pragma once

#include <string>
#include <string_view>

#include "base/ascii.hpp"

namespace xqt::url {

// The percent-encode sets, each a superset of the one before it (special-query and query
// aside): bytes of these sets are written as "%XX" in the component they govern.
enum class EncodeSet : unsigned char {
  C0Control = 1 << 0,     // C0 controls and every byte above 0x7E
  Fragment = 1 << 1,      // C0 control, space " < > `
  Query = 1 << 2,         // C0 control, space " # < >
  SpecialQuery = 1 << 3,  // query and '
  Path = 1 << 4,          // query and ? ^ ` { }
  Userinfo = 1 << 5,      // path and / : ; = @ [ \ ] |
};

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends `bytes` to `out`, each byte of `set` as "%XX" with upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// Every "%XX" with two hex digits becomes its byte; any other "%" stays.
std::string percent_decode(std::string_view text);

// "C:" or "c|" (`normalized`: only with ":").
bool is_windows_drive_letter(std::string_view text, bool normalized = false);
// The text begins with a drive letter that is the whole text or is followed by / \ ? #.
bool starts_with_windows_drive_letter(std::string_view text);

inline bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

}  // namespace xqt::url
