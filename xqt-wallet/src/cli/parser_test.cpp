/*
 * Runs the real command definition from build_cli through parse and checks both outcomes: the
 * values handed over on success, and the stream, status and text when the run ends early. Tables
 * of command lines drive most tests, and argv puts the invocation name in front so that argument
 * positions match those of a real process. Two further tests call program_name and
 * message_usage_error directly. Each parse gets a freshly built definition, so no case depends on
 * another.
 */
#include "cli/parser.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.hpp"

namespace xqt::cli {
namespace {

// Takes the arguments as typed after the program name. The inserted name shifts them by one, so in
// {"balance", "a"} the "a" is argument 2.
std::vector<std::string> argv(std::vector<std::string> args) {
  args.insert(args.begin(), "xqt-wallet");
  return args;
}

// Command lines that parse, and the values the dispatch receives.
TEST(Parse, ValuesOfTheChosenSubcommand) {
  struct Case {
    std::vector<std::string> args;
    std::string subcommand;
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, bool> flags;
  };
  const std::string rpc = "http://127.0.0.1:5001";
  // The cases pin the edges of option syntax: after "--" a leading dash is plain text, "-" alone
  // counts as a value, an empty value counts as given, and "--rpc=x=y" splits at its first "=" to
  // give "x=y". A subcommand's name in a value's place, such as "list" after "--rpc", stays a
  // value.
  const Case cases[] = {
      {{"new", "main"}, "new", {{"name", {"main"}}}, {}},
      {{"new", ""}, "new", {{"name", {""}}}, {}},
      {{"new", "-"}, "new", {{"name", {"-"}}}, {}},
      {{"new", "--", "-alice"}, "new", {{"name", {"-alice"}}}, {}},
      {{"new", "--", "--"}, "new", {{"name", {"--"}}}, {}},
      {{"new", "help"}, "new", {{"name", {"help"}}}, {}},
      {{"new", "caf\xc3\xa9"}, "new", {{"name", {"caf\xc3\xa9"}}}, {}},
      {{"list"}, "list", {}, {}},
      {{"show", "a"}, "show", {{"name", {"a"}}}, {{"show_seed", false}}},
      {{"show", "--show-seed", "a"}, "show", {{"name", {"a"}}}, {{"show_seed", true}}},
      {{"show", "a", "--show-seed"}, "show", {{"name", {"a"}}}, {{"show_seed", true}}},
      {{"balance", "a"}, "balance", {{"name", {"a"}}, {"rpc", {rpc}}}, {}},
      {{"balance", "--rpc", "http://x", "a"},
       "balance",
       {{"name", {"a"}}, {"rpc", {"http://x"}}},
       {}},
      {{"balance", "a", "--rpc=-x"}, "balance", {{"name", {"a"}}, {"rpc", {"-x"}}}, {}},
      {{"balance", "a", "--rpc="}, "balance", {{"name", {"a"}}, {"rpc", {""}}}, {}},
      {{"balance", "a", "--rpc=x=y"}, "balance", {{"name", {"a"}}, {"rpc", {"x=y"}}}, {}},
      {{"balance", "a", "--rpc", "-"}, "balance", {{"name", {"a"}}, {"rpc", {"-"}}}, {}},
      {{"balance", "--rpc", "", "a"}, "balance", {{"name", {"a"}}, {"rpc", {""}}}, {}},
      {{"balance", "--rpc", "list", "a"}, "balance", {{"name", {"a"}}, {"rpc", {"list"}}}, {}},
  };
  for (const auto& c : cases) {
    std::string trace;
    // The brackets make an empty argument visible in a failure report, as "[]".
    for (const auto& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    auto parsed = parse(build_cli(), argv(c.args));
    // Must stop the test here on failure, since the lines below dereference the result; the
    // parser's own message is printed instead.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text.plain_text();
    EXPECT_TRUE(parsed->root.texts.empty());
    ASSERT_EQ(parsed->subcommands.size(), 1u);
    EXPECT_EQ(parsed->subcommands[0].first, c.subcommand);
    // Whole maps are compared, so an unexpected extra id fails as well: "show" must report its
    // flag as false when it is not given, and "list" must report nothing.
    EXPECT_EQ(parsed->subcommands[0].second.texts, c.texts);
    EXPECT_EQ(parsed->subcommands[0].second.flags, c.flags);
  }
}

// Where a value came from: the argument and the byte its text starts at, so that main can
// overwrite part of it in the process's argument memory.
TEST(Parse, RecordsWhereEachValueStands) {
  const struct {
    std::vector<std::string> args;
    // Zero is free to mean "no origin expected", because argument 0 is the invocation name and
    // can't hold an option's value.
    std::size_t index;
    std::size_t offset;
  } cases[] = {
      {{"balance", "--rpc", "http://x", "a"}, 3, 0},
      {{"balance", "a", "--rpc=http://x"}, 3, 6},
      {{"balance", "--", "a"}, 0, 0},  // the default: no origin
  };
  for (const auto& c : cases) {
    auto parsed = parse(build_cli(), argv(c.args));
    ASSERT_TRUE(parsed.has_value()) << parsed.error().text.plain_text();
    const Values& values = parsed->subcommands.at(0).second;
    const ArgumentSpan* origin = values.origin("rpc");
    if (c.index == 0) {
      EXPECT_EQ(origin, nullptr);
      continue;
    }
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->index, c.index);
    EXPECT_EQ(origin->offset, c.offset);
    EXPECT_EQ(argv(c.args).at(origin->index).substr(origin->offset), *values.text("rpc"));
  }
}

TEST(Parse, EndsTheRunWithTheRightStreamAndStatus) {
  struct Case {
    std::vector<std::string> args;
    Exit::Stream stream;
    int status;
  };
  // Requested help or version goes to stdout with status 0; missing or wrong input goes to stderr
  // with status 2. "-V" is accepted at the root but is a usage error after "new".
  const Case cases[] = {
      {{}, Exit::Stream::kStderr, 2},      {{"--"}, Exit::Stream::kStderr, 2},
      {{"-h"}, Exit::Stream::kStdout, 0},  {{"help", "new"}, Exit::Stream::kStdout, 0},
      {{"-V"}, Exit::Stream::kStdout, 0},  {{"new", "-V"}, Exit::Stream::kStderr, 2},
      {{"new"}, Exit::Stream::kStderr, 2}, {{"x"}, Exit::Stream::kStderr, 2},
  };
  for (const auto& c : cases) {
    auto parsed = parse(build_cli(), argv(c.args));
    // Reading error() from a result that holds a value is undefined, so this has to end the test.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().stream, c.stream);
    EXPECT_EQ(parsed.error().status, c.status);
  }
  // Without any process argument at all, the definition's own name is used.
  auto parsed = parse(build_cli(), {});
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().text.plain_text().find("Usage: xqt-wallet <COMMAND>\n"),
            std::string::npos);
}

TEST(Parse, ProgramNameIsTheInvocationsLastPathComponent) {
  // A trailing slash or "/." is skipped to reach the name before it, while "..", an empty path, a
  // bare "/" or "." and a last component that isn't UTF-8 yield the fallback.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "xqt-wallet"},
      {"xqt-wallet", "xqt-wallet"},
      {"/usr/local/bin/wal", "wal"},
      {"./wal", "wal"},
      {"bin/wal/", "wal"},
      {"bin/wal/.", "wal"},
      {"wal\xc3\xa9", "wal\xc3\xa9"},
      {"", "xqt-wallet"},
      {"/", "xqt-wallet"},
      {".", "xqt-wallet"},
      {"bin/..", "xqt-wallet"},
      {"bin/w\xff", "xqt-wallet"},
  };
  for (const auto& [invocation, name] : cases) {
    SCOPED_TRACE(invocation.value_or("(none)"));
    EXPECT_EQ(program_name(invocation, "xqt-wallet"), name);
  }
}

TEST(Parse, MessageOnlyUsageErrorUsesTheFreshDefinitionsName) {
  Exit exit = message_usage_error(build_cli(), "the subcommand 'x' wasn't recognized");
  EXPECT_EQ(exit.stream, Exit::Stream::kStderr);
  EXPECT_EQ(exit.status, 2);
  // Compares the complete text without escape sequences, so the blank lines and the final newline
  // are part of what is checked.
  EXPECT_EQ(exit.text.plain_text(),
            "error: the subcommand 'x' wasn't recognized\n\nUsage: xqt-wallet <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace xqt::cli
