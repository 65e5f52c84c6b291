// The wallet commands: new, show and list.
#pragma once

#include <string_view>

#include "report.hpp"

namespace xqt::store {

// Makes a wallet: fresh seed phrase, its address, the wallet file; prints the five lines.
Result<void> new_wallet(std::string_view name);

// Prints a stored wallet's name and address, and its seed phrase when `show_seed`.
Result<void> show(std::string_view name, bool show_seed);

// Prints the names of the stored wallets.
Result<void> list();

}  // namespace xqt::store
