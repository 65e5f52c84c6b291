// What the command line itself prints, rendered from the definition: help screens, usage lines,
// the version line and the layout of usage errors. `path` is a command's path as shown in
// usage lines: the program name, then the names of the subcommands down to the command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/styled.hpp"

namespace xqt::cli {

// "<path> [OPTIONS] <NAME> <COMMAND>", as far as the command has each part; no "Usage:" title.
StyledText command_usage(const CommandDefinition& command, std::string_view path);

// The usage line for the arguments `ids` given so far (argument ids and, when `with_groups`,
// group ids): the path, the listed options and flags in list order, the listed groups as
// "<A|B>" in place of their members, then the required and listed positionals, then <COMMAND>.
// With an empty list: the command usage.
StyledText context_usage(const CommandDefinition& command, std::string_view path,
                         const std::vector<std::string>& ids, bool with_groups = false);

// The help screen, ending in exactly one line feed.
StyledText help_screen(const CommandDefinition& command, std::string_view path);

// "<name> <version>\n"; the definition's own name, whatever the program was run as.
std::string version_line(const CommandDefinition& command);

struct UsageError {
  StyledText message;
  std::vector<StyledText> tips;
  std::optional<StyledText> usage;  // without the "Usage:" title
};

// "error: <message>", the tips, the usage line and the closing "For more information" line.
StyledText render_usage_error(const UsageError& error);

}  // namespace xqt::cli
