/*
 * Turns the first parsed subcommand into a typed command, or into the text of a usage error. The
 * name is resolved to an id first; then the values are fetched in a fixed order, and the first
 * absent one ends the conversion. Strings are copied, so the result does not depend on the parse
 * result staying alive.
 */
#include "parsed_command.hpp"

#include <expected>
#include <optional>
#include <string>

#include "base/command_id.hpp"
#include "cli/command.hpp"
#include "cli/parser.hpp"

namespace xqt {

std::expected<ParsedCommand, std::string> to_command(const cli::ParseResult& parsed) {
  if (parsed.subcommands.empty()) {
    return std::unexpected("a subcommand is required but one was not provided");
  }
  const auto& [sub, values] = parsed.subcommands.front();
  const auto missing = [](const char* id) {
    return std::unexpected(std::string("the following required argument was not provided: ") + id);
  };
  const std::optional<CommandId> id = find_command(sub);
  if (!id) return std::unexpected("the subcommand '" + sub + "' wasn't recognized");
  // Answered before the name lookup, since this command carries no name; below this point a name
  // is mandatory.
  if (*id == CommandId::kList) return List{};
  const std::string* name = values.text(cli::kNameArg);
  if (name == nullptr) return missing(cli::kNameArg);
  switch (*id) {
    case CommandId::kNew:
      return New{*name};
    case CommandId::kShow: {
      const std::optional<bool> show_seed = values.flag(cli::kShowSeedArg);
      if (!show_seed) return missing(cli::kShowSeedArg);
      return Show{*name, *show_seed};
    }
    case CommandId::kBalance: {
      const std::string* rpc = values.text(cli::kRpcArg);
      if (rpc == nullptr) return missing(cli::kRpcArg);
      return Balance{*name, *rpc};
    }
    // kList has already returned above; kCount drops out to the same message as an unknown name.
    case CommandId::kList:
    case CommandId::kCount:
      break;
  }
  return std::unexpected("the subcommand '" + sub + "' wasn't recognized");
}

}  // namespace xqt
