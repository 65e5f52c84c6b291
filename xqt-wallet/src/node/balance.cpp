#include "node/balance.hpp"

namespace xqt::node {

Result<void> balance(std::string_view, std::string_view) {
  return std::unexpected(Report::from_message("balance is not built yet"));
}

}  // namespace xqt::node
