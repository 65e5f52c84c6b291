// The wallet commands new and show, and load_wallet, which show and balance read a wallet
// through (the command list has its own list.hpp). Each command writes its normal output to
// standard output itself and returns its failure as a report, which only main prints.
#pragma once

#include <string_view>

#include "confine/confine.hpp"
#include "report.hpp"
#include "store/wallet_file.hpp"

namespace xqt::store {

// Reads and parses the wallet file of `name`. Fails with the refusal of the name, "could not
// find home directory", "failed to read wallet <path>" (cause: the system error text, or
// "stream did not contain valid UTF-8") or "failed to parse <path>" (cause: the JSON error with
// its position); paths in the quoted path form. The stored name is not compared with `name`.
// When the stored address is not the address of the stored phrase, it warns (report.hpp) that
// the file may have been altered, and returns the record all the same. Once the file is open,
// before a byte of it is read, the process enters the first phase of `confinement`'s plan; a
// failure there is reported as it comes (confine.hpp).
Result<StoredWallet> load_wallet(std::string_view name, confine::Confinement& confinement);

// Makes a wallet: a fresh seed phrase and its address, written as a new wallet file (never
// over an existing one; the wallet directory and its missing parents are made with mode 0700),
// then prints the five lines. A failure of the random source is a fatal stop (status 101); so is
// a failure to print, after the wallet file has been taken back (its phrase was never shown).
// Its file made, it enters the first phase of `confinement`'s plan.
Result<void> new_wallet(std::string_view name, confine::Confinement& confinement);

// Prints a stored wallet's name and address, and its seed phrase when `show_seed`, read as
// load_wallet reads it.
Result<void> show(std::string_view name, bool show_seed, confine::Confinement& confinement);

}  // namespace xqt::store
