// The generic command-line parser: process arguments against a command definition.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "cli/styled.hpp"

namespace xqt::cli {

// Where a text value stands among the arguments: in argument `index` (0 is the invocation
// name), from byte `offset` on (6 for "--rpc=<value>").
struct ArgumentSpan {
  std::size_t index;
  std::size_t offset;
};

// The values of one command by argument id. Text values are valid UTF-8; flags are false when
// not given; options with a default hold it when not given.
struct Values {
  std::map<std::string, std::vector<std::string>> texts{};
  std::map<std::string, bool> flags{};
  // Where each text value that the arguments gave came from, in the order of `texts`.
  std::map<std::string, std::vector<ArgumentSpan>> origins{};

  const std::string* text(const std::string& id) const;
  std::optional<bool> flag(const std::string& id) const;
  // Where the value of text() came from; none for a default.
  const ArgumentSpan* origin(const std::string& id) const;
};

struct ParseResult {
  // The chosen subcommands from the root down, each with its values; the root's values first.
  Values root;
  std::vector<std::pair<std::string, Values>> subcommands;
};

// A run that ends inside the parser: help, version, help for missing input or a usage error.
struct Exit {
  enum class Stream { kStdout, kStderr };
  Stream stream;
  StyledText text;
  int status;
};

// The program name: the last path component of the invocation name when there is one and it
// is UTF-8, else `fallback`.
std::string program_name(const std::optional<std::string>& invocation, const std::string& fallback);

// Parses `args` (the invocation name first, when there is one) against `cli`.
std::expected<ParseResult, Exit> parse(const CommandDefinition& cli,
                                       const std::vector<std::string>& args);

// The usage error for a parse result that the dispatch cannot use: the message as it stands,
// with the command usage of a fresh `cli` under its own name.
Exit message_usage_error(const CommandDefinition& fresh_cli, const std::string& message);

}  // namespace xqt::cli
