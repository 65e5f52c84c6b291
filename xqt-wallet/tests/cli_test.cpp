// The command line end to end: help screens, version, usage errors, exit statuses and colour,
// as the built binary writes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_wallet.hpp"

namespace xqt::testing {
namespace {

const std::string kRootHelp = R"(Xquat (XQT) simple CLI wallet

Usage: xqt-wallet <COMMAND>

Commands:
  new      Create a new wallet with a BIP39 mnemonic
  list     List all wallets stored in ~/.xqt-wallet
  show     Show address (and optionally seed phrase) for a wallet
  balance  Query balance from an XQT node RPC
  help     Print this message or the help of the given subcommand(s)

Options:
  -h, --help     Print help
  -V, --version  Print version
)";

const std::string kNewHelp = R"(Create a new wallet with a BIP39 mnemonic

Usage: xqt-wallet new <NAME>

Arguments:
  <NAME>  Wallet name (used as ~/.xqt-wallet/<name>.json)

Options:
  -h, --help  Print help
)";

const std::string kListHelp = R"(List all wallets stored in ~/.xqt-wallet

Usage: xqt-wallet list

Options:
  -h, --help  Print help
)";

const std::string kShowHelp = R"(Show address (and optionally seed phrase) for a wallet

Usage: xqt-wallet show [OPTIONS] <NAME>

Arguments:
  <NAME>  Wallet name

Options:
      --show-seed  Also print the 12-word seed phrase
  -h, --help       Print help
)";

const std::string kBalanceHelp = R"(Query balance from an XQT node RPC

Usage: xqt-wallet balance [OPTIONS] <NAME>

Arguments:
  <NAME>  Wallet name

Options:
      --rpc <RPC>  Base RPC URL, e.g. http://127.0.0.1:5001 [default: http://127.0.0.1:5001]
  -h, --help       Print help
)";

const std::string kHelpHelp = R"(Print this message or the help of the given subcommand(s)

Usage: xqt-wallet help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)";

struct OutputCase {
  std::vector<std::string> args;
  std::string expected;
};

std::string describe(const std::vector<std::string>& args) {
  std::string text = "xqt-wallet";
  for (const auto& arg : args) text += " [" + arg + "]";
  return text;
}

TEST(CliHelp, EveryHelpRequestPrintsItsScreenOnStdout) {
  const OutputCase cases[] = {
      {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"-h", "new"}, kRootHelp},
      {{"-hV"}, kRootHelp},
      {{"new", "--help"}, kNewHelp},
      {{"new", "alice", "-h"}, kNewHelp},
      {{"help", "new"}, kNewHelp},
      {{"list", "-h"}, kListHelp},
      {{"help", "list"}, kListHelp},
      {{"show", "--help"}, kShowHelp},
      {{"show", "-h"}, kShowHelp},
      {{"help", "show"}, kShowHelp},
      {{"show", "--show-seed", "-h", "--bogus"}, kShowHelp},
      {{"balance", "--help"}, kBalanceHelp},
      {{"balance", "--rpc", "x", "-h"}, kBalanceHelp},
      {{"help", "balance"}, kBalanceHelp},
      {{"help", "help"}, kHelpHelp},
      {{"-V"}, "xqt-wallet 0.1.0\n"},
      {{"--version"}, "xqt-wallet 0.1.0\n"},
      {{"-Vh"}, "xqt-wallet 0.1.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    RunResult r = run_wallet(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.expected);
    EXPECT_EQ(r.err, "");
  }
}

TEST(CliHelp, EmptyCommandLineShowsRootHelpOnStderr) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--"}}) {
    SCOPED_TRACE(describe(args));
    RunResult r = run_wallet(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kRootHelp);
  }
}

// Builds the layout of a usage error around its parts.
std::string usage_error(const std::string& message, const std::string& tip,
                        const std::string& usage) {
  std::string text = "error: " + message;
  if (!tip.empty()) text += "\n\n  tip: " + tip;
  if (!usage.empty()) text += "\n\nUsage: " + usage;
  return text + "\n\nFor more information, try '--help'.\n";
}

