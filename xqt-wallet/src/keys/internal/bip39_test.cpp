/*
 * Checks the phrase encoder against a file of reference vectors and against entropy sizes it must
 * refuse, and checks the word list itself. load_vectors cuts the file into pairs of hex and
 * phrase, from_hex turns the hex into bytes, and the encoder's result is compared with the phrase.
 */
#include "keys/internal/bip39.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_files.hpp"

namespace xqt::keys {
namespace {

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  // Takes two digits at a time, "7f" giving 127; an odd last digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The (entropy hex, phrase) pairs of the vector file: {"english": [["hex", "phrase"], ...]}.
// Its strings hold no escapes, so taking every quoted string in order is enough.
std::vector<std::pair<std::string, std::string>> load_vectors() {
  const std::string text = testing::content_of(testing::test_data_path("bip39-vectors.json"));
  std::vector<std::string> strings;
  for (std::size_t open = text.find('"'); open != std::string::npos;) {
    const std::size_t close = text.find('"', open + 1);
    strings.push_back(text.substr(open + 1, close - open - 1));
    open = text.find('"', close + 1);
  }
  std::vector<std::pair<std::string, std::string>> vectors;
  // strings[0] is the key "english", so the pairs start at 1.
  for (std::size_t i = 1; i + 1 < strings.size(); i += 2) {
    vectors.emplace_back(strings[i], strings[i + 1]);
  }
  return vectors;
}

TEST(Bip39Test, EncodesTheReferenceVectors) {
  const auto vectors = load_vectors();
  // Without the count, a file wrongly read as no pairs would pass the loop below untested.
  ASSERT_EQ(vectors.size(), 24u);
  for (const auto& [hex, phrase] : vectors) {
    SCOPED_TRACE(hex);
    const auto entropy = from_hex(hex);
    const auto encoded = encode_mnemonic(entropy);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(encoded->view(), phrase);
    if (entropy.size() == 16) {
      EXPECT_EQ(encode_mnemonic_128(std::span<const std::uint8_t, 16>(entropy.data(), 16)).view(),
                phrase);
    }
  }
}

TEST(Bip39Test, RefusesEntropyOfOtherSizes) {
  // 12 and 36 bytes are 96 and 288 bits, multiples of 32 but out of range; 17, 18 and 31 bytes are
  // in range but off the step.
  for (const std::size_t size : {0, 1, 12, 15, 17, 18, 31, 33, 36}) {
    const std::vector<std::uint8_t> entropy(size, 0x5A);
    const auto result = encode_mnemonic(entropy);
    ASSERT_FALSE(result.has_value()) << size;
    EXPECT_EQ(result.error().message(),
              "entropy was not between 128-256 bits or not a multiple of 32 bits: " +
                  std::to_string(size * 8) + " bits");
  }
}

TEST(Bip39Test, WordListIsTheEnglishList) {
  const auto words = english_words();
  EXPECT_EQ(words.front(), "abandon");
  EXPECT_EQ(words.back(), "zoo");
  EXPECT_TRUE(std::ranges::is_sorted(words));
  // In a sorted list equal words would be neighbours, so this shows that no word comes twice.
  EXPECT_EQ(std::ranges::adjacent_find(words), words.end());
  for (const auto word : words) {
    EXPECT_GE(word.size(), 3u) << word;
    // The encoder sizes its buffer for words of up to 8 letters.
    EXPECT_LE(word.size(), 8u) << word;
    EXPECT_TRUE(std::ranges::all_of(word, [](char c) { return c >= 'a' && c <= 'z'; })) << word;
  }
}

}  // namespace
}  // namespace xqt::keys
