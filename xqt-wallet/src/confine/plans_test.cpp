// The README's and the man page's tables of what each command may do, phase by phase, are the
// plans themselves: they are made here from the plans and must match the documents, so neither
// can change without the other.
#include "confine/plans.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_files.hpp"

namespace xqt::confine {
namespace {

// The kNameResolution text also speaks of TCP, which a plan grants through its rules: it holds
// because the phases with these paths also list kTcpAndUdpSockets.
std::string paths_text(Paths paths) {
  switch (paths) {
    case Paths::kNone:
      return "no path at all";
    case Paths::kMakeInWalletDirectory:
      return "make and remove files in the wallet directory, open none";
    case Paths::kNameResolution:
      // These are the five files that policy_of grants for kNameResolution, written out by hand,
      // so a change to that list needs the same change here and in both documents.
      return "read the resolver's files (`/etc/hosts`, `/etc/resolv.conf` and where its link "
             "leads, `/etc/nsswitch.conf`, `/etc/host.conf`, `/etc/gai.conf`); connect TCP, bind "
             "none";
  }
  // The switch has no default, so that a compiler can warn of a Paths enumerator added without a
  // text; this line serves values outside the enumerators.
  return {};
}

// Adds `item` to the comma-separated list `list`.
void add_to_list(std::string& list, std::string_view item) {
  if (!list.empty()) list += ", ";
  list += item;
}

// A false or zero limit counts as not set and is left out. kTalkingToANode gives "no new process,
// 90 s of CPU time, 1024 MiB of address space".
std::string limits_text(const Limits& limits) {
  std::string text;
  if (limits.no_new_descriptors) add_to_list(text, "no new descriptor");
  if (limits.no_new_processes) add_to_list(text, "no new process");
  if (limits.cpu_seconds != 0) {
    add_to_list(text, std::to_string(limits.cpu_seconds) + " s of CPU time");
  }
  if (limits.address_space != 0) {
    // The shift turns bytes into whole MiB, rounding down: 1 << 30 bytes become 1024.
    add_to_list(text, std::to_string(limits.address_space >> 20) + " MiB of address space");
  }
  return text.empty() ? "none" : text;
}

std::string groups_text(const PhasePlan& phase) {
  std::string text;
  for (const Group group : phase.groups) add_to_list(text, info(group).name);
  return text;
}

std::string rules_text(const PhasePlan& phase) {
  std::string text;
  for (const Rule rule : phase.rules) add_to_list(text, info(rule).name);
  return text;
}

std::string calls_text(std::span<const SyscallRule> calls) {
  std::string text;
  std::string_view last;
  for (const SyscallRule& rule : calls) {
    // Compares with the previous rule alone, so the rules of one call must stand side by side to
    // be merged.
    if (rule.name == last) continue;  // one call, several argument checks
    last = rule.name;
    add_to_list(text, "`" + std::string(rule.name) + "`");
  }
  return text;
}

// The README's two tables, in Markdown, indented as the list item that holds them.
std::string readme_tables() {
  std::string text =
      "| command | from the moment | paths it can reach (Landlock) | system-call groups, whole | "
      "rules (every other call is refused) | limits |\n|---|---|---|---|---|---|\n";
  for (const CommandPlan& plan : all_plans()) {
    for (const PhasePlan& phase : plan.phases) {
      text += "| `" + std::string(command_name(plan.command)) + "` | " + std::string(phase.from) +
              " | " + paths_text(phase.paths) + " | " + groups_text(phase) + " | " +
              rules_text(phase) + " | " + limits_text(phase.limits) + " |\n";
    }
  }
  text += "\n| rule | what it allows |\n|---|---|\n";
  // This table and the next are made from all_rules and all_groups, not from the plans, so a group
  // that no phase is given is listed too.
  for (const RuleInfo& rule : all_rules()) {
    text += "| " + std::string(rule.name) + " | " + std::string(rule.purpose) + " |\n";
  }
  text += "\n| group | what it is for | its calls |\n|---|---|---|\n";
  for (const GroupInfo& group : all_groups()) {
    text += "| " + std::string(group.name) + " | " + std::string(group.purpose) + " | " +
            calls_text(group.calls) + " |\n";
  }
  std::string indented;
  // The loop needs the newline that ends each piece appended above: without a last one, end would
  // be npos, end + 1 would wrap to 0 and the walk would start over.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    // An empty line gets no indent, so the documents need no trailing spaces there.
    if (end != start) indented += "  ";
    indented += text.substr(start, end + 1 - start);
    start = end + 1;
  }
  return indented;
}

// The man page's list of phases, in roff: Markdown's code quotes become bold.
std::string man_list() {
  // Backquotes must come in pairs: the first turns bold on, the next returns to roman.
  const auto roff = [](std::string text) {
    std::string out;
    bool code = false;
    for (const char c : text) {
      if (c == '`') {
        out += code ? "\\fR" : "\\fB";
        code = !code;
      } else if (c == '-') {
        out += "\\-";
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string text;
  for (const CommandPlan& plan : all_plans()) {
    for (const PhasePlan& phase : plan.phases) {
      text += ".TP\n.B " + std::string(command_name(plan.command)) + "\nfrom the moment " +
              std::string(phase.from) + ": " + roff(paths_text(phase.paths)) +
              "; system calls: " + groups_text(phase) +
              "; with some arguments only: " + roff(rules_text(phase)) +
              "; limits: " + limits_text(phase.limits) + ".\n";
    }
  }
  return text;
}

// The text of `path` between the lines `begin` and `end`.
std::string between(const std::string& path, const std::string& begin, const std::string& end) {
  const std::string text = xqt::testing::content_of(path);
  const auto first = text.find(begin + "\n");
  const auto last = text.find(end + "\n");
  // A missing or misplaced marker yields a text that no generated list equals, so the test fails.
  if (first == std::string::npos || last == std::string::npos || last < first) return "(none)";
  // Skips the begin marker and its newline: with a 16-character marker at 100 and the end marker
  // at 200, the text starts at 117 and is 83 long.
  return text.substr(first + begin.size() + 1, last - first - begin.size() - 1);
}

TEST(ConfinePlans, TheReadmeAndTheManPageSayWhatThePlansDo) {
  // The markers are comments in Markdown and roff, so readers of the rendered documents don't see
  // them.
  EXPECT_EQ(between(XQT_SOURCE_DIR "/README.md", "  <!-- plans -->", "  <!-- /plans -->"),
            readme_tables());
  EXPECT_EQ(between(XQT_SOURCE_DIR "/man/xqt-wallet.1", ".\\\" plans", ".\\\" /plans"), man_list());
}

}  // namespace
}  // namespace xqt::confine
