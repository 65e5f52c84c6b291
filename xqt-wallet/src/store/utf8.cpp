/*
 * The lead byte of each sequence fixes its length and first bits, each trail byte adds six more,
 * and the finished code point is tested against the range of its length. The first failure ends
 * the check; empty text is valid.
 */
#include "store/utf8.hpp"

#include <cstddef>

namespace xqt::store {

bool is_utf8(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  size_t pos = 0;
  while (pos < text.size()) {
    const unsigned lead = byte(pos);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    size_t length;
    char32_t code_point;
    char32_t minimum;  // the lowest code point of the length; below it is an overlong form
    // 0xC0 and 0xC1 are left out, since they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, code_point = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, code_point = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - pos < length) return false;
    for (size_t i = 1; i < length; ++i) {
      const unsigned trail = byte(pos + i);
      if ((trail & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (trail & 0x3F);
    }
    // E0 80 AF decodes to 0x2F, below 0x800; F4 90 80 80 gives 0x110000.
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      return false;
    }
    pos += length;
  }
  return true;
}

}  // namespace xqt::store
