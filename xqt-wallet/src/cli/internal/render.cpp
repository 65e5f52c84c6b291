/*
 * Turns command definitions and usage errors into styled text for the user. command_usage gives a
 * command's general usage line, and context_usage narrows it to the arguments or groups listed by
 * id. help_screen puts the general line above aligned sections, keeping each name's width apart
 * from its styling. Nothing is printed here: the text goes back to the caller.
 */
#include "cli/internal/render.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/styled.hpp"

namespace xqt::cli {
namespace {

// "--rpc <RPC>": the name in literal style, the value name as a placeholder.
void append_option_form(StyledText& out, const Arg& arg) {
  // Built here because usage_form returns one string, which leaves no place to change style
  // between name and value.
  const std::string name =
      arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  out.styled(Style::kLiteral, name);
  if (arg.kind == Arg::Kind::kOption)
    out.plain(" ").styled(Style::kPlaceholder, "<" + arg.value_name + ">");
}

// The automatic help and version flags do not count, so a command with only those, such as "list",
// shows no "[OPTIONS]".
bool is_declared_option(const Arg& arg) {
  return arg.kind == Arg::Kind::kFlag || arg.kind == Arg::Kind::kOption;
}

void append_subcommand_placeholder(StyledText& out, const CommandDefinition& command) {
  if (command.subcommands.empty()) return;
  out.plain(" ").styled(Style::kPlaceholder,
                        command.subcommand_required ? "<COMMAND>" : "[COMMAND]");
}

// The "Balance" group comes out as "<NAME|--rpc <RPC>>": a positional gives its bare value name,
// an option its full usage form.
std::string group_form(const CommandDefinition& command, const ArgGroup& group) {
  std::string form = "<";
  for (size_t i = 0; i < group.members.size(); ++i) {
    if (i > 0) form += '|';
    const Arg* arg = command.find_arg(group.members[i]);
    if (arg == nullptr) continue;
    form += arg->is_positional() ? arg->value_name : arg->usage_form();
  }
  return form + ">";
}

struct Entry {
  StyledText name;
  size_t width;  // display width of `name`
  std::string help;
};

// `name_width` must be no less than any entry's width, or the unsigned subtraction below wraps. In
// a column 7 wide, "new" gets 7 - 3 + 2 = 6 spaces and "balance" gets 2.
void append_section(StyledText& out, std::string_view heading, const std::vector<Entry>& entries,
                    size_t name_width) {
  if (entries.empty()) return;
  out.plain("\n").styled(Style::kHeading, std::string(heading) + ":").plain("\n");
  for (const auto& entry : entries) {
    out.plain("  ").append(entry.name);
    out.plain(std::string(name_width - entry.width + 2, ' ')).plain(entry.help).plain("\n");
  }
}

size_t widest(const std::vector<Entry>& entries, size_t at_least) {
  size_t width = at_least;
  for (const auto& entry : entries) width = std::max(width, entry.width);
  return width;
}

}  // namespace

// For "show" this gives the path, then "[OPTIONS] <NAME>"; the root's line ends in "<COMMAND>", as
// its subcommand is required.
StyledText command_usage(const CommandDefinition& command, std::string_view path) {
  StyledText out;
  out.styled(Style::kLiteral, path);
  if (std::any_of(command.args.begin(), command.args.end(), is_declared_option)) {
    out.plain(" ").styled(Style::kPlaceholder, "[OPTIONS]");
  }
  for (const Arg* arg : command.positionals()) {
    out.plain(" ").styled(Style::kPlaceholder, arg->usage_form());
  }
  append_subcommand_placeholder(out, command);
  return out;
}

// An id may name an argument or, when `with_groups` is set, a group. For "show", the id
// "show_seed" gives "--show-seed <NAME>", because required positionals appear even when not
// listed; the group id "Show" gives "<NAME|--show-seed>", with no separate "<NAME>".
StyledText context_usage(const CommandDefinition& command, std::string_view path,
                         const std::vector<std::string>& ids, bool with_groups) {
  if (ids.empty()) return command_usage(command, path);
  const auto listed = [&](std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };

  std::vector<const ArgGroup*> groups;
  std::vector<std::string> grouped;  // members of the listed groups
  if (with_groups) {
    for (const auto& id : ids) {
      const ArgGroup* group = command.find_group(id);
      // A group listed twice is shown once.
      if (group == nullptr || std::find(groups.begin(), groups.end(), group) != groups.end()) {
        continue;
      }
      groups.push_back(group);
      grouped.insert(grouped.end(), group->members.begin(), group->members.end());
    }
  }
  const auto in_group = [&](const std::string& id) {
    return std::find(grouped.begin(), grouped.end(), id) != grouped.end();
  };

  StyledText out;
  out.styled(Style::kLiteral, path);
  std::vector<std::string> shown;
  for (const auto& id : ids) {
    const Arg* arg = command.find_arg(id);
    // Ids of groups find no argument and drop out here; positionals wait for the last loop, which
    // puts them in slot order rather than in the order of `ids`.
    if (arg == nullptr || arg->is_positional() || in_group(id)) continue;
    if (std::find(shown.begin(), shown.end(), id) != shown.end()) continue;
    shown.push_back(id);
    out.plain(" ");
    append_option_form(out, *arg);
  }
  for (const ArgGroup* group : groups) {
    out.plain(" ").styled(Style::kPlaceholder, group_form(command, *group));
  }
  for (const Arg* arg : command.positionals()) {
    if (in_group(arg->id) || !(arg->required || listed(arg->id))) continue;
    out.plain(" ").styled(Style::kPlaceholder, arg->usage_form());
  }
  append_subcommand_placeholder(out, command);
  return out;
}

StyledText help_screen(const CommandDefinition& command, std::string_view path) {
  StyledText out;
  out.plain(command.about).plain("\n");
  out.plain("\n").styled(Style::kHeading, "Usage:").plain(" ");
  out.append(command_usage(command, path)).plain("\n");

  std::vector<Entry> commands;
  for (const auto& sub : command.subcommands) {
    // size() counts bytes, which equals the display width as long as names are ASCII.
    commands.push_back(
        {StyledText().styled(Style::kLiteral, sub.name), sub.name.size(), sub.about});
  }
  append_section(out, "Commands", commands, widest(commands, 2));

  std::vector<Entry> arguments;
  for (const Arg* arg : command.positionals()) {
    const std::string form = arg->usage_form();
    arguments.push_back({StyledText().styled(Style::kPlaceholder, form), form.size(), arg->help});
  }
  append_section(out, "Arguments", arguments, widest(arguments, 2));

  std::vector<Entry> options;
  for (const auto& arg : command.args) {
    if (arg.is_positional()) continue;
    StyledText name;
    if (arg.short_name != 0) {
      name.styled(Style::kLiteral, std::string("-") + arg.short_name).plain(", ");
    } else {
      // Four blanks, as wide as "-h, ", keep the long names in one column.
      name.plain("    ");
    }
    StyledText long_part;
    append_option_form(long_part, arg);
    name.append(long_part);
    std::string help = arg.help;
    if (arg.default_value) help += " [default: " + *arg.default_value + "]";
    // The 4 is the short-form column. "--rpc <RPC>" is 11 wide, so its entry counts 15; escapes
    // are stripped first because they take no room on screen.
    options.push_back({name, 4 + strip_escapes(long_part.ansi()).size(), help});
  }
  append_section(out, "Options", options, widest(options, 2));

  // Whichever section came last, the screen then ends in a single newline.
  out.trim_end();
  out.plain("\n");
  return out;
}

std::string version_line(const CommandDefinition& command) {
  return command.name + " " + command.version + "\n";
}

StyledText render_usage_error(const UsageError& error) {
  StyledText out;
  out.styled(Style::kError, "error:").plain(" ").append(error.message);
  if (!error.tips.empty()) {
    // Together with the newline that starts each tip, this leaves one blank line above the first
    // tip and none between tips.
    out.plain("\n");
    for (const auto& tip : error.tips) {
      out.plain("\n  ").styled(Style::kSuggestion, "tip:").plain(" ").append(tip);
    }
  }
  if (error.usage) {
    out.plain("\n\n").styled(Style::kHeading, "Usage:").plain(" ").append(*error.usage);
  }
  out.plain("\n\nFor more information, try '").styled(Style::kLiteral, "--help").plain("'.\n");
  return out;
}

}  // namespace xqt::cli
