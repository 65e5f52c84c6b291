/*
 * Checks generated phrases by taking them apart again, and address derivation against fixed texts
 * with known results. The first test splits a phrase into words, packs their list positions back
 * into entropy and encodes that once more, so a wrong checksum shows up as a different text.
 */
#include "keys/seed_phrase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "keys/internal/bip39.hpp"
#include "xqt/address.hpp"

namespace xqt::keys {
namespace {

// The 16 entropy bytes behind a 12-word phrase (the checksum bits are dropped).
std::array<std::uint8_t, 16> entropy_of(const std::vector<std::string_view>& phrase_words) {
  const auto words = english_words();
  std::array<std::uint8_t, 16> entropy{};
  std::size_t bit = 0;
  for (const auto word : phrase_words) {
    // The binary search relies on the word list being sorted; a word outside it fails the
    // expectation, but the loop goes on.
    const auto found = std::ranges::lower_bound(words, word);
    EXPECT_TRUE(found != words.end() && *found == word) << word;
    const auto index = static_cast<unsigned>(found - words.begin());
    // Each word carries 11 bits, highest first, so twelve give 132 and the last four are dropped.
    // Bit 11, the first of the second word, lands in entropy[1] under mask 0x10.
    for (int k = 10; k >= 0; --k, ++bit) {
      if (bit < 128 && ((index >> k) & 1))
        entropy[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  }
  return entropy;
}

std::vector<std::string_view> split_on_spaces(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t space = text.find(' ', start);
    // For the last part `space` is npos, and substr cuts the huge count down to the end of the
    // text. Two spaces in a row yield an empty part, which the caller checks for.
    parts.push_back(text.substr(start, space - start));
    if (space == std::string_view::npos) return parts;
    start = space + 1;
  }
}

TEST(SeedPhraseTest, NewPhrasesAreTwelveListWordsWithAValidChecksum) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const auto made = new_seed_phrase();
    ASSERT_TRUE(made.has_value()) << made.error().message();
    const std::string_view phrase = made->view();
    SCOPED_TRACE(phrase);
    const auto words = split_on_spaces(phrase);
    ASSERT_EQ(words.size(), 12u);
    for (const auto word : words) EXPECT_FALSE(word.empty());  // single spaces, none at the ends
    EXPECT_EQ(phrase.find_first_of("\r\n\t"), std::string::npos);
    // Re-encoding the entropy gives the same checksum word.
    EXPECT_EQ(encode_mnemonic_128(entropy_of(words)).view(), phrase);
    seen.emplace(phrase);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(SeedPhraseTest, AddressIsTheDigestOfTheExactPhraseText) {
  const std::string phrase =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
      "about";
  // The second and third texts differ from the first only by trailing white space, yet each must
  // give another address.
  const struct {
    std::string text;
    const char* address;
  } cases[] = {
      {phrase, "xqt1c4t7ajrcmlv99w3l3qy8cne4puyu24fh4d09f8pu69pjpmpuauuqfwrqz7"},
      {phrase + " ", "xqt1w2nawkuvlap8u46spcgm60j2uj8zc4h2lx3j5gqmhr2xqqhpd7hqgljkrk"},
      {phrase + "\n", "xqt1nrecc8l7lh9y3y09enw9a4z274lmy0uahda5rmtrshvfr9plqrvsnze4rv"},
      {"legal winner thank year wave sausage worth useful legal winner thank yellow",
       "xqt1ajcw0wjf33vjpxglpv6g86gl02a048kvd0vz4xj3f9zcjkftr28sjpn3wm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_string(address_from_phrase(c.text)), c.address);
  }
  // The digest's standard byte order: SHA-256 of the phrase begins c5 57 ee c8.
  const auto bytes = address_from_phrase(phrase).bytes();
  EXPECT_EQ(bytes[0], 0xc5);
  EXPECT_EQ(bytes[3], 0xc8);
  EXPECT_EQ(bytes[31], 0x38);
}

}  // namespace
}  // namespace xqt::keys
