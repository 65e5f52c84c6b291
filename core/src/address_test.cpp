/*
 * Checks address text in both directions against fixed strings, and pins the exact message for
 * each kind of malformed input. Known addresses go through encoding and decoding; refused texts
 * are tables of input and message that run through one shared helper. Where an input breaks
 * several rules at once, the expected message fixes which check must win. The last two tests call
 * the bech32 functions directly, to build input that an Address cannot produce and to reach prefix
 * errors that the fixed prefix never triggers.
 */
#include "xqt/address.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "bech32.hpp"

namespace xqt {
namespace {

// Shifts only a to z, so digits, the separator "1" and bytes above 127 stay as they are; 'q' (113)
// becomes 113 - 97 + 65 = 81, 'Q'.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The bytes 0, 1, 2 up to 31: each differs from the others, so a swapped or dropped byte shows in
// the text.
Address::Bytes sequence_bytes() {
  Address::Bytes bytes;
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// 32 zero bytes are 256 bits, which need 52 five-bit values (260 bits, the last four being
// padding). Value 0 is written "q", so the text is "xqt1", 52 times "q" and the six checksum
// characters "c0ag7t": 62 in all.
constexpr const char* kZeroText = "xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc0ag7t";

struct RoundTrip {
  Address::Bytes bytes;
  const char* text;
};

TEST(AddressTest, EncodesAndDecodesKnownAddresses) {
  const RoundTrip cases[] = {
      {Address::Bytes{}, kZeroText},
      {sequence_bytes(), "xqt1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0s3mk27j"},
      {[] {
         Address::Bytes b;
         // All bits set gives 51 values of 31 ("l"). The last value holds the one remaining bit
         // and four zero padding bits, 10000 in binary or 16, which is the "s" before the checksum
         // "637ehu".
         b.fill(0xFF);
         return b;
       }(),
       "xqt1llllllllllllllllllllllllllllllllllllllllllllllllllls637ehu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Address address(c.bytes);
    // Compares the contained string, so a failed encoding also fails here. ASSERT leaves the whole
    // test, and the cases after this one do not run.
    ASSERT_EQ(to_bech32(address), c.text);
    EXPECT_EQ(to_string(address), c.text);
    EXPECT_EQ(from_bech32(c.text), address);
    // All upper case is the same address.
    EXPECT_EQ(from_bech32(upper(c.text)), address);
  }
}

// The text is a std::string because several inputs are joined at run time from a prefix and a run
// of "q".
struct Refusal {
  std::string text;
  std::string message;
};

// Runs each text through from_bech32 and compares the whole message, which covers the kind of
// error and also the character, prefix or byte count it carries.
void expect_refusals(const std::vector<Refusal>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto result = from_bech32(c.text);
    // error() may be read only when there is no value, so this has to stop first. It returns from
    // this helper alone: the remaining cases of the table are skipped, but the calling test goes
    // on.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), c.message);
  }
}

// Each decoding failure, and cases where two checks compete and the order decides.
TEST(AddressTest, RefusesMalformedTextWithTheFirstFailingCheck) {
  // As many data characters as 32 zero bytes take. Where nothing is appended, the last six are
  // read as the checksum, so such a text cannot get further than the checksum check.
  const std::string zeros52(52, 'q');
  // For padding, 49 values are 245 bits, 30 bytes and 5 bits over, and a remainder of 5 or more is
  // refused even when zero. With 52 values the four spare bits must be zero: "p" (00001) sets the
  // lowest and "g" (01000) the highest. 53 values are 265 bits, 33 bytes and one spare bit. Among
  // the bytes that are not UTF-8, C3 is cut short, E0 80 80 is an overlong form and ED A0 80 a
  // surrogate.
  expect_refusals({
      // No separator; empty or over-long prefix.
      {"qqqqqqqqqqqq", "bech32 error: missing human-readable separator, \"1\""},
      {"", "bech32 error: missing human-readable separator, \"1\""},
      {"1" + zeros52 + "c0ag7t", "bech32 error: invalid length"},
      {std::string(84, 'x') + "1" + zeros52, "bech32 error: invalid length"},
      // Prefix bytes outside 33..126 show as the character of that code point.
      {"x qt1" + zeros52, "bech32 error: invalid character (code= )"},
      {"xq\xC3t1" + zeros52, "bech32 error: invalid character (code=\xC3\x83)"},
      {"xQt1" + zeros52, "bech32 error: mixed-case strings not allowed"},
      // A bad byte before the mixed case is what is reported, and the other way round.
      {"x\x7FQt1", "bech32 error: invalid character (code=\x7F)"},
      {"xQ\x7Ft1", "bech32 error: mixed-case strings not allowed"},
      // Data characters: case first, then alphabet; the last "1" splits.
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqQqqqqqqqqqqqqqqqqqqqqqqqqqqqc0ag7t",
       "bech32 error: mixed-case strings not allowed"},
      {"XQT1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqC0AG7T",
       "bech32 error: mixed-case strings not allowed"},
      {"xqt1qqqB", "bech32 error: mixed-case strings not allowed"},
      {"xqt1qbqqqqqqq", "bech32 error: invalid character (code=b)"},
      {"xqt1qiqqqqqqq", "bech32 error: invalid character (code=i)"},
      {"xqt1qoqqqqqqq", "bech32 error: invalid character (code=o)"},
      {"xqt1qq qqqqqq", "bech32 error: invalid character (code= )"},
      {"xqt1q\xC3\xA9qqqqqqq", "bech32 error: invalid character (code=\xC3\xA9)"},
      {"xqt1q\xF0\x9F\x98\x80q", "bech32 error: invalid character (code=\xF0\x9F\x98\x80)"},
      // Bytes that are not UTF-8 show as U+FFFD.
      {"xqt1q\xFFqqqqqqq", "bech32 error: invalid character (code=\xEF\xBF\xBD)"},
      {"xqt1q\xC3", "bech32 error: invalid character (code=\xEF\xBF\xBD)"},
      {"xqt1q\xE0\x80\x80", "bech32 error: invalid character (code=\xEF\xBF\xBD)"},
      {"xqt1q\xED\xA0\x80", "bech32 error: invalid character (code=\xEF\xBF\xBD)"},
      {"x1qt1" + zeros52, "bech32 error: invalid checksum"},
      // Too few data characters for a checksum.
      {"xqt1", "bech32 error: invalid length"},
      {"xqt1qqqqq", "bech32 error: invalid length"},
      // Checksum: a changed character; computed over the upper-case prefix.
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc0ag7q",
       "bech32 error: invalid checksum"},
      {"XQT1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQM3T73R",
       "bech32 error: invalid checksum"},
      // Foreign prefix (shown lowered) comes before the variant.
      {"abc1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqpu6d56",
       "invalid HRP for XQT address: abc"},
      {"ABC1QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQPU6D56",
       "invalid HRP for XQT address: abc"},
      {"abc1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq5q2p3c",
       "invalid HRP for XQT address: abc"},
      // Bech32m checksum over the same 52 values.
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqdndymf",
       "invalid bech32 variant for XQT address"},
      // 49 zero values leave 5 bits, 51 leave 7; 52 values with a set bit among the last four.
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqx9h6fx",
       "bech32 error: invalid padding"},
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqw656pa",
       "bech32 error: invalid padding"},
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqp9efare",
       "bech32 error: invalid padding"},
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqgxmeyqk",
       "bech32 error: invalid padding"},
      // 53 values: one left-over bit, zero or one.
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqygy2p0",
       "invalid XQT address length: expected 32 bytes, got 33"},
      {"xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqpe7slua",
       "bech32 error: invalid padding"},
      // A checksum and nothing else.
      {"xqt1m6wqpd", "invalid XQT address length: expected 32 bytes, got 0"},
  });
}

