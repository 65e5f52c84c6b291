#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <ios>
#include <string>
#include <string_view>
#include <vector>

namespace xqt::text {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, DecodesWellFormedSequencesOnly) {
  struct Decoded {
    std::string_view bytes;
    std::size_t length;
    char32_t code;
  };
  const Decoded cases[] = {
      {"A", 1, U'A'},
      {"\0"sv, 1, 0},
      {"\u0080", 2, 0x80},
      {"\u00e9x", 2, 0xE9},
      {"\u0800", 3, 0x800},
      {"\u20ac", 3, 0x20AC},
      {"\ud7ff", 3, 0xD7FF},
      {"\ue000", 3, 0xE000},
      {"\U00010000", 4, 0x10000},
      {"\U0010FFFF", 4, 0x10FFFF},
      {"\x80", 0, 0},
      {"\xc1\xbf", 0, 0},
      {"\xe0\x9f\xbf", 0, 0},
      {"\xed\xa0\x80", 0, 0},
      {"\xed\xbf\xbf", 0, 0},
      {"\xf0\x8f\xbf\xbf", 0, 0},
      {"\xf4\x90\x80\x80", 0, 0},
      {"\xf5\x80\x80\x80", 0, 0},
      {"\xf0\x9f\x98", 0, 0},
      {"\xc3(", 0, 0},
      {"\xf8\x88\x80\x80\x80", 0, 0},
  };
  for (const Decoded& c : cases) {
    char32_t code = 0;
    EXPECT_EQ(decode_utf8(c.bytes, code), c.length) << c.bytes;
    if (c.length != 0) {
      EXPECT_EQ(code, c.code);
    }
  }
}

// Every scalar value is encoded and decoded back, with the length its value calls for.
TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text;
    append_utf8(text, c);
    char32_t code = 0;
    ASSERT_EQ(decode_utf8(text, code), text.size()) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(code, c);
    ASSERT_EQ(text.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    ASSERT_TRUE(is_utf8(text));
  }
}

// The checks and the lossy forms agree on where the well-formed text ends, and each maximal
// ill-formed subsequence becomes one U+FFFD.
TEST(Utf8, LossyFormsReplaceEachMaximalIllFormedSubsequence) {
  struct Case {
    std::string_view text;
    std::size_t valid_prefix;
    std::string_view lossy;
    std::size_t scalar_values;
  };
  const Case cases[] = {
      {"", 0, "", 0},
      {"caf\u00e9 \U0001F600", 10, "caf\u00e9 \U0001F600", 6},
      {"\ufffd", 3, "\ufffd", 1},
      // A sequence cut short is one subsequence, as long as it could still have been well formed.
      {"\xf1\x80\x80Z", 0, "\ufffdZ", 2},
      {"a\xe2\x82", 1, "a\ufffd", 2},
      {"a\xe2\x82z", 1, "a\ufffdz", 3},
      // Bytes that can start or continue nothing are one each.
      {"\xc0\xaf", 0, "\ufffd\ufffd", 2},
      {"\xe0\x80\x80", 0, "\ufffd\ufffd\ufffd", 3},
      {"\xed\xa0\x80", 0, "\ufffd\ufffd\ufffd", 3},
      {"\xf4\x90\x80\x80", 0, "\ufffd\ufffd\ufffd\ufffd", 4},
      {"\xff\xfe", 0, "\ufffd\ufffd", 2},
      // ASCII read eight bytes at a time, up to the first byte that is not ASCII.
      {"01234567\x80", 8, "01234567\ufffd", 9},
      {"0123456789abcdef\xff", 16, "0123456789abcdef\ufffd", 17},
      {"0123456789\u00e9bcdef\xe2\x82\xac", 20, "0123456789\u00e9bcdef\u20ac", 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(valid_utf8_prefix(c.text), c.valid_prefix);
    EXPECT_EQ(is_utf8(c.text), c.valid_prefix == c.text.size());
    EXPECT_EQ(lossy_utf8(c.text), c.lossy);
    std::vector<char32_t> values = scalar_values(c.text);
    EXPECT_EQ(values.size(), c.scalar_values);
    EXPECT_EQ(values, scalar_values(c.lossy));
  }
  EXPECT_EQ(scalar_values("a\xe2\x82\u00e9"), (std::vector<char32_t>{U'a', 0xFFFD, 0xE9}));
}

}  // namespace
}  // namespace xqt::text
