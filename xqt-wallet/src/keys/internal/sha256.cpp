#include "keys/internal/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace xqt::keys {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  // OpenSSL set up without its configuration file: the program reads no file but the wallets,
  // and OPENSSL_CONF must not be able to load code into a process that holds a seed phrase.
  static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  if (!ready) throw std::runtime_error("OpenSSL cannot be initialised");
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
