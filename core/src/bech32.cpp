/*
 * Converts between Bech32 or Bech32m text and 5-bit values, and between those values and bytes.
 * Decoding splits the text, checks the prefix, turns each data character into a value, and runs
 * prefix and values through the checksum, whose final state tells the variant. Encoding applies
 * the same prefix check and checksum, but feeds zeros where the checksum will stand and derives
 * its characters from the result. Regrouping bits is a separate step: bytes go through to_values
 * before encode, and decoded values through to_bytes afterwards. Failures come back as a
 * Bech32Error, and the first one found ends the work.
 */
#include "bech32.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xqt/address.hpp"

namespace xqt {

namespace {

// The character as UTF-8 text.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte carries the high bits and each following byte six more: U+00E9 gives 0xC0 | 3
    // = 0xC3, then 0x80 | 0x29 = 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Bech32Error::message() const {
  switch (kind_) {
    case Kind::SeparatorMissing:
      return "missing human-readable separator, \"1\"";
    case Kind::ChecksumInvalid:
      return "invalid checksum";
    case Kind::LengthInvalid:
      return "invalid length";
    case Kind::CharacterInvalid: {
      std::string text = "invalid character (code=";
      append_utf8(text, character_);
      return text + ")";
    }
    case Kind::PaddingInvalid:
      return "invalid padding";
    case Kind::CaseMixed:
      return "mixed-case strings not allowed";
  }
  return "invalid bech32 text";  // not reached: every kind is handled above
}

namespace bech32 {
namespace {

// A character's position is its value, so 'q' is 0, 'p' is 1 and 'l' is 31. Encoding indexes this
// string directly and kValueOf is built from it, which keeps the two directions in step.
constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::size_t kMaxPrefixBytes = 83;
constexpr std::size_t kChecksumValues = 6;
constexpr std::uint32_t kBech32Constant = 1;
constexpr std::uint32_t kBech32mConstant = 0x2bc830a3;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// ASCII character -> 5-bit value, either case; -1 for characters outside the alphabet.
constexpr std::array<std::int8_t, 128> kValueOf = [] {
  std::array<std::int8_t, 128> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    const char c = kAlphabet[i];
    table[static_cast<unsigned char>(c)] = static_cast<std::int8_t>(i);
    // Upper-case letters get the same value as their lower-case form, so decode can look up either
    // without lowering the data first. Digits have no second form.
    if (c >= 'a' && c <= 'z')
      table[static_cast<unsigned char>(c - 'a' + 'A')] = static_cast<std::int8_t>(i);
  }
  return table;
}();

bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

enum class LetterCase { None, Lower, Upper };

// Moves `seen` on by one character; false if that mixes the cases.
bool track_case(LetterCase& seen, unsigned char c) {
  if (is_lower(c)) {
    // A character that is not a letter leaves `seen` as it was, so digits and punctuation fit
    // either case.
    if (seen == LetterCase::Upper) return false;
    seen = LetterCase::Lower;
  } else if (is_upper(c)) {
    if (seen == LetterCase::Lower) return false;
    seen = LetterCase::Upper;
  }
  return true;
}

// The prefix rules: 1 to 83 bytes, each 33 to 126, letters of one case. Yields that case.
std::expected<LetterCase, Bech32Error> check_prefix(std::string_view prefix) {
  if (prefix.empty() || prefix.size() > kMaxPrefixBytes) {
    return std::unexpected(Bech32Error::Kind::LengthInvalid);
  }
  LetterCase seen = LetterCase::None;
  for (const unsigned char c : prefix) {
    // The range test runs before the case test on each byte, and the first bad byte from the left
    // decides which error is returned.
    if (c < 33 || c > 126) return std::unexpected(Bech32Error::invalid_character(c));
    if (!track_case(seen, c)) return std::unexpected(Bech32Error::Kind::CaseMixed);
  }
  return seen;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (is_upper(static_cast<unsigned char>(c))) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The checksum's running value over 5-bit values.
class Polymod {
 public:
  void feed(std::uint8_t value) {
    static constexpr std::uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                    0x2a1462b3};
    // The state is 30 bits wide. Its top 5 bits are taken out before the shift, the other 25 move
    // up to make room for the value, and each set bit i of `top` mixes in kGenerator[i]. From the
    // initial state 1, feeding 3 gives (1 << 5) ^ 3 = 35, with no generator used because `top` is
    // 0.
    const std::uint32_t top = state_ >> 25;
    state_ = ((state_ & 0x1ffffff) << 5) ^ value;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) state_ ^= kGenerator[i];
    }
  }
  // The high 3 bits of each prefix byte, a 0, the low 5 bits of each prefix byte.
  void feed_prefix(std::string_view prefix) {
    for (const unsigned char c : prefix) feed(static_cast<std::uint8_t>(c >> 5));
    feed(0);
    for (const unsigned char c : prefix) feed(static_cast<std::uint8_t>(c & 31));
  }
  std::uint32_t value() const { return state_; }

