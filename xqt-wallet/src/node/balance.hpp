// The balance command: asks a node for a wallet's balance and prints its answer.
#pragma once

#include <string>
#include <string_view>

#include "confine/confine.hpp"
#include "report.hpp"

namespace xqt::node {

// The URL a balance is asked at: `rpc_base` with every trailing "/" removed (only "/", so
// "a//" gives "a" and "///" gives ""), then "/balance/", then `address`. The base is taken as
// text; nothing checks it here.
std::string balance_url(std::string_view rpc_base, std::string_view address);

// Loads the wallet `name`, prints "Querying balance from: " and the balance URL in its shown form
// (password left out) before any connection is tried, sends the GET, reads the body as one JSON
// value and prints "Node response:" and the value as pretty JSON. Failures come back as reports
// made from the underlying error, with no context added: a wallet that cannot be loaded before
// anything is printed; an HTTP client error or a body that is not one JSON value after the
// "Querying" line. The process enters the phases of `confinement`'s plan as the wallet file and
// the node's connection are open.
Result<void> balance(std::string_view name, std::string_view rpc_base,
                     confine::Confinement& confinement);

}  // namespace xqt::node
