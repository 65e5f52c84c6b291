/*
 * Escapes bytes as "%XX", reverses such escapes and recognises Windows drive letters for the URL
 * parser. A table built at compile time keeps one bit per encode set for each byte, so the encoder
 * settles a byte with one lookup, whatever the set. Decoding does not consult the sets, and no
 * call leaves state behind for the next.
 */
#include "node/url/internal/percent.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xqt::url {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(set); }

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  constexpr std::uint8_t kFragment = bit(EncodeSet::Fragment);
  constexpr std::uint8_t kQuery = bit(EncodeSet::Query);
  constexpr std::uint8_t kSpecialQuery = bit(EncodeSet::SpecialQuery);
  constexpr std::uint8_t kPath = bit(EncodeSet::Path);
  constexpr std::uint8_t kUserinfo = bit(EncodeSet::Userinfo);
  std::array<std::uint8_t, 256> table{};
  // Every set holds the C0 control set: such a byte is in all of them.
  for (std::size_t b = 0; b < table.size(); ++b) {
    if (b < 0x20 || b > 0x7E) table[b] = 0xFF;
  }
  auto add = [&](std::string_view bytes, std::uint8_t sets) {
    for (char c : bytes) table[static_cast<unsigned char>(c)] |= sets;
  };
  // "%" is in none of these lists, so text that is already escaped is not escaped twice: "%20"
  // stays "%20" and does not become "%2520".
  add(" \"<>", kFragment | kQuery | kSpecialQuery | kPath | kUserinfo);
  add("`", kFragment | kPath | kUserinfo);
  add("#", kQuery | kSpecialQuery | kPath | kUserinfo);
  add("'", kSpecialQuery);
  add("?^{}", kPath | kUserinfo);
  add("/:;=@[\\]|", kUserinfo);
  return table;
}

constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Setting bit 0x20 folds upper case onto lower case: 'F' (0x46) becomes 'f' (0x66).
  const char lower = static_cast<char>(c | 0x20);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) { return kEncodeTable[byte] & bit(set); }

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (bytes.size() > 64) {
    // A long run: make room once rather than grow the text step by step.
    const auto encoded = static_cast<std::size_t>(std::ranges::count_if(
        bytes, [set](char c) { return in_encode_set(static_cast<unsigned char>(c), set); }));
    // An escaped byte takes three bytes instead of one, hence two more for each: 100 bytes with 10
    // to escape need 120.
    out.reserve(out.size() + bytes.size() + 2 * encoded);
  }
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape cut short by the end, such as "%4", is copied as it stands. Decoded bytes are not
    // read again: "%2541" gives "%41", not "A".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_windows_drive_letter(std::string_view text, bool normalized) {
  return text.size() == 2 && is_ascii_alpha(text[0]) &&
         (text[1] == ':' || (!normalized && text[1] == '|'));
}

bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char c = text[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

}  // namespace xqt::url
