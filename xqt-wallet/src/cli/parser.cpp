/*
 * Turns an argument list into the values of the root command and of the subcommands named after
 * it, or into an Exit that holds the text, stream and status to end with. parse builds one
 * ArgumentParser, whose run passes arguments to the take_ methods; these store into the last
 * Level, and a Step that holds an Exit stops the run. An option without an attached value waits in
 * pending_ for the next argument, and resolve_pending reports one that gets none. After the last
 * argument, finish_level adds defaults and checks what is required.
 */
#include "cli/parser.hpp"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.hpp"
#include "cli/internal/render.hpp"
#include "cli/internal/similarity.hpp"
#include "cli/styled.hpp"
#include "text/terminal.hpp"
#include "text/utf8.hpp"

namespace xqt::cli {

using text::is_utf8;
using text::lossy_utf8;

// Gives the first value only; the others of an argument with several are in texts. The pointer
// leads into this object, so it must not be kept once the entry changes.
const std::string* Values::text(const std::string& id) const {
  auto it = texts.find(id);
  return it == texts.end() || it->second.empty() ? nullptr : &it->second.front();
}

// Null also for a value that came from a default: finish_level adds defaults to texts without an
// origin.
const ArgumentSpan* Values::origin(const std::string& id) const {
  auto it = origins.find(id);
  return it == origins.end() || it->second.empty() ? nullptr : &it->second.front();
}

// After a successful parse, false means the command has the flag but it was not given, while an
// empty result means the command has no such flag.
std::optional<bool> Values::flag(const std::string& id) const {
  auto it = flags.find(id);
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

std::string program_name(const std::optional<std::string>& invocation,
                         const std::string& fallback) {
  if (!invocation || !is_utf8(*invocation)) return fallback;
  // The last component that names something; "." components do not, ".." names no file.
  std::string_view path = *invocation;
  std::string_view last;
  size_t start = 0;
  // "/usr/bin/xqt", "bin/xqt/" and "bin/xqt/." all give "xqt", while "bin/.." gives the fallback.
  // A start equal to the size is still valid and yields an empty component, which is skipped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == "..") return fallback;
  return std::string(last);
}

namespace {

// The usage errors of this parser are built here, so that they share standard error and status 2.
Exit usage_exit(const UsageError& error) {
  return Exit{Exit::Stream::kStderr, render_usage_error(error), 2};
}

// "<lead>'<word>'<rest>" with the word in the offending-value style. The word may be the user's
// own text: terminal controls in it are shown as escapes, so that an argument pasted from
// elsewhere cannot act on the terminal.
StyledText quoted(std::string_view lead, std::string_view word, std::string_view rest) {
  StyledText text;
  text.plain(lead)
      .plain("'")
      .styled(Style::kOffending, text::terminal_text(word))
      .plain("'")
      .plain(rest);
  return text;
}

// The lead-in leaves a quote open, which is closed after the suggestion. For -x the tip reads: to
// pass '-x' as a value, use '-- -x'.
StyledText pass_as_value_tip(std::string_view argument) {
  StyledText tip = quoted("to pass ", argument, " as a value, use '");
  tip.styled(Style::kSuggestion, "-- " + text::terminal_text(argument)).plain("'");
  return tip;
}

// One command of the chain being parsed, with what the command line gave it so far.
struct Level {
  const CommandDefinition* command;
  std::string path;
  Values values{};
  std::vector<std::string> given{};  // explicitly given argument ids, in order of first use
  // Index of the positional that the next plain value fills; it stays on a positional that takes
  // multiple values.
  size_t next_positional = 0;

  bool was_given(const std::string& id) const {
    return std::find(given.begin(), given.end(), id) != given.end();
  }
  // Keeps each id once, so a positional with many values does not repeat in the lists that usage
  // lines are built from.
  void mark_given(const std::string& id) {
    if (!was_given(id)) given.push_back(id);
  }
};

class ArgumentParser {
 public:
  // The argument list is held by reference and must outlive the parser. Its first element is the
  // program name; with an empty list the definition's name is used.
  ArgumentParser(const CommandDefinition& cli, const std::vector<std::string>& args) : args_(args) {
    std::optional<std::string> invocation;
    if (!args.empty()) invocation = args.front();
    levels_.push_back(Level{&cli, program_name(invocation, cli.name)});
  }

  std::expected<ParseResult, Exit> run();

 private:
  using Step = std::optional<Exit>;  // set when the run ends

  // Fetched anew at each use, because adding a level may reallocate levels_ and leave earlier
  // references dangling.
  Level& level() { return levels_.back(); }
  const CommandDefinition& command() { return *levels_.back().command; }

  Step take_long(size_t index, std::string_view body);
  Step take_short(std::string_view cluster);
  Step take_positional(std::string_view value);
  Step take_flag(const Arg& arg);
  Step take_value(const Arg& arg, std::string_view value);
  Step resolve_pending();
  Step finish_level(Level& level);
  Exit help_subcommand(size_t first_word);

  Exit unknown_long(std::string_view name, size_t index);
  Exit unexpected_value(const Arg& flag, std::string_view value);
  Exit repeated(const Arg& arg) {
    return usage_exit({quoted("the argument ", arg.usage_form(), " cannot be used multiple times"),
                       {},
                       command_usage(command(), level().path)});
  }
  Exit invalid_utf8() {
    return usage_exit({StyledText().plain("invalid UTF-8 was detected in one or more arguments"),
                       {},
                       command_usage(command(), level().path)});
  }

  const std::vector<std::string>& args_;
  std::vector<Level> levels_;
  // A waiting option is not yet in the level's given list; take_value adds it there together with
  // its value.
  const Arg* pending_ = nullptr;  // an option of the current command waiting for its value
  bool trailing_ = false;         // "--" has been taken
  size_t current_ = 0;            // the index of the argument being taken
};

std::expected<ParseResult, Exit> ArgumentParser::run() {
  for (size_t i = 1; i < args_.size(); ++i) {
    current_ = i;
    const std::string& arg = args_[i];
    if (!trailing_) {
      // Subcommand names win over option values: with a subcommand show, "--opt show" reports the
      // missing value of --opt. Such a text has to be attached, as in "--opt=show".
      if (const CommandDefinition* sub = command().find_subcommand(arg)) {
        // Help comes before the check for a pending option, so an option left without its value
        // does not prevent the help screen.
        if (sub->is_help_command) return std::unexpected(help_subcommand(i + 1));
        // The pending option belongs to the command being left, so it has to be settled before the
        // new level becomes the current one.
        if (Step end = resolve_pending()) return std::unexpected(*end);
        levels_.push_back(Level{sub, level().path + " " + sub->name});
        continue;
      }
      if (arg == "--") {
        // A pending option stays pending here and does not get the argument after "--" as its
        // value.
        trailing_ = true;
        continue;
      }
      // A lone "-" is not dashed and can serve as a value or positional. After a pending option,
      // "-5" is read as a short flag, so it must be attached to be a value.
      const bool dashed = arg.size() > 1 && arg[0] == '-';
      if (pending_ != nullptr && !dashed) {
        const Arg& option = *std::exchange(pending_, nullptr);
        if (Step end = take_value(option, arg)) return std::unexpected(*end);
        continue;
      }
      if (arg.starts_with("--")) {
        if (Step end = take_long(i, std::string_view(arg).substr(2))) return std::unexpected(*end);
        continue;
      }
      if (dashed) {
        if (Step end = take_short(std::string_view(arg).substr(1))) return std::unexpected(*end);
        continue;
      }
    }
    if (Step end = take_positional(arg)) return std::unexpected(*end);
  }

  if (Step end = resolve_pending()) return std::unexpected(*end);
  // Innermost command first, so when several levels are incomplete the error of the deepest one is
  // reported.
  for (auto it = levels_.rbegin(); it != levels_.rend(); ++it) {
    if (Step end = finish_level(*it)) return std::unexpected(*end);
  }

  ParseResult result;
  // The values are moved out of the levels, so run can be called only once per parser. Subcommands
  // follow in the order they were named, outermost first.
  result.root = std::move(levels_.front().values);
  for (size_t i = 1; i < levels_.size(); ++i) {
    result.subcommands.emplace_back(levels_[i].command->name, std::move(levels_[i].values));
  }
  return result;
}

ArgumentParser::Step ArgumentParser::take_long(size_t index, std::string_view body) {
  const size_t equals = body.find('=');
  // Without an equals sign, equals is npos and substr takes the whole body as the name.
  const std::string_view name = body.substr(0, equals);
  const Arg* arg = is_utf8(name) ? command().find_long(name) : nullptr;
  if (arg == nullptr) return unknown_long(lossy_utf8(name), index);

  if (arg->kind == Arg::Kind::kOption) {
    if (Step end = resolve_pending()) return end;
    if (level().was_given(arg->id)) return repeated(*arg);
    if (equals != std::string_view::npos) return take_value(*arg, body.substr(equals + 1));
    pending_ = arg;
    return std::nullopt;
  }
  // Comes before the check for a pending option, so the unexpected value is the error reported
  // when both apply.
  if (equals != std::string_view::npos) return unexpected_value(*arg, body.substr(equals + 1));
  if (Step end = resolve_pending()) return end;
  return take_flag(*arg);
}

ArgumentParser::Step ArgumentParser::take_short(std::string_view cluster) {
  // Decoding stops at the first invalid byte, so flags before it are still handled and only the
  // remainder is reported after the loop.
  const size_t valid = text::valid_utf8_prefix(cluster);
  size_t at = 0;
  for (char32_t c : text::scalar_values(cluster.substr(0, valid))) {
    // The number of UTF-8 bytes of c, which keeps the variable at a byte offset into the cluster:
    // é is one scalar value but moves it by 2.
    const size_t width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    const std::string_view flag = cluster.substr(at, width);
    at += width;
    const Arg* arg = command().find_short(c);
    if (arg == nullptr) {
      const std::string shown = "-" + std::string(flag);
      std::vector<StyledText> tips;
      if (!command().positionals().empty()) tips.push_back(pass_as_value_tip(shown));
      return usage_exit({quoted("unexpected argument ", shown, " found"), std::move(tips),
                         command_usage(command(), level().path)});
    }
    if (Step end = resolve_pending()) return end;
    if (arg->kind != Arg::Kind::kOption) {
      if (Step end = take_flag(*arg)) return end;
      continue;
    }
    // An option with a short form takes the rest of the cluster ("-rX", "-r=X") or the next
    // argument.
    if (level().was_given(arg->id)) return repeated(*arg);
    std::string_view rest = cluster.substr(at);
    if (rest.starts_with("=")) rest.remove_prefix(1);
    // Tests the cluster and not rest: "-r=" leaves rest empty yet gives an empty value, whereas
    // "-r" alone waits for the next argument.
    if (at < cluster.size()) return take_value(*arg, rest);
    pending_ = arg;
    return std::nullopt;
  }
  if (valid < cluster.size()) {
    const std::string shown = "-" + lossy_utf8(cluster.substr(valid));
    std::vector<StyledText> tips;
    if (!command().positionals().empty()) tips.push_back(pass_as_value_tip(shown));
    return usage_exit({quoted("unexpected argument ", shown, " found"), std::move(tips),
                       command_usage(command(), level().path)});
  }
  return std::nullopt;
}

// Help and version end the run at once with status 0, so later arguments are not looked at and
// missing required ones are not reported.
ArgumentParser::Step ArgumentParser::take_flag(const Arg& arg) {
  switch (arg.kind) {
    case Arg::Kind::kHelp:
      return Exit{Exit::Stream::kStdout, help_screen(command(), level().path), 0};
    case Arg::Kind::kVersion:
      return Exit{Exit::Stream::kStdout, StyledText().plain(version_line(command())), 0};
    default:
      break;
  }
  if (level().was_given(arg.id)) return repeated(arg);
  level().values.flags[arg.id] = true;
  level().mark_given(arg.id);
  return std::nullopt;
}

// The value must be a view into the argument at current_, not a copy, since its origin is computed
// as a pointer difference. For "--name=bob" at index 2, the value bob gets the origin {2, 7}.
ArgumentParser::Step ArgumentParser::take_value(const Arg& arg, std::string_view value) {
  if (!is_utf8(value)) return invalid_utf8();
  level().values.texts[arg.id].emplace_back(value);
  // Every value is a piece of the argument being taken.
  const std::string& argument = args_[current_];
  level().values.origins[arg.id].push_back(
      {current_, static_cast<size_t>(value.data() - argument.data())});
  level().mark_given(arg.id);
  return std::nullopt;
}

ArgumentParser::Step ArgumentParser::take_positional(std::string_view value) {
  const CommandDefinition& cmd = command();
  const std::vector<const Arg*> slots = cmd.positionals();
  // A command with subcommands and no positionals can only read a plain word as a subcommand name,
  // so the error speaks of a subcommand.
  if (slots.empty() && !cmd.subcommands.empty()) {
    const std::string word = lossy_utf8(value);
    // After "--" run no longer looks up subcommands, so even a correct name ends up here and gets
    // its own tip.
    if (trailing_ && cmd.find_subcommand(value) != nullptr) {
      StyledText tip;
      tip.plain("subcommand '").styled(Style::kSuggestion, word).plain("' exists; to use it, ");
      tip.append(quoted("remove the ", "--", " before it"));
      return usage_exit({quoted("unexpected argument ", word, " found"),
                         {tip},
                         command_usage(cmd, level().path)});
    }
    std::vector<StyledText> tips;
    const std::vector<std::string> similar = similar_words(word, cmd.subcommand_names());
    if (!similar.empty()) {
      StyledText tip;
      tip.plain(similar.size() == 1 ? "a similar subcommand exists: "
                                    : "some similar subcommands exist: ");
      for (size_t i = 0; i < similar.size(); ++i) {
        if (i > 0) tip.plain(", ");
        tip.plain("'").styled(Style::kSuggestion, similar[i]).plain("'");
      }
      tips.push_back(tip);
    }
    return usage_exit({quoted("unrecognized subcommand ", word, ""), std::move(tips),
                       command_usage(cmd, level().path)});
  }
  if (level().next_positional >= slots.size()) {
    return usage_exit({quoted("unexpected argument ", lossy_utf8(value), " found"),
                       {},
                       command_usage(cmd, level().path)});
  }
  // An option can still be pending here only after "--"; before that, run would have given it this
  // argument.
  if (Step end = resolve_pending()) return end;
  const Arg& slot = *slots[level().next_positional];
  if (!slot.multiple) ++level().next_positional;
  return take_value(slot, value);
}

// An option taken without its value, and no value followed: the missing-value error.
ArgumentParser::Step ArgumentParser::resolve_pending() {
  // The callers rely on pending_ being empty once this returns without an Exit.
  if (pending_ == nullptr) return std::nullopt;
  const Arg& option = *std::exchange(pending_, nullptr);
  return usage_exit(
      {quoted("a value is required for ", option.usage_form(), " but none was supplied"), {}, {}});
}

ArgumentParser::Step ArgumentParser::finish_level(Level& current) {
  const CommandDefinition& cmd = *current.command;
  for (const auto& arg : cmd.args) {
    // try_emplace leaves a flag that was given at true and sets only the absent ones to false.
    if (arg.kind == Arg::Kind::kFlag) current.values.flags.try_emplace(arg.id, false);
    if (arg.default_value && !current.values.texts.contains(arg.id)) {
      current.values.texts[arg.id].push_back(*arg.default_value);
    }
  }
  // Compares addresses, so current must be an element of levels_ and not a copy. A command that is
  // not the last has had its subcommand chosen.
  const bool is_leaf = &current == &levels_.back();
  if (is_leaf && !cmd.subcommands.empty() && cmd.subcommand_required) {
    // Nothing but a subcommand can be given to such a command without ending the run, so a
    // command line that reaches this point chose nothing at all.
    if (cmd.help_on_empty) return Exit{Exit::Stream::kStderr, help_screen(cmd, current.path), 2};
    return usage_exit({StyledText().plain("a subcommand is required but one was not provided"),
                       {},
                       command_usage(cmd, current.path)});
  }
  std::vector<std::string> missing;
  for (const auto& arg : cmd.args) {
    // A default does not satisfy a required argument, because only arguments from the command line
    // are marked as given.
    if (arg.required && !current.was_given(arg.id)) missing.push_back(arg.id);
  }
  if (missing.empty()) return std::nullopt;

  StyledText message;
  message.plain("the following required arguments were not provided:");
  for (const auto& id : missing) {
    message.plain("\n  ").styled(Style::kSuggestion, cmd.find_arg(id)->usage_form());
  }
  // The usage line shows what was already given along with what is missing, so it describes a
  // complete command line.
  std::vector<std::string> ids = current.given;
  ids.insert(ids.end(), missing.begin(), missing.end());
  return usage_exit({message, {}, context_usage(cmd, current.path, ids)});
}

// Follows the words after help through the definitions without adding levels: "prog a help b"
// shows the screen of "prog a b". Options are not parsed here, so a word that names no subcommand
// is an error.
Exit ArgumentParser::help_subcommand(size_t first_word) {
  const CommandDefinition* reached = levels_.back().command;
  std::string path = level().path;
  for (size_t i = first_word; i < args_.size(); ++i) {
    const CommandDefinition* sub = reached->find_subcommand(args_[i]);
    if (sub == nullptr) {
      return usage_exit({quoted("unrecognized subcommand ", lossy_utf8(args_[i]), ""),
                         {},
                         command_usage(*reached, path)});
    }
    reached = sub;
    path += " " + sub->name;
  }
  return Exit{Exit::Stream::kStdout, help_screen(*reached, path), 0};
}

Exit ArgumentParser::unknown_long(std::string_view name, size_t index) {
  const CommandDefinition& cmd = command();
  const std::string shown = "--" + std::string(name);
  std::vector<std::string> ids = level().given;
  std::vector<StyledText> tips;

  const std::vector<std::string> similar = similar_words(name, cmd.long_names());
  if (!similar.empty()) {
    // similar_words puts the closest match last.
    const std::string& best = similar.back();
    tips.push_back(StyledText()
                       .plain("a similar argument exists: '")
                       .styled(Style::kSuggestion, "--" + best)
                       .plain("'"));
    // The suggested option joins the given ones in the usage line, unless it is there already.
    const std::string& id = cmd.find_long(best)->id;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  } else {
    // An option of a subcommand named later on the command line; the earliest named wins.
    std::optional<std::pair<size_t, std::string>> found;
    for (const auto& sub : cmd.subcommands) {
      const std::vector<std::string> in_sub = similar_words(name, sub.long_names());
      if (in_sub.empty()) continue;
      // The search starts after the unknown argument and needs the exact subcommand name. For
      // "prog --colr list", with an option --color in list, the tip becomes: 'list --color'
      // exists.
      auto named =
          std::find(args_.begin() + static_cast<ptrdiff_t>(index) + 1, args_.end(), sub.name);
      if (named == args_.end()) continue;
      const size_t position = static_cast<size_t>(named - args_.begin());
      if (!found || position < found->first) {
        found.emplace(position, sub.name + " --" + in_sub.back());
      }
    }
    if (found) {
      tips.push_back(
          StyledText().plain("'").styled(Style::kSuggestion, found->second).plain("' exists"));
    } else if (!cmd.positionals().empty()) {
      tips.push_back(pass_as_value_tip(shown));
    }
  }
  return usage_exit({quoted("unexpected argument ", shown, " found"), std::move(tips),
                     context_usage(cmd, level().path, ids)});
}

// The one error whose usage line counts argument groups: the arguments given before the flag
// that are not required, the groups of all given arguments, then the flag.
Exit ArgumentParser::unexpected_value(const Arg& flag, std::string_view value) {
  const CommandDefinition& cmd = command();
  std::vector<std::string> ids;
  for (const auto& id : level().given) {
    const Arg* arg = cmd.find_arg(id);
    if (arg != nullptr && !arg->required) ids.push_back(id);
    if (const ArgGroup* group = cmd.group_of(id)) ids.push_back(group->id);
  }
  ids.push_back(flag.id);

  // The quote opened here is closed after the flag's usage form below, which has a style of its
  // own.
  StyledText message = quoted("unexpected value ", lossy_utf8(value), " for '");
  message.styled(Style::kLiteral, flag.usage_form()).plain("' found; no more were expected");
  return usage_exit({message, {}, context_usage(cmd, level().path, ids, true)});
}

}  // namespace

std::expected<ParseResult, Exit> parse(const CommandDefinition& cli,
                                       const std::vector<std::string>& args) {
  return ArgumentParser(cli, args).run();
}

// For errors found outside the parse: the usage line shows the root command under the definition's
// own name, as there is no invocation to take a name from.
Exit message_usage_error(const CommandDefinition& fresh_cli, const std::string& message) {
  return usage_exit({StyledText().plain(message), {}, command_usage(fresh_cli, fresh_cli.name)});
}

}  // namespace xqt::cli
