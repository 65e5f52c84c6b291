/*
 * Validates and decodes UTF-8 by stepping through the bytes with one shared decoder, decode_one.
 * The public functions differ in what they do at an ill-formed spot: the prefix and validity
 * checks stop there, while the decoding and lossy forms put in U+FFFD and go on after it.
 */
#include "cli/utf8.hpp"

namespace xqt::cli {
namespace {

// Decodes one scalar value at `bytes[i]`. Returns the number of bytes it takes, or 0 when the
// bytes there are ill-formed; then `bad` is the length of the maximal ill-formed subsequence.
size_t decode_one(std::string_view bytes, size_t i, char32_t& value, size_t& bad) {
  // Plain char may be signed, which would make bytes from 0x80 up compare as negative.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    value = lead;
    return 1;
  }
  size_t length;
  // Narrowing this range for four lead bytes rules out overlong forms (e0, f0), surrogates (ed)
  // and values above U+10FFFF (f4).
  unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    bad = 1;
    return 0;
  }
  // Keeps the lead's payload bits: for c3 a9 the mask is 0x1f, leaving 3, and the loop makes (3 <<
  // 6) | 0x29 = 0xe9.
  value = lead & (0x7f >> length);
  for (size_t k = 1; k < length; ++k) {
    const size_t at = i + k;
    const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xbf;
    if (at >= bytes.size() || byte(at) < lo || byte(at) > hi) {
      // The offending byte isn't counted, so it is decoded afresh: in e2 82 41 two bytes are bad
      // and the 41 survives. The count is at least 1, so callers always advance.
      bad = k;
      return 0;
    }
    value = (value << 6) | (byte(at) & 0x3f);
  }
  return length;
}

}  // namespace

size_t valid_utf8_prefix(std::string_view bytes) {
  size_t i = 0;
  char32_t value;
  size_t bad;
  while (i < bytes.size()) {
    size_t n = decode_one(bytes, i, value, bad);
    if (n == 0) break;
    i += n;
  }
  return i;
}

bool is_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  size_t i = 0;
  char32_t value;
  size_t bad;
  while (i < text.size()) {
    size_t n = decode_one(text, i, value, bad);
    if (n == 0) {
      out.push_back(0xfffd);
      i += bad;
    } else {
      out.push_back(value);
      i += n;
    }
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  char32_t value;
  size_t bad;
  while (i < bytes.size()) {
    size_t n = decode_one(bytes, i, value, bad);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace xqt::cli
