/*
 * Turns entropy into a BIP39 phrase. encode_mnemonic checks the size at run time and
 * encode_mnemonic_128 fixes it by type; both then run encode_words, which relies on a valid size.
 * That function reads the entropy and its checksum as one row of bits and looks up words in the
 * table of english_words, whose entries are views into the embedded list, not copies.
 */
#include "keys/internal/bip39.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "data/bip39_english.hpp"
#include "keys/internal/sha256.hpp"
#include "keys/secret.hpp"

namespace xqt::keys {
namespace {

constexpr std::size_t kBitsPerWord = 11;
constexpr std::size_t kLongestWord = 8;

std::array<std::string_view, kWordCount> split_word_list() {
  std::string_view text(reinterpret_cast<const char*>(data::bip39_english),
                        data::bip39_english_size);
  std::array<std::string_view, kWordCount> words;
  std::size_t count = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A 2049th line stops here with text left over, which the check below refuses.
    if (count == kWordCount) break;
    words[count++] = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  if (count != kWordCount || !text.empty()) {
    throw std::logic_error("the built-in BIP39 word list does not hold 2048 lines");
  }
  return words;
}

// The words for entropy of a valid size.
SecretBuffer encode_words(std::span<const std::uint8_t> entropy) {
  const std::size_t entropy_bits = entropy.size() * 8;
  // For 16 bytes this is (128 + 4) / 11 = 12 words, for 32 bytes (256 + 8) / 11 = 24; valid sizes
  // leave no remainder.
  const std::size_t word_count = (entropy_bits + entropy_bits / 32) / kBitsPerWord;
  Sha256Digest checksum = sha256(entropy);
  // Bit i of the entropy followed by its checksum, most significant bit of each byte first.
  const auto bit = [&](std::size_t i) -> unsigned {
    const std::uint8_t byte = i < entropy_bits ? entropy[i / 8] : checksum[(i - entropy_bits) / 8];
    return (byte >> (7 - i % 8)) & 1u;
  };

  const auto words = english_words();
  // Room for the longest phrase, so that it never moves.
  SecretBuffer phrase(word_count * (kLongestWord + 1));
  for (std::size_t w = 0; w < word_count; ++w) {
    unsigned index = 0;
    // Eleven bits give 0 to 2047, so the index stays inside the 2048 words.
    for (std::size_t k = 0; k < kBitsPerWord; ++k) index = (index << 1) | bit(w * kBitsPerWord + k);
    if (w > 0) phrase.push_back(' ');
    phrase.append(words[index]);
  }
  // The digest comes from secret entropy and its first bits are in the phrase, so it is wiped.
  OPENSSL_cleanse(checksum.data(), checksum.size());
  return phrase;
}

}  // namespace

std::string MnemonicError::message() const {
  return "entropy was not between 128-256 bits or not a multiple of 32 bits: " +
         std::to_string(bits_) + " bits";
}

std::span<const std::string_view, kWordCount> english_words() {
  // Split once, even when threads make the first call together; if the split throws, the next call
  // tries again.
  static const std::array<std::string_view, kWordCount> words = split_word_list();
  return words;
}

std::expected<SecretBuffer, MnemonicError> encode_mnemonic(std::span<const std::uint8_t> entropy) {
  const std::size_t bits = entropy.size() * 8;
  if (bits < 128 || bits > 256 || bits % 32 != 0) return std::unexpected(MnemonicError(bits));
  return encode_words(entropy);
}

SecretBuffer encode_mnemonic_128(std::span<const std::uint8_t, 16> entropy) {
  return encode_words(entropy);
}

}  // namespace xqt::keys
