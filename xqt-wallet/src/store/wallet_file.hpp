// The wallet record and its file text: pretty JSON with the members "name", "mnemonic" and
// "address", in that order, and no final line feed.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "keys/secret.hpp"
#include "xqt/address.hpp"

namespace xqt::store {

// Move-only: the phrase lives in secret memory, and so does every text that holds it.
struct StoredWallet {
  std::string name;             // the wallet name given to `new`
  keys::SecretBuffer mnemonic;  // the phrase text: 12 words joined by single spaces
  Address address;              // SHA-256 of the phrase text
};

// The whole text of the wallet file, in secret memory. Fails only if the address cannot be
// written as text, which the prefix "xqt" rules out.
std::expected<keys::SecretBuffer, AddressError> write_wallet_json(const StoredWallet& wallet);

// Reads a wallet file's text (valid UTF-8): one object with the three members in any order
// (other members are skipped), or an array of the three values in declared order, then only
// whitespace. The address is decoded from its text. Neither the phrase nor the address is
// checked further, and the name is not compared with anything. The phrase is read straight into
// secret memory.
std::expected<StoredWallet, json::JsonError> read_wallet_json(std::string_view text);

}  // namespace xqt::store