 private:
  std::uint32_t state_ = 1;
};

// The code point of the UTF-8 sequence at text[at] (a byte above 0x7F), or U+FFFD if the bytes
// there are not UTF-8.
char32_t code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t code;
  char32_t smallest;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII, and leads
  // above 0xF4 because they would pass U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    smallest = 0x10000;
  } else {
    return kReplacementCharacter;
  }
  // A sequence cut off by the end of the text must be caught before the loop reads its following
  // bytes.
  if (text.size() - at < length) return kReplacementCharacter;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return kReplacementCharacter;
    code = (code << 6) | (next & 0x3F);
  }
  // `smallest` rejects overlong forms: E0 80 80 yields 0, below 0x800. The last range is the
  // surrogates, such as ED A0 80, which yields 0xD800.
  if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return kReplacementCharacter;
  }
  return code;
}

}  // namespace

std::expected<Decoded, Bech32Error> decode(std::string_view text) {
  // The last '1' is the separator, because a prefix may contain '1' while the data alphabet does
  // not: "x1y1qqqqqq" has the prefix "x1y".
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos) {
    return std::unexpected(Bech32Error::Kind::SeparatorMissing);
  }
  const std::string_view raw_prefix = text.substr(0, separator);
  const std::string_view data = text.substr(separator + 1);

  auto seen = check_prefix(raw_prefix);
  if (!seen) return std::unexpected(seen.error());
  Decoded decoded;
  // The checksum is computed over the lower-case prefix, so lowering must happen before
  // feed_prefix; upper-case text then gives the same checksum as its lower-case form.
  decoded.prefix = *seen == LetterCase::Upper ? lowered(raw_prefix) : std::string(raw_prefix);

  // The case test comes before the alphabet test: "B" in lower-case text is mixed case, not an
  // invalid character.
  decoded.values.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    // This test must precede the lookup, since kValueOf has only 128 entries.
    if (c > 0x7F) return std::unexpected(Bech32Error::invalid_character(code_point_at(data, i)));
    // `seen` carries on from the prefix, so an upper-case prefix with lower-case data is refused
    // too. A prefix without letters leaves the choice to the first letter in the data.
    if (!track_case(*seen, c)) return std::unexpected(Bech32Error::Kind::CaseMixed);
    const std::int8_t value = kValueOf[c];
    if (value < 0) return std::unexpected(Bech32Error::invalid_character(c));
    decoded.values.push_back(static_cast<std::uint8_t>(value));
  }
  // Besides refusing short text, this keeps the subtraction in the resize below from wrapping
  // around. Exactly 6 values pass and leave empty data.
  if (decoded.values.size() < kChecksumValues) {
    return std::unexpected(Bech32Error::Kind::LengthInvalid);
  }

  Polymod polymod;
  polymod.feed_prefix(decoded.prefix);
  // The checksum's own values are fed as well; with them included, an intact text ends on its
  // variant's constant.
  for (const std::uint8_t value : decoded.values) polymod.feed(value);
  if (polymod.value() == kBech32Constant) {
    decoded.variant = Variant::Bech32;
  } else if (polymod.value() == kBech32mConstant) {
    decoded.variant = Variant::Bech32m;
  } else {
    return std::unexpected(Bech32Error::Kind::ChecksumInvalid);
  }
  decoded.values.resize(decoded.values.size() - kChecksumValues);
  return decoded;
}

