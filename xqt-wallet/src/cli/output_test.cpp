/*
 * Checks the colour decision against a table of environments, and the two renderings of styled
 * text along with the removal of escape sequences. The environments are plain maps behind an
 * EnvLookup, so the variables of the test process have no influence.
 */
#include "cli/output.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "cli/styled.hpp"

namespace xqt::cli {
namespace {

TEST(Colour, FirstApplicableRuleDecides) {
  struct Case {
    std::map<std::string, std::string> env;
    bool terminal;
    bool colour;
  };
  // Several rows differ only in an empty value: NO_COLOR and CLICOLOR_FORCE count only when
  // non-empty, while CLICOLOR, TERM and CI count once they are set.
  const Case cases[] = {
      {{}, false, false},
      {{}, true, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}, {"TERM", "xterm"}}, false, false},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
      {{{"CLICOLOR", "00"}}, true, true},
      {{{"CLICOLOR", ""}}, true, true},
      {{{"CLICOLOR", "1"}}, false, false},
      {{{"TERM", "xterm"}}, true, true},
      {{{"TERM", ""}}, true, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "Dumb"}}, true, true},
      {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
      {{{"CI", "true"}}, false, false},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace + (c.terminal ? "terminal" : "pipe"));
    // Keeps unset apart from set but empty, as the rules treat the two differently.
    const EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(colour_wanted(env, c.terminal), c.colour);
  }
}

TEST(StyledText, RolesAndTheirRemoval) {
  StyledText text;
  text.styled(Style::kHeading, "Usage:").plain(" ").styled(Style::kLiteral, "prog");
  // The placeholder role adds no escape codes, so <NAME> stands bare in the expected text.
  text.plain(" ").styled(Style::kPlaceholder, "<NAME>").plain(" ");
  text.styled(Style::kError, "error:").styled(Style::kSuggestion, "tip:");
  text.styled(Style::kOffending, "x");
  EXPECT_EQ(text.ansi(),
            "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mprog\x1b[0m <NAME> \x1b[1m\x1b[31merror:\x1b[0m"
            "\x1b[32mtip:\x1b[0m\x1b[33mx\x1b[0m");
  EXPECT_EQ(text.plain_text(), "Usage: prog <NAME> error:tip:x");
}

TEST(StyledText, StripRemovesEveryEscapeSequence) {
  // The cases cover sequences ended by a bell or by ESC and a backslash, a two-byte escape, and
  // ones cut off by the end of the text. Tabs and line feeds must stay.
  const std::pair<std::string, std::string> cases[] = {
      {"a\x1b[1;31mb\x1b[0mc", "abc"},
      {"a\x1b]0;title\x07"
       "b",
       "ab"},
      {"a\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "alink"},
      {"a\x1b"
       "7b",
       "ab"},
      {"a\x1b[", "a"},
      {"a\x1b", "a"},
      {"tab\there\n", "tab\there\n"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_escapes(in), out);
}

}  // namespace
}  // namespace xqt::cli
