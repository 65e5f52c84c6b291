/*
 * Walks the text once, passing ASCII in blocks of eight bytes and leaving every other sequence to
 * decode_utf8; empty text is valid.
 */
#include "json/utf8.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace xqt::json {

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p != end) {
    // ASCII runs, eight bytes at a time where possible.
    while (end - p >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, p, 8);
      // A set top bit means a non-ASCII byte is among the eight; the code below steps up to it.
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t code;
    std::size_t length = decode_utf8(
        std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)),
        code);
    if (length == 0) return false;
    p += length;
  }
  return true;
}

}  // namespace xqt::json
