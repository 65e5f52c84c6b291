/*
 * Holds the program's command line as a tree of definitions and answers lookups in it. build_cli
 * assembles the root and its subcommands, then add_automatic_parts walks the tree, so that lookups
 * find the help and version entries like declared ones. The single lookups return a pointer into
 * the definition's own vectors, or null when nothing matches; such a pointer is good only while
 * the definition lives and those vectors do not change.
 */
#include "cli/command.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/command_id.hpp"

namespace xqt::cli {

std::string Arg::usage_form() const {
  if (is_positional()) {
    // The parentheses keep the dots on both forms: without them the `+` would belong to the
    // optional branch alone.
    return (required ? "<" + value_name + ">" : "[" + value_name + "]") + (multiple ? "..." : "");
  }
  // The std::string matters: adding a char to the literal "-" would move a pointer instead of
  // appending.
  std::string form = long_name.empty() ? std::string("-") + short_name : "--" + long_name;
  if (kind == Kind::kOption) form += " <" + value_name + ">";
  return form;
}

const Arg* CommandDefinition::find_arg(std::string_view id) const {
  for (const auto& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

// `long_option` comes without its dashes, as long_name is stored, and must match in full: "show"
// does not find "show-seed".
const Arg* CommandDefinition::find_long(std::string_view long_option) const {
  for (const auto& arg : args) {
    if (!arg.is_positional() && !arg.long_name.empty() && arg.long_name == long_option) return &arg;
  }
  return nullptr;
}

const Arg* CommandDefinition::find_short(char32_t c) const {
  for (const auto& arg : args) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended to a huge
    // char32_t where char is signed.
    if (!arg.is_positional() && arg.short_name != 0 &&
        static_cast<char32_t>(static_cast<unsigned char>(arg.short_name)) == c) {
      return &arg;
    }
  }
  return nullptr;
}

const CommandDefinition* CommandDefinition::find_subcommand(std::string_view sub) const {
  for (const auto& command : subcommands) {
    if (command.name == sub) return &command;
  }
  return nullptr;
}

const ArgGroup* CommandDefinition::find_group(std::string_view id) const {
  for (const auto& group : groups) {
    if (group.id == id) return &group;
  }
  return nullptr;
}

// An argument listed in several groups yields the first of them in definition order.
const ArgGroup* CommandDefinition::group_of(std::string_view arg_id) const {
  for (const auto& group : groups) {
    for (const auto& member : group.members) {
      if (member == arg_id) return &group;
    }
  }
  return nullptr;
}

// The order in `args` is the order of the positional slots, so rearranging definitions changes
// what the user must type.
std::vector<const Arg*> CommandDefinition::positionals() const {
  std::vector<const Arg*> out;
  for (const auto& arg : args) {
    if (arg.is_positional()) out.push_back(&arg);
  }
  return out;
}

std::vector<std::string> CommandDefinition::long_names() const {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    if (!arg.is_positional() && !arg.long_name.empty()) out.push_back(arg.long_name);
  }
  return out;
}

std::vector<std::string> CommandDefinition::subcommand_names() const {
  std::vector<std::string> out;
  for (const auto& command : subcommands) out.push_back(command.name);
  return out;
}

// Meant to run once, on a finished tree: the help and version flags are appended without looking
// for existing ones.
void CommandDefinition::add_automatic_parts() {
  for (auto& command : subcommands) command.add_automatic_parts();
  // A command that defines its own "help" subcommand keeps it, and one without subcommands gets
  // none.
  if (!subcommands.empty() && find_subcommand("help") == nullptr) {
    CommandDefinition help{.name = "help",
                           .about = "Print this message or the help of the given subcommand(s)",
                           .is_help_command = true};
    help.args.push_back(Arg{.id = "subcommand",
                            .kind = Arg::Kind::kPositional,
                            .value_name = "COMMAND",
                            .multiple = true,
                            .help = "Print help for the subcommand(s)"});
    subcommands.push_back(std::move(help));
  }
  if (!is_help_command) {
    args.push_back(Arg{.id = "help",
                       .kind = Arg::Kind::kHelp,
                       .long_name = "help",
                       .short_name = 'h',
                       .help = "Print help"});
  }
  if (!version.empty()) {
    args.push_back(Arg{.id = "version",
                       .kind = Arg::Kind::kVersion,
                       .long_name = "version",
                       .short_name = 'V',
                       .help = "Print version"});
  }
}

CommandDefinition build_cli() {
  // Every command that takes a wallet name uses the same argument id; only the help text differs.
  const auto name_arg = [](std::string help) {
    return Arg{.id = kNameArg,
               .kind = Arg::Kind::kPositional,
               .value_name = "NAME",
               .required = true,
               .help = std::move(help)};
  };

  // Only the root has a version, so only it gets the version flag.
  CommandDefinition cli{.name = "xqt-wallet",
                        .about = "Xquat (XQT) simple CLI wallet",
                        .version = "0.1.0",
                        .groups = {{"Cli", {}}},
                        .subcommand_required = true,
                        .help_on_empty = true};

  // The order of these calls is the order on the help screen: new, list, show, balance, then the
  // automatic help. It need not follow CommandId, since commands are found by name.
  cli.subcommands.push_back(
      CommandDefinition{.name = std::string(command_name(CommandId::kNew)),
                        .about = "Create a new wallet with a BIP39 mnemonic",
                        .args = {name_arg("Wallet name (used as ~/.xqt-wallet/<name>.json)")},
                        .groups = {{"New", {kNameArg}}}});
  cli.subcommands.push_back(CommandDefinition{.name = std::string(command_name(CommandId::kList)),
                                              .about = "List all wallets stored in ~/.xqt-wallet"});
  // The user types "--show-seed", with a hyphen, while the value's id is "show_seed", with an
  // underscore; find_long takes the first and find_arg the second.
  cli.subcommands.push_back(CommandDefinition{
      .name = std::string(command_name(CommandId::kShow)),
      .about = "Show address (and optionally seed phrase) for a wallet",
      .args = {name_arg("Wallet name"), Arg{.id = kShowSeedArg,
                                            .kind = Arg::Kind::kFlag,
                                            .long_name = "show-seed",
                                            .help = "Also print the 12-word seed phrase"}},
      .groups = {{"Show", {kNameArg, kShowSeedArg}}}});
  cli.subcommands.push_back(CommandDefinition{
      .name = std::string(command_name(CommandId::kBalance)),
      .about = "Query balance from an XQT node RPC",
      .args = {name_arg("Wallet name"), Arg{.id = kRpcArg,
                                            .kind = Arg::Kind::kOption,
                                            .long_name = "rpc",
                                            .value_name = "RPC",
                                            .default_value = "http://127.0.0.1:5001",
                                            .help = "Base RPC URL, e.g. http://127.0.0.1:5001"}},
      .groups = {{"Balance", {kNameArg, kRpcArg}}}});
  // Comes last because it reaches only commands already in the tree: a subcommand pushed after it
  // would have no help flag.
  cli.add_automatic_parts();
  return cli;
}

}  // namespace xqt::cli
