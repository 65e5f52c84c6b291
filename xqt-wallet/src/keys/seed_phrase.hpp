// A new wallet's seed phrase and the address that follows from it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "keys/random.hpp"
#include "keys/secret.hpp"
#include "xqt/address.hpp"

namespace xqt::keys {

// A fresh phrase text: 16 bytes from the process-wide random source (os_random()) encoded as
// 12 BIP39 English words joined by single spaces (ASCII, no line break), in secret memory. The
// entropy lives in secret memory too, and is wiped before returning.
//
// A failure of the random source is not an ordinary command error: the caller ends the run at
// once with the fatal stop, message "Error: " + error.message(), exit status 101, writing
// nothing else.
std::expected<SecretBuffer, RandomSourceError> new_seed_phrase();

// The address of a phrase text: the SHA-256 digest of its bytes exactly as given (nothing is
// trimmed or normalised).
Address address_from_phrase(std::string_view phrase);

// Whether `address` is the address of `phrase`. Only the answer leaves: the digest is wiped, as
// is the hash's state (which holds the phrase's last bytes).
bool phrase_has_address(std::string_view phrase, const Address& address);

}  // namespace xqt::keys
