#include "keys/seed_phrase.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>

#include "keys/bip39.hpp"
#include "keys/sha256.hpp"

namespace xqt::keys {

std::expected<std::string, RandomSourceError> new_seed_phrase() {
  std::array<std::uint8_t, 16> entropy;
  std::expected<std::string, RandomSourceError> phrase;
  if (auto filled = os_random().fill(entropy); filled) {
    phrase = encode_mnemonic_128(entropy);
  } else {
    phrase = std::unexpected(filled.error());
  }
  OPENSSL_cleanse(entropy.data(), entropy.size());
  return phrase;
}

Address address_from_phrase(std::string_view phrase) { return Address(sha256(phrase)); }

}  // namespace xqt::keys
