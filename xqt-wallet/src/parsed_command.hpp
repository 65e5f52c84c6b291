// The command of a run: the parse result becomes exactly one of the four commands, which main
// then dispatches.
#pragma once

#include <expected>
#include <string>
#include <variant>

#include "cli/parser.hpp"

namespace xqt {

struct New {
  std::string name;
};
struct List {};
struct Show {
  std::string name;
  bool show_seed;
};
struct Balance {
  std::string name;
  std::string rpc;
};
using ParsedCommand = std::variant<New, List, Show, Balance>;

// The command of the chosen subcommand with its values of the arguments that name the wallet,
// then ask for the seed phrase or give the node's URL. When
// the parse result does not fit (no subcommand, an unknown one, a value missing: the definition
// and this conversion disagree), the message of the usage error to report instead.
std::expected<ParsedCommand, std::string> to_command(const cli::ParseResult& parsed);

}  // namespace xqt
