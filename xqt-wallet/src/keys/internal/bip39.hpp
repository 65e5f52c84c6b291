// BIP39 mnemonics with the English word list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "keys/secret.hpp"

namespace xqt::keys {

// Entropy of a size the encoder does not take.
class MnemonicError {
 public:
  explicit MnemonicError(std::size_t bits) : bits_(bits) {}
  std::size_t bits() const { return bits_; }
  // "entropy was not between 128-256 bits or not a multiple of 32 bits: <bits> bits"
  std::string message() const;
  bool operator==(const MnemonicError&) const = default;

 private:
  std::size_t bits_;
};

inline constexpr std::size_t kWordCount = 2048;

// The English word list: 2048 lower-case words, sorted, "abandon" first. Built on first use.
std::span<const std::string_view, kWordCount> english_words();

// The mnemonic of 16 to 32 bytes of entropy (in steps of 4): the entropy bits, then the first
// (bits / 32) bits of its SHA-256 digest, read in groups of 11 bits (most significant first) as
// indexes into the word list; the words joined by single spaces, in secret memory.
std::expected<SecretBuffer, MnemonicError> encode_mnemonic(std::span<const std::uint8_t> entropy);

// The same for 16 bytes, which cannot fail: 12 words.
SecretBuffer encode_mnemonic_128(std::span<const std::uint8_t, 16> entropy);

}  // namespace xqt::keys
