/*
 * Checks the conversion from parse results to commands on hand-built input, without running the
 * parser. Two helpers assemble a result holding one subcommand with its text and flag values. One
 * table covers the refusals with their exact messages, and a second test inspects the variant and
 * the fields that come out.
 */
#include "parsed_command.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/parser.hpp"

namespace xqt {
namespace {

// Without `values` the subcommand arrives with nothing set, which is how some cases below provoke
// a missing argument.
cli::ParseResult chose(std::string sub, cli::Values values = {}) {
  cli::ParseResult result;
  result.subcommands.emplace_back(std::move(sub), std::move(values));
  return result;
}

cli::Values with(std::map<std::string, std::vector<std::string>> texts,
                 std::map<std::string, bool> flags = {}) {
  return cli::Values{std::move(texts), std::move(flags)};
}

TEST(ToCommand, ParseResultsThatDoNotFitBecomeUsageMessages) {
  const std::string required = "the following required argument was not provided: ";
  // Names match by exact case, so "Show" is refused even with a name given. For "show", the flag
  // alone reports the name and the name alone reports the flag, which pins the order of the
  // lookups.
  const std::pair<cli::ParseResult, std::string> cases[] = {
      {cli::ParseResult{}, "a subcommand is required but one was not provided"},
      {chose("Show", with({{"name", {"a"}}})), "the subcommand 'Show' wasn't recognized"},
      {chose("help"), "the subcommand 'help' wasn't recognized"},
      {chose("new"), required + "name"},
      {chose("show", with({}, {{"show_seed", true}})), required + "name"},
      {chose("show"), required + "name"},  // the first absent value in order is reported
      {chose("show", with({{"name", {"a"}}})), required + "show_seed"},
      {chose("balance", with({{"name", {"a"}}})), required + "rpc"},
  };
  for (const auto& [parsed, message] : cases) {
    auto command = to_command(parsed);
    ASSERT_FALSE(command.has_value());
    EXPECT_EQ(command.error(), message);
  }
}

TEST(ToCommand, EachSubcommandBecomesItsVariant) {
  // An empty name counts as present, not missing: the conversion passes it on unjudged.
  auto made = to_command(chose("new", with({{"name", {""}}})));
  ASSERT_TRUE(made && std::holds_alternative<New>(*made));
  EXPECT_EQ(std::get<New>(*made).name, "");

  EXPECT_TRUE(std::holds_alternative<List>(*to_command(chose("list"))));

  made = to_command(chose("show", with({{"name", {"a"}}}, {{"show_seed", true}})));
  ASSERT_TRUE(made && std::holds_alternative<Show>(*made));
  EXPECT_EQ(std::get<Show>(*made).name, "a");
  EXPECT_TRUE(std::get<Show>(*made).show_seed);

  made = to_command(chose("balance", with({{"name", {"a"}}, {"rpc", {"http://x"}}})));
  ASSERT_TRUE(made && std::holds_alternative<Balance>(*made));
  EXPECT_EQ(std::get<Balance>(*made).rpc, "http://x");
}

}  // namespace
}  // namespace xqt