std::expected<std::string, Bech32Error> encode(std::string_view prefix,
                                               std::span<const std::uint8_t> values,
                                               Variant variant) {
  auto seen = check_prefix(prefix);
  if (!seen) return std::unexpected(seen.error());
  std::string text = lowered(prefix);

  Polymod polymod;
  // `text` must still hold the prefix alone here, as the separator is not part of the checksum.
  polymod.feed_prefix(text);
  text += '1';
  text.reserve(text.size() + values.size() + kChecksumValues);
  for (const std::uint8_t value : values) {
    polymod.feed(value);
    // The value is not range-checked: 32 or more would index past the alphabet, so callers must
    // pass 5-bit values.
    text += kAlphabet[value];
  }
  // Six zeros hold the places of the checksum values. XORing the variant's constant into the
  // result makes decode's run over the finished text end on that constant.
  for (std::size_t i = 0; i < kChecksumValues; ++i) polymod.feed(0);
  const std::uint32_t checksum =
      polymod.value() ^ (variant == Variant::Bech32 ? kBech32Constant : kBech32mConstant);
  for (std::size_t i = 0; i < kChecksumValues; ++i) {
    // The 30-bit checksum is written most significant group first: the shifts are 25, 20, 15, 10,
    // 5 and 0.
    text += kAlphabet[(checksum >> (5 * (kChecksumValues - 1 - i))) & 31];
  }
  return text;
}

std::vector<std::uint8_t> to_values(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> values;
  // Rounds up to whole values: 32 bytes are 256 bits, and (256 + 4) / 5 gives 52.
  values.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t pending = 0;  // the low `bits` bits are not yet written
  int bits = 0;
  for (const std::uint8_t byte : bytes) {
    // At most 4 bits wait from the previous byte, so 12 bits hold everything unwritten and the
    // mask drops what is already out.
    pending = ((pending << 8) | byte) & 0xFFF;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      values.push_back(static_cast<std::uint8_t>((pending >> bits) & 31));
    }
  }
  // For 32 bytes, 51 values take 255 bits; the one bit left moves up by 4 and is followed by four
  // zeros.
  if (bits > 0) values.push_back(static_cast<std::uint8_t>((pending << (5 - bits)) & 31));
  return values;
}

std::expected<std::vector<std::uint8_t>, Bech32Error> to_bytes(
    std::span<const std::uint8_t> values) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.size() * 5 / 8);
  std::uint32_t pending = 0;  // the low `bits` bits are not yet written
  int bits = 0;
  for (const std::uint8_t value : values) {
    pending = ((pending << 5) | value) & 0xFFF;
    bits += 5;
    // One test is enough: at most 7 bits wait and 5 arrive, so 12 is the limit and no second byte
    // can be ready.
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>((pending >> bits) & 0xFF));
    }
  }
  // Five or more left-over bits mean the last value added nothing to any byte. 52 values are 260
  // bits, so 32 bytes come out and 4 bits remain, which must be zero; with no bits left the mask
  // is 0 and the test passes.
  if (bits >= 5 || (pending & ((1u << bits) - 1)) != 0) {
    return std::unexpected(Bech32Error::Kind::PaddingInvalid);
  }
  return bytes;
}

}  // namespace bech32
}  // namespace xqt
