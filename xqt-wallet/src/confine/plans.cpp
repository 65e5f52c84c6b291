#include "confine/plans.hpp"

#include <cstddef>

namespace xqt::confine {
namespace {

using enum Group;

// show and list: their wallet file or directory is open and is only read; then they print.
constexpr Group kReading[] = {kProcessBasics, kSignals, kMemory, kDescriptors};

// new: its file is made (unnamed, or a temporary name) and the wallet directory open; it writes
// the file, links it in under the wallet's name (or renames it there, never over a file),
// syncs the file and the directory, prints, and removes the file again if printing fails.
constexpr Group kMaking[] = {kProcessBasics, kSignals, kMemory, kDescriptors, kMakeFiles};

// balance, once its wallet file is open: it reads the file, then resolves the node's name
// through whatever the system uses (the hosts file, DNS, nscd or systemd-resolved over a local
// socket, name service modules loaded for that) on a thread of its own, and connects.
constexpr Group kResolving[] = {
    kProcessBasics, kTime,    kSignals,   kMemory,          kMappedCode,   kThreads,
    kDescriptors,   kPolling, kOpenFiles, kInternetSockets, kLocalSockets, kConfineFurther};

// balance, once the node's connection is open: it talks to the node and, for a redirect,
// resolves a name again (the hosts file, DNS) and connects once more. No local socket, no
// new code.
constexpr Group kTalking[] = {kProcessBasics, kTime,    kSignals,   kMemory,         kThreads,
                              kDescriptors,   kPolling, kOpenFiles, kInternetSockets};

constexpr Limits kNothingNew{.no_new_descriptors = true, .no_new_processes = true};

constexpr PhasePlan kNewPhases[] = {
    {Phase::kOpened, "its new file is made", Paths::kMakeInWalletDirectory, kMaking, kNothingNew},
};
constexpr PhasePlan kShowPhases[] = {
    {Phase::kOpened, "its wallet file is open", Paths::kNone, kReading, kNothingNew},
};
constexpr PhasePlan kListPhases[] = {
    {Phase::kOpened, "the wallet directory is open", Paths::kNone, kReading, kNothingNew},
};
constexpr PhasePlan kBalancePhases[] = {
    {Phase::kOpened, "its wallet file is open", Paths::kNameResolution, kResolving, {}},
    {Phase::kConnected, "the node's connection is open", Paths::kNameResolution, kTalking, {}},
};

constexpr CommandPlan kPlans[] = {
    {CommandId::kNew, kNewPhases},
    {CommandId::kShow, kShowPhases},
    {CommandId::kList, kListPhases},
    {CommandId::kBalance, kBalancePhases},
};
static_assert(std::size(kPlans) == static_cast<std::size_t>(CommandId::kCount));

}  // namespace

std::span<const CommandPlan> all_plans() { return kPlans; }

const CommandPlan& plan_of(CommandId command) { return kPlans[static_cast<std::size_t>(command)]; }

const PhasePlan* find_phase(CommandId command, Phase phase) {
  for (const PhasePlan& candidate : plan_of(command).phases) {
    if (candidate.phase == phase) return &candidate;
  }
  return nullptr;
}

}  // namespace xqt::confine
