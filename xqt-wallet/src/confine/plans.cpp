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
// through the hosts file and DNS (no name service module, no local service) on its worker
// thread, and connects.
constexpr Group kResolving[] = {kProcessBasics, kTime,    kSignals,   kMemory,
                                kDescriptors,   kPolling, kOpenFiles, kInternetSockets,
                                kConfineFurther};

// balance, once the node's connection is open: it talks to the node and, for a redirect,
// resolves a name again (the hosts file, DNS) and connects once more.
constexpr Group kTalking[] = {kProcessBasics, kTime,    kSignals,   kMemory,
                              kDescriptors,   kPolling, kOpenFiles, kInternetSockets};

// Every phase ends the process once it has used this much CPU time: show, list and new take
// milliseconds, and balance's exchange ends within 60 seconds.
constexpr std::uint64_t kQuickCpuSeconds = 10;
constexpr std::uint64_t kBalanceCpuSeconds = 90;
// No mapping beyond this: the libraries, the stacks of two threads, and the largest reply the
// program takes (16 MiB, its value in memory and the text it prints) fit several times over.
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 30;

constexpr Limits kNothingNew{.no_new_descriptors = true,
                             .no_new_processes = true,
                             .cpu_seconds = kQuickCpuSeconds,
                             .address_space = kAddressSpace};
constexpr Limits kTalkingToANode{
    .no_new_processes = true, .cpu_seconds = kBalanceCpuSeconds, .address_space = kAddressSpace};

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
    {Phase::kOpened, "its wallet file is open", Paths::kNameResolution, kResolving, kTalkingToANode,
     /*starts_worker=*/true},
    {Phase::kConnected, "the node's connection is open", Paths::kNameResolution, kTalking,
     kTalkingToANode},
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

}  // namespace xqt::confine
