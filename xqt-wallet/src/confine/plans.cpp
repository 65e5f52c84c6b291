#include "confine/plans.hpp"

#include <cstddef>

namespace xqt::confine {
namespace {

using enum Group;
using Rule::kDescriptorFlags, Rule::kFilterOnEveryThread, Rule::kNeverExecutable, Rule::kOwnLimits,
    Rule::kOwnRobustList, Rule::kPersonalityAsked, Rule::kRenameNoReplace, Rule::kSignalsToItself,
    Rule::kTcpAndUdpSockets;

// Every phase keeps its own resource limits, robust list, personality and signals, memory that is
// never executable, and descriptor flags (the rules kOwnLimits ... kDescriptorFlags).

// show and list: their wallet file or directory is open and is only read; then they print.
constexpr Group kReading[] = {kProcessBasics, kSignals, kMemory, kDescriptors};
constexpr Rule kReadingRules[] = {kOwnLimits,       kPersonalityAsked, kOwnRobustList,
                                  kSignalsToItself, kNeverExecutable,  kDescriptorFlags};

// new: its file is made (unnamed, or a temporary name) and the wallet directory open; it writes
// the file, links it in under the wallet's name (or renames it there, never over a file),
// syncs the file and the directory, prints, and removes the file again if printing fails.
constexpr Group kMaking[] = {kProcessBasics, kSignals, kMemory, kDescriptors, kMakeFiles};
constexpr Rule kMakingRules[] = {kOwnLimits,       kPersonalityAsked, kOwnRobustList,
                                 kSignalsToItself, kNeverExecutable,  kDescriptorFlags,
                                 kRenameNoReplace};

// balance, once its wallet file is open: it reads the file, then resolves the node's name
// through the hosts file and DNS (no name service module, no local service) on its worker
// thread, connects, and loads its next phase's filter.
constexpr Group kResolving[] = {kProcessBasics, kTime,    kSignals,   kMemory,
                                kDescriptors,   kPolling, kOpenFiles, kInternetSockets};
constexpr Rule kResolvingRules[] = {kOwnLimits,        kPersonalityAsked,   kOwnRobustList,
                                    kSignalsToItself,  kNeverExecutable,    kDescriptorFlags,
                                    kTcpAndUdpSockets, kFilterOnEveryThread};

// balance, once the node's connection is open: it talks to the node and, for a redirect,
// resolves a name again (the hosts file, DNS) and connects once more.
constexpr Group kTalking[] = {kProcessBasics, kTime,    kSignals,   kMemory,
                              kDescriptors,   kPolling, kOpenFiles, kInternetSockets};
constexpr Rule kTalkingRules[] = {kOwnLimits,       kPersonalityAsked, kOwnRobustList,
                                  kSignalsToItself, kNeverExecutable,  kDescriptorFlags,
                                  kTcpAndUdpSockets};

// Every phase ends the process once it has used this much CPU time: show, list and new take
// milliseconds; balance's exchange ends within 60 seconds, and its worst reply takes 0.2 s of CPU
// to read and print.
constexpr std::uint64_t kQuickCpuSeconds = 10;
constexpr std::uint64_t kBalanceCpuSeconds = 90;
// No mapping beyond these. show, list and new run in less than 80 MiB of address space (the
// libraries mapped, a wallet file or directory read). balance's worst reply (the largest body it
// takes, 16 MiB of "[0,0,...]", its value in memory and the text it prints) needs 240 MiB with
// its worker thread's stack and memory arena: four times that is its bound.
constexpr std::uint64_t kQuickAddressSpace = std::uint64_t{256} << 20;
constexpr std::uint64_t kBalanceAddressSpace = std::uint64_t{1} << 30;

constexpr Limits kNothingNew{.no_new_descriptors = true,
                             .no_new_processes = true,
                             .cpu_seconds = kQuickCpuSeconds,
                             .address_space = kQuickAddressSpace};
constexpr Limits kTalkingToANode{.no_new_processes = true,
                                 .cpu_seconds = kBalanceCpuSeconds,
                                 .address_space = kBalanceAddressSpace};

constexpr PhasePlan kNewPhases[] = {
    {Phase::kOpened, "its new file is made", Paths::kMakeInWalletDirectory, kMaking, kMakingRules,
     kNothingNew},
};
constexpr PhasePlan kShowPhases[] = {
    {Phase::kOpened, "its wallet file is open", Paths::kNone, kReading, kReadingRules, kNothingNew},
};
constexpr PhasePlan kListPhases[] = {
    {Phase::kOpened, "the wallet directory is open", Paths::kNone, kReading, kReadingRules,
     kNothingNew},
};
constexpr PhasePlan kBalancePhases[] = {
    {Phase::kOpened, "its wallet file is open", Paths::kNameResolution, kResolving, kResolvingRules,
     kTalkingToANode, /*starts_worker=*/true},
    {Phase::kConnected, "the node's connection is open", Paths::kNameResolution, kTalking,
     kTalkingRules, kTalkingToANode},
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

std::vector<SyscallRule> allowed_calls(const PhasePlan& phase, bool for_sanitizers) {
  std::vector<SyscallRule> allowed;
  for (const Group group : phase.groups) {
    for (const SyscallRule& call : info(group).calls) allowed.push_back(call);
  }
  for (const Rule rule : phase.rules) {
    for (const SyscallRule& call : info(rule).calls) allowed.push_back(call);
  }
  if (for_sanitizers) {
    for (const SyscallRule& call : sanitizer_runtime_calls()) allowed.push_back(call);
  }
  return allowed;
}

}  // namespace xqt::confine
