// The balance command: asks a node for a wallet's balance and prints its answer.
#pragma once

#include <string_view>

#include "report.hpp"

namespace xqt::node {

Result<void> balance(std::string_view name, std::string_view rpc_base);

}  // namespace xqt::node
