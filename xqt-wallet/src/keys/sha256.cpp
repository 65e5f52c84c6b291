/*
 * Computes SHA-256 with OpenSSL's one-shot digest call; the text overload views its characters as
 * bytes and delegates, so a failure throws from either instead of returning an unfilled digest.
 */
#include "keys/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace xqt::keys {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest;
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    throw std::runtime_error("SHA-256 is not available from OpenSSL");
  }
  return digest;
}

Sha256Digest sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace xqt::keys
