/*
 * Draws 16 random bytes into secret memory and encodes them as words, and derives or checks an
 * address by hashing the phrase text.
 */
#include "keys/seed_phrase.hpp"

#include <openssl/crypto.h>

#include <expected>
#include <string_view>

#include "keys/internal/bip39.hpp"
#include "keys/internal/sha256.hpp"
#include "keys/random.hpp"
#include "keys/secret.hpp"
#include "xqt/address.hpp"

namespace xqt::keys {

std::expected<SecretBuffer, RandomSourceError> new_seed_phrase() {
  SecretBuffer entropy(16);
  // The constructor only reserves pages and leaves the size at zero; without this resize, bytes()
  // would be an empty span and first<16>() out of range.
  entropy.resize(16);
  if (auto filled = os_random().fill(entropy.bytes()); !filled) {
    return std::unexpected(filled.error());
  }
  return encode_mnemonic_128(entropy.bytes().first<16>());
}

Address address_from_phrase(std::string_view phrase) { return Address(sha256(phrase)); }

bool phrase_has_address(std::string_view phrase, const Address& address) {
  Sha256Digest digest = sha256(phrase);
  const bool same = digest == address.bytes();
  OPENSSL_cleanse(digest.data(), digest.size());
  return same;
}

}  // namespace xqt::keys