// ctest-labels: slow
TEST(CliUsageErrors, WrongCommandLinesEndWithTheirErrorAndStatus2) {
  const std::string kRoot = "xqt-wallet <COMMAND>";
  const OutputCase cases[] = {
      // Subcommands.
      {{"shwo", "alice"},
       usage_error("unrecognized subcommand 'shwo'", "a similar subcommand exists: 'show'", kRoot)},
      {{"sho"},
       usage_error("unrecognized subcommand 'sho'", "a similar subcommand exists: 'show'", kRoot)},
      {{"Show", "alice"},
       usage_error("unrecognized subcommand 'Show'", "a similar subcommand exists: 'show'", kRoot)},
      {{"bal", "alice"},
       usage_error("unrecognized subcommand 'bal'", "a similar subcommand exists: 'balance'",
                   kRoot)},
      {{"shew"},
       usage_error("unrecognized subcommand 'shew'",
                   "some similar subcommands exist: 'new', 'show'", kRoot)},
      {{"nwe"}, usage_error("unrecognized subcommand 'nwe'", "", kRoot)},
      {{"foo"}, usage_error("unrecognized subcommand 'foo'", "", kRoot)},
      {{""}, usage_error("unrecognized subcommand ''", "", kRoot)},
      {{"-", "new"}, usage_error("unrecognized subcommand '-'", "", kRoot)},
      {{"--", "--"}, usage_error("unrecognized subcommand '--'", "", kRoot)},
      {{"-- show"}, usage_error("unexpected argument '-- show' found", "", kRoot)},
      {{"--", "show"},
       usage_error("unexpected argument 'show' found",
                   "subcommand 'show' exists; to use it, remove the '--' before it", kRoot)},
      {{"--", "help"},
       usage_error("unexpected argument 'help' found",
                   "subcommand 'help' exists; to use it, remove the '--' before it", kRoot)},
      {{"help", "foo"}, usage_error("unrecognized subcommand 'foo'", "", kRoot)},
      {{"help", "shwo"}, usage_error("unrecognized subcommand 'shwo'", "", kRoot)},
      {{"help", "--help"}, usage_error("unrecognized subcommand '--help'", "", kRoot)},
      {{"help", "show", "extra"},
       usage_error("unrecognized subcommand 'extra'", "", "xqt-wallet show [OPTIONS] <NAME>")},
      {{"help", "help", "new"},
       usage_error("unrecognized subcommand 'new'", "", "xqt-wallet help [COMMAND]...")},
      // Required arguments.
      {{"balance"},
       usage_error("the following required arguments were not provided:\n  <NAME>", "",
                   "xqt-wallet balance <NAME>")},
      {{"balance", "--rpc", "x"},
       usage_error("the following required arguments were not provided:\n  <NAME>", "",
                   "xqt-wallet balance --rpc <RPC> <NAME>")},
      {{"show"},
       usage_error("the following required arguments were not provided:\n  <NAME>", "",
                   "xqt-wallet show <NAME>")},
      {{"show", "--show-seed"},
       usage_error("the following required arguments were not provided:\n  <NAME>", "",
                   "xqt-wallet show --show-seed <NAME>")},
      {{"new", "--"},
       usage_error("the following required arguments were not provided:\n  <NAME>", "",
                   "xqt-wallet new <NAME>")},
      // Long options.
      {{"show", "alice", "--foo"},
       usage_error("unexpected argument '--foo' found",
                   "to pass '--foo' as a value, use '-- --foo'", "xqt-wallet show <NAME>")},
      {{"show", "--foo=bar", "alice"},
       usage_error("unexpected argument '--foo' found",
                   "to pass '--foo' as a value, use '-- --foo'",
                   "xqt-wallet show [OPTIONS] <NAME>")},
      {{"list", "--foo"}, usage_error("unexpected argument '--foo' found", "", "xqt-wallet list")},
      {{"show", "alice", "--show_seed"},
       usage_error("unexpected argument '--show_seed' found",
                   "a similar argument exists: '--show-seed'",
                   "xqt-wallet show --show-seed <NAME>")},
      {{"balance", "--rp", "x", "alice"},
       usage_error("unexpected argument '--rp' found", "a similar argument exists: '--rpc'",
                   "xqt-wallet balance --rpc <RPC> <NAME>")},
      {{"--verison"},
       usage_error("unexpected argument '--verison' found",
                   "a similar argument exists: '--version'", "xqt-wallet --version <COMMAND>")},
      {{"--show-seed", "show", "alice"},
       usage_error("unexpected argument '--show-seed' found", "'show --show-seed' exists", kRoot)},
      {{"--rpc", "x", "list", "balance"},
       usage_error("unexpected argument '--rpc' found", "'balance --rpc' exists", kRoot)},
      {{"--show-seed"}, usage_error("unexpected argument '--show-seed' found", "", kRoot)},
      {{"new", "alice", "--version"},
       usage_error("unexpected argument '--version' found",
                   "to pass '--version' as a value, use '-- --version'", "xqt-wallet new <NAME>")},
      // Short flags.
      {{"new", "-alice"},
       usage_error("unexpected argument '-a' found", "to pass '-a' as a value, use '-- -a'",
                   "xqt-wallet new <NAME>")},
      {{"new", "alice", "-V"},
       usage_error("unexpected argument '-V' found", "to pass '-V' as a value, use '-- -V'",
                   "xqt-wallet new <NAME>")},
      {{"list", "-x"}, usage_error("unexpected argument '-x' found", "", "xqt-wallet list")},
      {{"-x"}, usage_error("unexpected argument '-x' found", "", kRoot)},
      {{"balance", "alice", "--rpc", "-x"},
       usage_error("unexpected argument '-x' found", "to pass '-x' as a value, use '-- -x'",
                   "xqt-wallet balance [OPTIONS] <NAME>")},
      // Surplus values.
      {{"new", "alice", "bob"},
       usage_error("unexpected argument 'bob' found", "", "xqt-wallet new <NAME>")},
      {{"new", "--", "alice", "-x"},
       usage_error("unexpected argument '-x' found", "", "xqt-wallet new <NAME>")},
      {{"list", "alice"}, usage_error("unexpected argument 'alice' found", "", "xqt-wallet list")},
      // Values.
      {{"balance", "alice", "--rpc"},
       usage_error("a value is required for '--rpc <RPC>' but none was supplied", "", "")},
      {{"balance", "--rpc", "--help", "alice"},
       usage_error("a value is required for '--rpc <RPC>' but none was supplied", "", "")},
      {{"balance", "alice", "--rpc", "--"},
       usage_error("a value is required for '--rpc <RPC>' but none was supplied", "", "")},
      {{"balance", "alice", "--rpc", "--foo"},
       usage_error("unexpected argument '--foo' found",
                   "to pass '--foo' as a value, use '-- --foo'", "xqt-wallet balance <NAME>")},
      {{"show", "alice", "--show-seed=yes"},
       usage_error("unexpected value 'yes' for '--show-seed' found; no more were expected", "",
                   "xqt-wallet show <NAME|--show-seed>")},
      {{"show", "--show-seed=yes", "alice"},
       usage_error("unexpected value 'yes' for '--show-seed' found; no more were expected", "",
                   "xqt-wallet show --show-seed <NAME>")},
      {{"balance", "alice", "--help="},
       usage_error("unexpected value '' for '--help' found; no more were expected", "",
                   "xqt-wallet balance --help <NAME|--rpc <RPC>>")},
      {{"--version=1"},
       usage_error("unexpected value '1' for '--version' found; no more were expected", "",
                   "xqt-wallet --version <COMMAND>")},
      // Repeats.
      {{"balance", "alice", "--rpc", "a", "--rpc", "b"},
       usage_error("the argument '--rpc <RPC>' cannot be used multiple times", "",
                   "xqt-wallet balance [OPTIONS] <NAME>")},
      {{"balance", "--rpc=a", "alice", "--rpc=b"},
       usage_error("the argument '--rpc <RPC>' cannot be used multiple times", "",
                   "xqt-wallet balance [OPTIONS] <NAME>")},
      {{"show", "alice", "--show-seed", "--show-seed"},
       usage_error("the argument '--show-seed' cannot be used multiple times", "",
                   "xqt-wallet show [OPTIONS] <NAME>")},
      // Values that are not UTF-8.
      {{"new", "\xff"},
       usage_error("invalid UTF-8 was detected in one or more arguments", "",
                   "xqt-wallet new <NAME>")},
      {{"balance", "alice", "--rpc=\xc3"},
       usage_error("invalid UTF-8 was detected in one or more arguments", "",
                   "xqt-wallet balance [OPTIONS] <NAME>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    RunResult r = run_wallet(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.expected);
  }
}

// Where a subcommand or an option is expected, bytes that are not UTF-8 are shown with
// U+FFFD in their place.
TEST(CliUsageErrors, NonUtf8WordsAreShownWithReplacementCharacters) {
  const OutputCase cases[] = {
      {{"sh\xffw"},
       usage_error("unrecognized subcommand 'sh\uFFFDw'", "a similar subcommand exists: 'show'",
                   "xqt-wallet <COMMAND>")},
      {{"help", "\xe2\x82"},
       usage_error("unrecognized subcommand '\uFFFD'", "", "xqt-wallet <COMMAND>")},
      {{"show", "alice", "--\xff"},
       usage_error("unexpected argument '--\uFFFD' found",
                   "to pass '--\uFFFD' as a value, use '-- --\uFFFD'", "xqt-wallet show <NAME>")},
      {{"new", "-\xff"},
       usage_error("unexpected argument '-\uFFFD' found",
                   "to pass '-\uFFFD' as a value, use '-- -\uFFFD'", "xqt-wallet new <NAME>")},
      {{"new", "-\xc3\xa9"},
       usage_error("unexpected argument '-\xc3\xa9' found",
                   "to pass '-\xc3\xa9' as a value, use '-- -\xc3\xa9'", "xqt-wallet new <NAME>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    RunResult r = run_wallet(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err, c.expected);
  }
}

TEST(CliProgramName, UsageLinesNameTheProgramAsInvoked) {
  RunOptions as_wal;
  as_wal.argv0 = "/usr/local/bin/wal";
  RunResult r = run_wallet({"shwo"}, {}, as_wal);
  EXPECT_EQ(r.err, usage_error("unrecognized subcommand 'shwo'",
                               "a similar subcommand exists: 'show'", "wal <COMMAND>"));

  r = run_wallet({"show", "--help"}, {}, as_wal);
  EXPECT_EQ(
      r.out.substr(0, r.out.find("\n\nArguments")),
      "Show address (and optionally seed phrase) for a wallet\n\nUsage: wal show [OPTIONS] <NAME>");

  r = run_wallet({"--version"}, {}, as_wal);
  EXPECT_EQ(r.out, "xqt-wallet 0.1.0\n");

  for (const std::string argv0 : {"", "/", "..", "wal\xff"}) {
    SCOPED_TRACE(argv0);
    RunOptions odd;
    odd.argv0 = argv0;
    r = run_wallet({"foo"}, {}, odd);
    EXPECT_EQ(r.err, usage_error("unrecognized subcommand 'foo'", "", "xqt-wallet <COMMAND>"));
  }
}

// Colour: the usage error of `shwo` and the help screen of `show`, byte for byte.
const std::string kShwoInColour =
    "\x1b[1m\x1b[31merror:\x1b[0m unrecognized subcommand '\x1b[33mshwo\x1b[0m'\n\n"
    "  \x1b[32mtip:\x1b[0m a similar subcommand exists: '\x1b[32mshow\x1b[0m'\n\n"
    "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mxqt-wallet\x1b[0m <COMMAND>\n\n"
    "For more information, try '\x1b[1m--help\x1b[0m'.\n";

const std::string kShowHelpInColour =
    "Show address (and optionally seed phrase) for a wallet\n\n"
    "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mxqt-wallet show\x1b[0m [OPTIONS] <NAME>\n\n"
    "\x1b[1m\x1b[4mArguments:\x1b[0m\n"
    "  <NAME>  Wallet name\n\n"
    "\x1b[1m\x1b[4mOptions:\x1b[0m\n"
    "      \x1b[1m--show-seed\x1b[0m  Also print the 12-word seed phrase\n"
    "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m       Print help\n";

TEST(CliColour, ForcedColourWritesTheStyles) {
  RunResult r = run_wallet({"shwo"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(r.err, kShwoInColour);
  r = run_wallet({"show", "--help"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(r.out, kShowHelpInColour);
  r = run_wallet({"--version"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(r.out, "xqt-wallet 0.1.0\n");
}

TEST(CliColour, EachStyleRoleOfUsageErrors) {
  const std::string path = "\x1b[1mxqt-wallet balance\x1b[0m";
  const OutputCase cases[] = {
      {{"balance"},
       "\x1b[1m\x1b[31merror:\x1b[0m the following required arguments were not provided:\n"
       "  \x1b[32m<NAME>\x1b[0m\n\n\x1b[1m\x1b[4mUsage:\x1b[0m " +
           path + " <NAME>\n\nFor more information, try '\x1b[1m--help\x1b[0m'.\n"},
      {{"balance", "a", "--foo"},
       "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m--foo\x1b[0m' found\n\n"
       "  \x1b[32mtip:\x1b[0m to pass '\x1b[33m--foo\x1b[0m' as a value, use '\x1b[32m-- "
       "--foo\x1b[0m'\n\n\x1b[1m\x1b[4mUsage:\x1b[0m " +
           path + " <NAME>\n\nFor more information, try '\x1b[1m--help\x1b[0m'.\n"},
      {{"balance", "--rpc", "x", "--hlp"},
       "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m--hlp\x1b[0m' found\n\n"
       "  \x1b[32mtip:\x1b[0m a similar argument exists: '\x1b[32m--help\x1b[0m'\n\n"
       "\x1b[1m\x1b[4mUsage:\x1b[0m " +
           path +
           " \x1b[1m--rpc\x1b[0m <RPC> \x1b[1m--help\x1b[0m <NAME>\n\nFor more information, try "
           "'\x1b[1m--help\x1b[0m'.\n"},
      {{"balance", "a", "--help=1"},
       "\x1b[1m\x1b[31merror:\x1b[0m unexpected value '\x1b[33m1\x1b[0m' for "
       "'\x1b[1m--help\x1b[0m' found; no more were expected\n\n\x1b[1m\x1b[4mUsage:\x1b[0m " +
           path +
           " \x1b[1m--help\x1b[0m <NAME|--rpc <RPC>>\n\nFor more information, try "
           "'\x1b[1m--help\x1b[0m'.\n"},
      {{"balance", "a", "--rpc"},
       "\x1b[1m\x1b[31merror:\x1b[0m a value is required for '\x1b[33m--rpc <RPC>\x1b[0m' but "
       "none was supplied\n\nFor more information, try '\x1b[1m--help\x1b[0m'.\n"},
      {{"--", "new"},
       "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33mnew\x1b[0m' found\n\n"
       "  \x1b[32mtip:\x1b[0m subcommand '\x1b[32mnew\x1b[0m' exists; to use it, remove the "
       "'\x1b[33m--\x1b[0m' before it\n\n\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mxqt-wallet\x1b[0m "
       "<COMMAND>\n\nFor more information, try '\x1b[1m--help\x1b[0m'.\n"},
      {{"--show-seed", "show"},
       "\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m--show-seed\x1b[0m' found\n\n"
       "  \x1b[32mtip:\x1b[0m '\x1b[32mshow --show-seed\x1b[0m' exists\n\n"
       "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mxqt-wallet\x1b[0m <COMMAND>\n\nFor more "
       "information, try '\x1b[1m--help\x1b[0m'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.args));
    EXPECT_EQ(run_wallet(c.args, {{"CLICOLOR_FORCE", "1"}}).err, c.expected);
  }
}

// The colour decision, rule by rule, on a pipe and on a terminal. `stream` says whether the
// output went out in colour.
TEST(CliColour, DecisionFollowsTheEnvironmentAndTheTerminal) {
  struct Case {
    Env env;
    bool terminal;
    bool coloured;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"TERM", "xterm"}, {"CLICOLOR", "1"}, {"CI", ""}}, false, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}}, false, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
      {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, true, true},
      {{{"TERM", "xterm-256color"}}, true, true},
      {{{"TERM", ""}}, true, true},
      {{{"TERM", "dumb"}}, true, false},
      {{}, true, false},
      {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
      {{{"TERM", "dumb"}, {"CLICOLOR", "yes"}}, true, true},
      {{{"NO_COLOR", "1"}, {"TERM", "xterm"}}, true, false},
  };
  for (const auto& c : cases) {
    std::string env_text;
    for (const auto& [name, value] : c.env) env_text += name + "=" + value + " ";
    SCOPED_TRACE(env_text + (c.terminal ? "(terminal)" : "(pipe)"));
    RunOptions options;
    options.err = c.terminal ? Sink::kTerminal : Sink::kPipe;
    RunResult r = run_wallet({"shwo"}, c.env, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.coloured ? kShwoInColour
                                : usage_error("unrecognized subcommand 'shwo'",
                                              "a similar subcommand exists: 'show'",
                                              "xqt-wallet <COMMAND>"));
  }
}

// Each stream is tested for itself: help for an empty command line follows standard error,
// help screens follow standard output.
TEST(CliColour, DecidedForTheStreamWritten) {
  RunOptions err_on_terminal;
  err_on_terminal.err = Sink::kTerminal;
  RunResult r = run_wallet({}, {{"TERM", "xterm"}}, err_on_terminal);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("\x1b[1m\x1b[4mUsage:\x1b[0m"), std::string::npos);
  r = run_wallet({"show", "-h"}, {{"TERM", "xterm"}}, err_on_terminal);
  EXPECT_EQ(r.out, kShowHelp);

  RunOptions out_on_terminal;
  out_on_terminal.out = Sink::kTerminal;
  r = run_wallet({"show", "-h"}, {{"TERM", "xterm"}}, out_on_terminal);
  EXPECT_EQ(r.out, kShowHelpInColour);
  r = run_wallet({}, {{"TERM", "xterm"}}, out_on_terminal);
  EXPECT_EQ(r.err, kRootHelp);
}

}  // namespace
}  // namespace xqt::testing
