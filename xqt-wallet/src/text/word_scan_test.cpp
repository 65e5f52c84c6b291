#include "text/word_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace xqt::text::word_scan {
namespace {

// Two kinds as the JSON reader and writer use them, each with its byte-at-a-time definition.
std::uint64_t quote_escape_or_control(std::uint64_t word) {
  return equal_to(word, '"') | equal_to(word, '\\') | below(word, 0x20);
}
bool is_quote_escape_or_control(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

std::uint64_t not_printable_ascii(std::uint64_t word) {
  return below(word, 0x20) | above(word, 0x7E);
}
bool is_not_printable_ascii(unsigned char c) { return c < 0x20 || c >= 0x7F; }

std::uint64_t zero_or_after_z(std::uint64_t word) { return equal_to(word, 0) | above(word, 'z'); }
bool is_zero_or_after_z(unsigned char c) { return c == 0 || c > 'z'; }

// Every pair of byte values one after the other, at places in a word and across the boundary of
// two, in runs of every length up to eleven and of 18 and 19, which end in a partial word: the
// first byte of the kind is found, never a byte that a borrow or carry of a neighbour marks.
TEST(WordScanTest, FindsTheFirstByteOfTheKindWhereverItStands) {
  constexpr std::size_t kSize = 19;
  std::array<unsigned char, kSize> bytes;
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      for (std::size_t at : {0, 1, 2, 3, 5, 6, 7, 9, 17}) {
        bytes.fill('a');
        bytes[at] = static_cast<unsigned char>(first);
        bytes[at + 1] = static_cast<unsigned char>(second);
        for (std::size_t size : {at + 1, at + 2, kSize}) {
          auto expected = [&](bool (*is)(unsigned char)) {
            std::size_t i = 0;
            while (i < size && !is(bytes[i])) ++i;
            return i;
          };
          ASSERT_EQ(find_first(bytes.data(), size, quote_escape_or_control),
                    expected(is_quote_escape_or_control))
              << first << " " << second << " at " << at << " of " << size;
          ASSERT_EQ(find_first(bytes.data(), size, not_printable_ascii),
                    expected(is_not_printable_ascii))
              << first << " " << second << " at " << at << " of " << size;
          ASSERT_EQ(find_first(bytes.data(), size, zero_or_after_z), expected(is_zero_or_after_z))
              << first << " " << second << " at " << at << " of " << size;
        }
      }
    }
  }
  EXPECT_EQ(find_first(bytes.data(), 0, not_printable_ascii), 0u);
}

}  // namespace
}  // namespace xqt::text::word_scan
