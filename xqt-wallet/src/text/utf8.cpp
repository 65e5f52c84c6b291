#include "text/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The sequence at the start of `text` (not empty): its length when it is well formed, with its
// code point in `code`; otherwise 0, with the length of its maximal ill-formed subsequence in
// `bad`.
std::size_t decode(std::string_view text, char32_t& code, std::size_t& bad) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  std::size_t length;
  // The range of the second byte; the later ones are 0x80 to 0xBF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below
    if (lead == 0xED) high = 0x9F;  // surrogates above
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
  } else {
    bad = 1;
    return 0;
  }
  char32_t value = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    if (next < low || next > high) {
      bad = k;
      return 0;
    }
    value = (value << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  code = value;
  return length;
}

// Calls `take(bytes, code)` for each scalar value of `text` in turn, with U+FFFD for each
// maximal ill-formed subsequence.
template <class Take>
void decode_lossy(std::string_view text, Take&& take) {
  while (!text.empty()) {
    char32_t code;
    std::size_t bad = 0;
    std::size_t length = decode(text, code, bad);
    if (length == 0) {
      length = bad;
      code = kReplacement;
    }
    take(text.substr(0, length), code);
    text.remove_prefix(length);
  }
}

}  // namespace

std::size_t decode_utf8(std::string_view text, char32_t& code) {
  std::size_t bad;
  return decode(text, code, bad);
}

std::size_t valid_utf8_prefix(std::string_view text) {
  const auto* start = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = start;
  const auto* end = p + text.size();
  while (p != end) {
    // ASCII runs, eight bytes at a time where possible.
    while (end - p >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, p, 8);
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
    if (length == 0) break;
    p += length;
  }
  return static_cast<std::size_t>(p - start);
}

bool is_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  decode_lossy(text, [&out](std::string_view bytes, char32_t code) {
    // A U+FFFD of the text itself is written the same way.
    out += code == kReplacement ? std::string_view("\xEF\xBF\xBD") : bytes;
  });
  return out;
}

std::vector<char32_t> scalar_values(std::string_view text) {
  std::vector<char32_t> out;
  decode_lossy(text, [&out](std::string_view, char32_t code) { out.push_back(code); });
  return out;
}

std::size_t encode_utf8(std::uint32_t code_point, char (&out)[4]) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  char bytes[4];
  out.append(bytes, encode_utf8(code_point, bytes));
}

}  // namespace xqt::text