// BIP-173 and BIP-350 test vectors. The valid ones carry foreign prefixes, so a passing
// checksum shows as the prefix message.
TEST(AddressTest, BipVectors) {
  // Literals such as "\x7F" are closed before the text goes on because a hex escape takes in every
  // hex digit that follows: "\x7F1a" would be read as one escape. The data part starts after the
  // last "1", which is why "11qqq..." has the prefix "1" and the 83-character prefix may itself
  // contain a "1".
  expect_refusals({
      {"A12UEL5L", "invalid HRP for XQT address: a"},
      {"a12uel5l", "invalid HRP for XQT address: a"},
      {"an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
       "invalid HRP for XQT address: "
       "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio"},
      {"abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw", "invalid HRP for XQT address: abcdef"},
      {"11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
       "invalid HRP for XQT address: 1"},
      {"split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w",
       "invalid HRP for XQT address: split"},
      {"?1ezyfcl", "invalid HRP for XQT address: ?"},
      {"A1LQFN3A", "invalid HRP for XQT address: a"},
      {"a1lqfn3a", "invalid HRP for XQT address: a"},
      {"an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11sg7hg6",
       "invalid HRP for XQT address: "
       "an83characterlonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber1"},
      {"abcdef1l7aum6echk45nj3s0wdvt2fg8x9yrzpqzd3ryx", "invalid HRP for XQT address: abcdef"},
      {"11llllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllllludsr8",
       "invalid HRP for XQT address: 1"},
      {"split1checkupstagehandshakeupstreamerranterredcaperredlc445v",
       "invalid HRP for XQT address: split"},
      {"?1v759aa", "invalid HRP for XQT address: ?"},

      {"\x20"
       "1nwldj5",
       "bech32 error: invalid character (code= )"},
      {"\x7F"
       "1axkwrx",
       "bech32 error: invalid character (code=\x7F)"},
      {"\x80"
       "1eym55h",
       "bech32 error: invalid character (code=\xC2\x80)"},
      {"an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pv"
       "x",
       "bech32 error: invalid length"},
      {"pzry9x0s0muk", "bech32 error: missing human-readable separator, \"1\""},
      {"1pzry9x0s0muk", "bech32 error: invalid length"},
      {"x1b4n0q5v", "bech32 error: invalid character (code=b)"},
      {"li1dgmt3", "bech32 error: invalid length"},
      {"de1lg7wt\xFF", "bech32 error: invalid character (code=\xEF\xBF\xBD)"},
      {"A1G7SGD8", "bech32 error: invalid checksum"},
      {"10a06t8", "bech32 error: invalid length"},
      {"1qzzfhee", "bech32 error: invalid length"},
      {"\x20"
       "1xj0phk",
       "bech32 error: invalid character (code= )"},
      {"\x7F"
       "1g6xzxy",
       "bech32 error: invalid character (code=\x7F)"},
      {"\x80"
       "1vctc34",
       "bech32 error: invalid character (code=\xC2\x80)"},
      {"an84characterslonghumanreadablepartthatcontainsthetheexcludedcharactersbioandnumber11d6pts"
       "4",
       "bech32 error: invalid length"},
      {"qyrz8wqd2c9m", "bech32 error: missing human-readable separator, \"1\""},
      {"1qyrz8wqd2c9m", "bech32 error: invalid length"},
      {"y1b0jsk6g", "bech32 error: invalid character (code=b)"},
      {"lt1igcx5c0", "bech32 error: invalid character (code=i)"},
      {"in1muywd", "bech32 error: invalid length"},
      {"mm1crxm3i", "bech32 error: invalid character (code=i)"},
      {"au1s5cgom", "bech32 error: invalid character (code=o)"},
      {"M1VUXWEZ", "bech32 error: invalid checksum"},
      {"16plkw9", "bech32 error: invalid length"},
      {"1p2gdwpf", "bech32 error: invalid length"},
  });
}

