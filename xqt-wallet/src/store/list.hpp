// The wallet command list. It writes its normal output to standard output itself and returns its
// failure as a report, which only main prints.
#pragma once

#include "report.hpp"

namespace xqt::store {

// Prints "Wallets in <dir>:" and a line "- <name>" per wallet file, in directory order, or, when
// the wallet directory cannot be opened, the one line "No wallets found (...)."; creates nothing.
Result<void> list();

}  // namespace xqt::store
