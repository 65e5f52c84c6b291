#include "parsed_command.hpp"

namespace xqt {

std::expected<Command, std::string> to_command(const cli::ParseResult& parsed) {
  if (parsed.subcommands.empty()) {
    return std::unexpected("a subcommand is required but one was not provided");
  }
  const auto& [sub, values] = parsed.subcommands.front();
  const auto missing = [](const char* id) {
    return std::unexpected(std::string("the following required argument was not provided: ") + id);
  };
  if (sub == "list") return List{};
  if (sub != "new" && sub != "show" && sub != "balance") {
    return std::unexpected("the subcommand '" + sub + "' wasn't recognized");
  }
  const std::string* name = values.text("name");
  if (name == nullptr) return missing("name");
  if (sub == "new") return New{*name};
  if (sub == "show") {
    const std::optional<bool> show_seed = values.flag("show_seed");
    if (!show_seed) return missing("show_seed");
    return Show{*name, *show_seed};
  }
  const std::string* rpc = values.text("rpc");
  if (rpc == nullptr) return missing("rpc");
  return Balance{*name, *rpc};
}

}  // namespace xqt
