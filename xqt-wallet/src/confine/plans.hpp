// What each command may do once it handles outside bytes, phase by phase, in one place. A
// command starts under the start-up filter (syscall_groups.hpp), opens what it needs, then
// enters its first phase by one call (confine.hpp's `Confinement::enter`); balance enters a
// second once its node's connection is open. Each phase says which paths stay reachable
// (Landlock), which groups of system calls stay allowed (every other call is refused with an
// errno), and which resource limits hold. Phases stack: a later phase can only take away. To add
// a phase: add it to its command's plan here, and enter it by one call where it begins.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/command_id.hpp"
#include "confine/syscall_groups.hpp"

namespace xqt::confine {

enum class Phase : unsigned { kOpened, kConnected };

// The paths a phase can still reach, as Landlock grants (policy.hpp).
enum class Paths : unsigned {
  kNone,                   // no path at all
  kMakeInWalletDirectory,  // make and remove files in the wallet directory, open none
  kNameResolution,         // read the resolver's files in /etc and the library directories
};

// Resource limits, soft and hard alike, which hold even where the kernel has no Landlock or
// seccomp; a limit the user set lower stays.
struct Limits {
  bool no_new_descriptors = false;  // RLIMIT_NOFILE: no descriptor can be made, only used
  bool no_new_processes = false;    // RLIMIT_NPROC 0: no process or thread (as any user but root)
  std::uint64_t cpu_seconds = 0;    // RLIMIT_CPU: the process ends once it has run this long
  std::uint64_t address_space = 0;  // RLIMIT_AS, in bytes: no mapping or allocation beyond it
};

struct PhasePlan {
  Phase phase;
  std::string_view from;  // when the command enters it
  Paths paths;
  std::span<const Group> groups;  // allowed whole
  std::span<const Rule> rules;    // calls of other groups, allowed with some arguments
  Limits limits;
  // The command's one worker thread (for name lookups, which take no time limit of their own)
  // starts as it enters the phase, held to the phase like the main thread: no phase allows
  // starting a thread.
  bool starts_worker = false;

  // Whether the phase may make TCP connections.
  constexpr bool tcp_connect() const {
    for (const Rule rule : rules) {
      if (rule == Rule::kTcpAndUdpSockets) return true;
    }
    return false;
  }
};

struct CommandPlan {
  CommandId command;
  std::span<const PhasePlan> phases;
};

std::span<const CommandPlan> all_plans();
const CommandPlan& plan_of(CommandId command);

// Every rule of a call that `phase` allows: the calls of its groups (without argument checks),
// then the calls of its rules, then, `for_sanitizers`, what the sanitizers' runtime needs.
std::vector<SyscallRule> allowed_calls(const PhasePlan& phase, bool for_sanitizers);

}  // namespace xqt::confine
