// OpenSSL's SHA-256 functions without the EVP layer: in OpenSSL 3, the first EVP digest sets up
// the default provider and its algorithm tables, which costs 1.5 ms of every show, balance and
// new for one hash of a hundred bytes; these functions hash at once. OpenSSL 3 marks them
// deprecated in favour of EVP, but keeps them (they are what EVP itself runs for SHA-256).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "keys/internal/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

namespace xqt::keys {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  // OpenSSL set up without its configuration file: the program reads no file but the wallets,
  // and OPENSSL_CONF must not be able to load code into a process that holds a seed phrase.
  static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  if (!ready) throw std::runtime_error("OpenSSL cannot be initialised");
  Sha256Digest digest;
  SHA256_CTX context;
  const bool hashed = SHA256_Init(&context) == 1 &&
                      SHA256_Update(&context, bytes.data(), bytes.size()) == 1 &&
                      SHA256_Final(digest.data(), &context) == 1;
  // The state holds what was hashed (a seed phrase): it leaves no trace on the stack.
  OPENSSL_cleanse(&context, sizeof context);
  if (!hashed) throw std::runtime_error("SHA-256 is not available from OpenSSL");
  return digest;
}

Sha256Digest sha256(std::string_view text) {
  return sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace xqt::keys
