#include "store/commands.hpp"

namespace xqt::store {

Result<void> new_wallet(std::string_view) {
  return std::unexpected(Report::from_message("new is not built yet"));
}
Result<void> show(std::string_view, bool) {
  return std::unexpected(Report::from_message("show is not built yet"));
}

}  // namespace xqt::store
