// What each command may do once it handles outside bytes, phase by phase, in one place. A
// command starts under the start-up filter (syscall_groups.hpp), opens what it needs, then
// enters its first phase by one call (confine.hpp's `enter`); balance enters a second once its
// node's connection is open. Each phase says which paths stay reachable (Landlock), which groups
// of system calls stay allowed (every other call is refused with an errno), and which resource
// limits hold. Phases stack: a later phase can only take away.
#pragma once

#include <span>
#include <string_view>

#include "base/command_id.hpp"
#include "confine/syscall_groups.hpp"

namespace xqt::confine {

enum class Phase : unsigned { kOpened, kConnected, kCount };

// The paths a phase can still reach, as Landlock grants (policy.hpp).
enum class Paths : unsigned {
  kNone,                   // no path at all
  kMakeInWalletDirectory,  // make and remove files in the wallet directory, open none
  kNameResolution,         // read the resolver's files in /etc and the library directories
};

// Resource limits, which hold even where the kernel has no Landlock.
struct Limits {
  bool no_new_descriptors = false;  // RLIMIT_NOFILE: no descriptor can be made, only used
  bool no_new_processes = false;    // RLIMIT_NPROC 0: no process or thread (as any user but root)
};

struct PhasePlan {
  Phase phase;
  std::string_view from;  // when the command enters it
  Paths paths;
  std::span<const Group> groups;
  Limits limits;
};

struct CommandPlan {
  CommandId command;
  std::span<const PhasePlan> phases;
};

std::span<const CommandPlan> all_plans();
const CommandPlan& plan_of(CommandId command);
// The phase of a command's plan, or nullptr when the plan has no such phase.
const PhasePlan* find_phase(CommandId command, Phase phase);

}  // namespace xqt::confine