// No limit on the overall length: a long valid text fails only on its byte count.
TEST(AddressTest, LongTextFailsOnlyOnItsByteCount) {
  // 100000 bytes are 800000 bits, exactly 160000 five-bit values, so no padding is left that could
  // fail before the byte count is checked.
  const std::vector<std::uint8_t> payload(100000, 0xA5);
  // Encoded directly, since to_bech32 takes only 32-byte addresses. The right prefix, variant and
  // checksum let the text pass every earlier check; it is 3 + 1 + 160000 + 6 = 160010 characters
  // long.
  const auto text = bech32::encode("xqt", bech32::to_values(payload), bech32::Variant::Bech32);
  ASSERT_TRUE(text.has_value());
  const auto result = from_bech32(*text);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AddressError(AddressError::InvalidLength{100000}));
}

// The bare Kind values convert to Bech32Error for the comparison, so the character must match too:
// it is zero except for invalid_character.
TEST(AddressTest, EncoderAppliesThePrefixRules) {
  const std::uint8_t values[] = {0, 1, 2};
  EXPECT_EQ(bech32::encode("", values, bech32::Variant::Bech32).error(),
            Bech32Error::Kind::LengthInvalid);
  EXPECT_EQ(bech32::encode("aB", values, bech32::Variant::Bech32).error(),
            Bech32Error::Kind::CaseMixed);
  EXPECT_EQ(bech32::encode("a b", values, bech32::Variant::Bech32).error(),
            Bech32Error::invalid_character(U' '));
  // An all-upper-case prefix is written lowered, with the checksum of the lowered prefix.
  EXPECT_EQ(bech32::encode("A", {}, bech32::Variant::Bech32), "a12uel5l");
  // Same prefix and no data as in the line above, so the six characters that differ come from the
  // variant alone. Both results also stand among the BIP vectors, where the decoder accepts their
  // checksums and refuses only the prefix.
  EXPECT_EQ(bech32::encode("A", {}, bech32::Variant::Bech32m), "a1lqfn3a");
}

}  // namespace
}  // namespace xqt
