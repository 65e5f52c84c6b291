// The command definition: a tree of commands with their arguments, argument groups and
// settings. Parsing, help screens and usage lines are all derived from it; nothing in the
// parser or the renderer knows the commands of this program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_id.hpp"

namespace xqt::cli {

struct Arg {
  enum class Kind {
    kPositional,  // fills positional slots in order
    kFlag,        // --long / -s, no value; its value is "true" when given, "false" otherwise
    kOption,      // --long <VALUE>, one text value
    kHelp,        // the automatic help flag
    kVersion,     // the automatic version flag
  };

  std::string id{};
  Kind kind = Kind::kPositional;
  std::string long_name{};  // without "--"; empty for positionals
  char short_name = 0;      // 0 when there is no short form
  std::string value_name{};
  bool required = false;
  bool multiple = false;  // a positional taking every remaining value
  std::optional<std::string> default_value{};
  std::string help{};

  bool is_positional() const { return kind == Kind::kPositional; }
  bool takes_value() const { return kind == Kind::kOption || kind == Kind::kPositional; }
  // As in usage lines: "--show-seed", "--rpc <RPC>", "<NAME>", "[COMMAND]...".
  std::string usage_form() const;
};

struct ArgGroup {
  std::string id{};
  std::vector<std::string> members;  // argument ids
};

// A command with its arguments, argument groups and settings, and its subcommands, each defined
// the same way. The whole definition of a program is its root command.
struct CommandDefinition {
  std::string name{};
  std::string about{};
  std::string version{};  // empty: no version flag
  std::vector<Arg> args{};
  std::vector<ArgGroup> groups{};
  std::vector<CommandDefinition> subcommands{};
  bool subcommand_required = false;
  bool help_on_empty = false;    // an empty command line shows the help screen on stderr
  bool is_help_command = false;  // the automatic "help" subcommand

  const Arg* find_arg(std::string_view id) const;
  const Arg* find_long(std::string_view long_option) const;
  const Arg* find_short(char32_t c) const;
  const CommandDefinition* find_subcommand(std::string_view sub) const;
  const ArgGroup* find_group(std::string_view id) const;
  // The group holding argument `arg_id`, if any.
  const ArgGroup* group_of(std::string_view arg_id) const;
  std::vector<const Arg*> positionals() const;
  std::vector<std::string> long_names() const;
  std::vector<std::string> subcommand_names() const;

  // Adds the automatic parts, through the whole tree: the help flag (every command but the
  // help subcommand), the version flag (commands with a version) and, on commands with
  // subcommands, the "help" subcommand.
  void add_automatic_parts();
};

// The ids of xqt-wallet's own arguments, by which the definition below names them and the
// commands read their values.
inline constexpr const char* kNameArg = "name";
inline constexpr const char* kShowSeedArg = "show_seed";
inline constexpr const char* kRpcArg = "rpc";

// The definition of xqt-wallet, fresh each time: its subcommands are the four commands, each
// under the name of its CommandId.
CommandDefinition build_cli();

}  // namespace xqt::cli
