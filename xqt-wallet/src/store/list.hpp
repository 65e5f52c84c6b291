// The wallet command list. It writes its normal output to standard output itself and returns its
// failure as a report, which only main prints.
#pragma once

#include "confine/confine.hpp"
#include "report.hpp"

namespace xqt::store {

// Prints "Wallets in <dir>:" and a line "- <name>" per wallet file, in directory order, or, when
// the wallet directory cannot be opened, the one line "No wallets found (...)."; creates nothing.
// Once the directory is open, it enters the first phase of `confinement`'s plan.
Result<void> list(confine::Confinement& confinement);

}  // namespace xqt::store
