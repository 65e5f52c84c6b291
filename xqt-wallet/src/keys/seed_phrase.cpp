#include "keys/seed_phrase.hpp"

#include "keys/internal/bip39.hpp"
#include "keys/internal/sha256.hpp"

namespace xqt::keys {

std::expected<SecretBuffer, RandomSourceError> new_seed_phrase() {
  SecretBuffer entropy(16);
  entropy.resize(16);
  if (auto filled = os_random().fill(entropy.bytes()); !filled) {
    return std::unexpected(filled.error());
  }
  return encode_mnemonic_128(entropy.bytes().first<16>());
}

Address address_from_phrase(std::string_view phrase) { return Address(sha256(phrase)); }

}  // namespace xqt::keys
