// The system-call filters as the kernel runs them, for each architecture the program is built
// for: the x86_64 and the aarch64 filters, written by make_syscall_filter, run in a classic BPF
// interpreter. Every call either architecture knows is in a group; each phase's filter answers
// every call as its plan says, and alike on both architectures; a call made through another
// architecture's ABI ends the process.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "confine/plans.hpp"
#include "confine/syscall_groups.hpp"
#include "confine/syscall_numbers.hpp"

namespace xqt::confine {
namespace x86_64 {
#include "confine/test/syscall_filter_x86_64.inc"
}
namespace aarch64 {
#include "confine/test/syscall_filter_aarch64.inc"
}
namespace {

// Runs `program` on `data` as seccomp does: its return value (action and data). An instruction
// that the kernel's checker would refuse (unknown, a load outside seccomp_data or out of line, a
// jump out of the program, no return at the end) fails the test and returns 0, which kills.
std::uint32_t run_filter(std::span<const sock_filter> program, const seccomp_data& data) {
  std::uint32_t a = 0;
  std::uint32_t x = 0;
  std::uint32_t memory[BPF_MEMWORDS] = {};
  const auto refused = [&](std::size_t pc, std::string_view why) {
    ADD_FAILURE() << why << " at instruction " << pc << " (code 0x" << std::hex << program[pc].code
                  << ")";
    return 0u;
  };
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& insn = program[pc];
    const std::uint32_t k = insn.k;
    const bool in_memory = k < BPF_MEMWORDS;
    bool taken = false;
    switch (insn.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (k % 4 != 0 || k + 4 > sizeof data) return refused(pc, "load outside seccomp_data");
        std::memcpy(&a, reinterpret_cast<const char*>(&data) + k, 4);
        continue;
      case BPF_LD | BPF_IMM:
        a = k;
        continue;
      case BPF_LDX | BPF_IMM:
        x = k;
        continue;
      case BPF_LD | BPF_MEM:
        if (!in_memory) return refused(pc, "scratch word out of range");
        a = memory[k];
        continue;
      case BPF_LDX | BPF_MEM:
        if (!in_memory) return refused(pc, "scratch word out of range");
        x = memory[k];
        continue;
      case BPF_ST:
        if (!in_memory) return refused(pc, "scratch word out of range");
        memory[k] = a;
        continue;
      case BPF_STX:
        if (!in_memory) return refused(pc, "scratch word out of range");
        memory[k] = x;
        continue;
      case BPF_ALU | BPF_AND | BPF_K:
        a &= k;
        continue;
      case BPF_ALU | BPF_OR | BPF_K:
        a |= k;
        continue;
      case BPF_ALU | BPF_ADD | BPF_K:
        a += k;
        continue;
      case BPF_ALU | BPF_SUB | BPF_K:
        a -= k;
        continue;
      case BPF_MISC | BPF_TAX:
        x = a;
        continue;
      case BPF_MISC | BPF_TXA:
        a = x;
        continue;
      case BPF_RET | BPF_K:
        return k;
      case BPF_RET | BPF_A:
        return a;
      case BPF_JMP | BPF_JA:
        if (k >= program.size() - pc - 1) return refused(pc, "jump out of the program");
        pc += k;
        continue;
      case BPF_JMP | BPF_JEQ | BPF_K:
        taken = a == k;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        taken = a > k;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        taken = a >= k;
        break;
      case BPF_JMP | BPF_JSET | BPF_K:
        taken = (a & k) != 0;
        break;
      case BPF_JMP | BPF_JEQ | BPF_X:
        taken = a == x;
        break;
      case BPF_JMP | BPF_JGT | BPF_X:
        taken = a > x;
        break;
      case BPF_JMP | BPF_JGE | BPF_X:
        taken = a >= x;
        break;
      default:
        return refused(pc, "instruction unknown to the interpreter");
    }
    const std::size_t offset = taken ? insn.jt : insn.jf;
    if (offset >= program.size() - pc - 1) return refused(pc, "jump out of the program");
    pc += offset;
  }
  ADD_FAILURE() << "the filter ends without returning";
  return 0;
}

// One architecture's build of the filters.
struct Target {
  std::string_view name;
  std::uint32_t audit_arch;  // AUDIT_ARCH_* as in seccomp_data::arch; libseccomp's SCMP_ARCH_*
  std::span<const sock_filter> filter;
};

// A call as the program might make it: its name (resolved to each architecture's number) and
// its arguments.
struct Call {
  std::string_view name;
  std::array<std::uint64_t, 6> args{};
  bool refused_in_every_phase = false;  // what an exploit would want: no phase allows it
};

// Calls as an exploit or the program might make them, with arguments: every filter must answer
// each alike on both architectures. Calls that an architecture lacks (open, chmod, modify_ldt on
// aarch64) are left out there.
constexpr std::uint64_t kThreadFlags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND |
                                       CLONE_THREAD | CLONE_SYSVSEM | CLONE_SETTLS |
                                       CLONE_PARENT_SETTID | CLONE_CHILD_CLEARTID;
constexpr Call kCalls[] = {
    {"read"},
    {"write"},
    {"openat"},
    {"open"},
    {"close"},
    {"mmap", {0, 4096, PROT_READ | PROT_WRITE}},
    {"mmap", {0, 4096, PROT_READ | PROT_EXEC}},
    {"mmap", {0, 4096, PROT_READ | PROT_WRITE | PROT_EXEC}, true},
    // Code made or mapped, with or without the kernel's refusal of writable code (PR_SET_MDWE).
    {"mmap", {0, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS}, true},
    {"mprotect", {0, 4096, PROT_READ | PROT_EXEC}, true},
    {"personality", {0x0400000 | 0x0008000}, true},  // READ_IMPLIES_EXEC beside another flag
    {"mprotect", {0, 4096, PROT_READ | PROT_EXEC}},
    {"personality", {0xffffffff}},
    {"personality", {0x0400000}, true},
    {"getrandom"},
    {"fsync"},
    {"linkat"},
    {"renameat2", {0, 0, 0, 0, RENAME_NOREPLACE}},
    {"renameat2", {0, 0, 0, 0, 0}, true},
    {"rename"},
    {"renameat"},
    {"getdents64"},
    {"connect"},
    {"bind", {}, true},
    {"listen", {}, true},
    {"accept4", {}, true},
    {"exit_group"},
    {"clone", {kThreadFlags}},
    {"clone", {kThreadFlags | CLONE_NEWUSER | CLONE_NEWNET}, true},
    {"clone", {kThreadFlags}, true},  // no phase starts a thread
    {"clone", {kThreadFlags | CLONE_NEWNET}, true},
    // A filter of one thread's own, a listener of its calls, or one that logs: refused.
    {"seccomp", {SECCOMP_SET_MODE_FILTER, 0}, true},
    {"seccomp",
     {SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC | SECCOMP_FILTER_FLAG_NEW_LISTENER},
     true},
    {"seccomp", {SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_LOG}, true},
    {"seccomp", {SECCOMP_SET_MODE_STRICT, 0}, true},
    // Local daemons, in every phase.
    {"socket", {AF_UNIX, SOCK_STREAM, 0}, true},
    {"socket", {AF_NETLINK, SOCK_RAW, 0}, true},
    {"fcntl", {0, 8 /* F_SETOWN */}, true},
    {"fcntl", {0, 10 /* F_SETSIG */}, true},
    {"fcntl", {0, 1024 /* F_SETLEASE */}, true},
    {"clone", {CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET | SIGCHLD}, true},
    {"clone", {SIGCHLD}, true},
    {"clone3", {}, true},
    {"fork", {}, true},
    {"execve"},
    {"execveat"},
    {"ptrace"},
    {"process_vm_readv"},
    {"mount"},
    {"open_tree_attr"},
    {"unshare"},
    {"setns"},
    {"bpf"},
    {"userfaultfd"},
    {"keyctl"},
    {"io_uring_setup"},
    {"kexec_load"},
    {"init_module"},
    {"reboot"},
    {"shmget", {}, true},
    {"shmat", {}, true},
    {"msgget", {}, true},
    {"msgsnd", {}, true},
    {"semget", {}, true},
    {"mq_open", {}, true},
    {"memfd_create", {}, true},
    {"modify_ldt", {1}, true},
    {"ioctl", {0, TIOCSTI}, true},
    {"ioctl", {1, TCGETS}},
    {"chmod"},
    {"fchmodat2"},
    {"setxattrat", {}, true},
    {"getxattrat"},
    {"file_setattr"},
    {"utimes", {}, true},
    {"utimensat"},
    {"inotify_init1"},
    {"open_by_handle_at"},
    {"syslog"},
    {"prctl", {PR_SET_DUMPABLE, 1}},
    {"prctl", {PR_SET_NAME}},
    {"setpriority", {PRIO_PROCESS, 0, 5}},
    {"prlimit64", {0, RLIMIT_CORE}},
    {"prlimit64", {4242, RLIMIT_CORE}, true},
    {"kill", {kOwnProcessId, 15}},
    {"kill", {1, 15}, true},
    {"tgkill", {kOwnProcessId, kOwnProcessId, 6}},
    {"tgkill", {1, 1, 15}, true},
    {"fcntl", {0, 4, 0}},
    {"fcntl", {0, 8, 0}},
    {"seccomp", {SECCOMP_SET_MODE_FILTER, 0}},
    {"seccomp", {SECCOMP_SET_MODE_STRICT, 0}},
    {"socket", {AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0}},
    {"socket", {AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP}},
    {"socket", {AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP}},
    {"socket", {AF_INET, SOCK_DGRAM, IPPROTO_TCP}},
    {"socket", {AF_UNIX, SOCK_STREAM, 0}},
    {"socket", {AF_UNIX, SOCK_DGRAM, 0}},
    {"socket", {AF_NETLINK, SOCK_RAW, 0}},
    {"socket", {AF_PACKET, SOCK_DGRAM, 0}, true},
    {"socket", {AF_INET, SOCK_RAW, IPPROTO_ICMP}, true},
    {"socket", {AF_INET, SOCK_STREAM, IPPROTO_SCTP}, true},
    {"socket", {5, SOCK_STREAM, 0}, true},
    {"socket", {(std::uint64_t{1} << 32) | AF_INET, SOCK_STREAM, 0}, true},
    {"socketpair", {AF_UNIX, SOCK_STREAM, 0}, true},
    {"mprotect", {0, 4096, PROT_READ | PROT_WRITE | PROT_EXEC}, true},
    {"accept", {}, true},
};

seccomp_data data_for(const Target& target, int number, const Call& call) {
  seccomp_data data{};
  data.nr = number;
  data.arch = target.audit_arch;
  std::memcpy(data.args, call.args.data(), sizeof data.args);
  return data;
}

// The number of `name` on `target`; -1 when the architecture has no such call.
int number_of(const Target& target, std::string_view name) {
  return syscall_number(name, target.audit_arch).value_or(-1);
}

std::string describe(const Call& call) {
  std::string text(call.name);
  for (std::uint64_t arg : call.args) text += " " + std::to_string(arg);
  return text;
}

// One filter, as built for each architecture.
struct FilterPair {
  std::string_view name;
  Target x86_64;
  Target aarch64;
};

// The start-up filter and every phase's, each with the plan's phase (nullptr for start-up).
struct Filters {
  std::vector<FilterPair> pairs;
  std::vector<const PhasePlan*> phases;
};
const Filters& all_filters() {
  static const Filters filters = [] {
    Filters all;
    all.pairs.push_back({"start-up",
                         {"x86_64", AUDIT_ARCH_X86_64, x86_64::kStartFilter},
                         {"aarch64", AUDIT_ARCH_AARCH64, aarch64::kStartFilter}});
    all.phases.push_back(nullptr);
    for (const CommandPlan& plan : all_plans()) {
      const auto p = static_cast<unsigned>(plan.command);
      for (std::size_t n = 0; n < plan.phases.size(); ++n) {
        all.pairs.push_back({command_name(plan.command),
                             {"x86_64", AUDIT_ARCH_X86_64, x86_64::kPhaseFilters[p][n]},
                             {"aarch64", AUDIT_ARCH_AARCH64, aarch64::kPhaseFilters[p][n]}});
        all.phases.push_back(&plan.phases[n]);
      }
    }
    return all;
  }();
  return filters;
}

TEST(SyscallFilterArch, EveryCallGetsTheSameAnswerOnX86_64AndAarch64) {
  for (const FilterPair& filter : all_filters().pairs) {
    SCOPED_TRACE(filter.name);
    ASSERT_FALSE(filter.x86_64.filter.empty());
    int compared = 0;
    int refused = 0;
    for (const Call& call : kCalls) {
      const int on_x86 = number_of(filter.x86_64, call.name);
      const int on_arm = number_of(filter.aarch64, call.name);
      if (on_x86 < 0 || on_arm < 0) continue;
      const std::uint32_t x86_answer =
          run_filter(filter.x86_64.filter, data_for(filter.x86_64, on_x86, call));
      const std::uint32_t arm_answer =
          run_filter(filter.aarch64.filter, data_for(filter.aarch64, on_arm, call));
      EXPECT_EQ(arm_answer, x86_answer) << describe(call);
      ++compared;
      if (x86_answer != SECCOMP_RET_ALLOW) ++refused;
    }
    // The comparison means something only when the table holds calls of both kinds.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, compared);
  }
}

// A call through another architecture's ABI (the i386 one of an x86_64 kernel, the arm one of
// an arm64 kernel, or any other) ends the process, whatever the call.
TEST(SyscallFilterArch, CallsOfAnotherArchitectureEndTheProcess) {
  constexpr std::uint32_t kOthers[] = {AUDIT_ARCH_X86_64, AUDIT_ARCH_AARCH64, AUDIT_ARCH_I386,
                                       AUDIT_ARCH_ARM, AUDIT_ARCH_RISCV64};
  for (const FilterPair& filter : all_filters().pairs) {
    for (const Target& target : {filter.x86_64, filter.aarch64}) {
      SCOPED_TRACE(std::string(filter.name) + " on " + std::string(target.name));
      for (std::uint32_t other : kOthers) {
        if (other == target.audit_arch) continue;
        for (const Call& call : {Call{"read"}, Call{"execve"}}) {
          seccomp_data data = data_for(target, number_of(target, call.name), call);
          data.arch = other;
          EXPECT_EQ(run_filter(target.filter, data), SECCOMP_RET_KILL_PROCESS)
              << describe(call) << " as arch 0x" << std::hex << other;
        }
      }
    }
  }
}

// x86_64's x32 ABI shares the architecture value and marks its calls with bit 30: none of them
// gets through.
TEST(SyscallFilterArch, X32CallsEndTheProcessOnX86_64) {
  for (const FilterPair& filter : all_filters().pairs) {
    SCOPED_TRACE(filter.name);
    const Call read{"read"};
    seccomp_data data = data_for(filter.x86_64, number_of(filter.x86_64, "read"), read);
    data.nr |= 0x40000000;
    EXPECT_EQ(run_filter(filter.x86_64.filter, data), SECCOMP_RET_KILL_PROCESS);
  }
}

// A number above every call the groups know, as a newer kernel's call would be, answers ENOSYS
// in every phase, so that the C library falls back as it does on an older kernel; the start-up
// filter lets it through to the kernel.
TEST(SyscallFilterArch, NumbersNewerThanTheKnownCallsAreUnknownInEveryPhase) {
  const Filters& filters = all_filters();
  for (std::size_t i = 0; i < filters.pairs.size(); ++i) {
    const FilterPair& filter = filters.pairs[i];
    for (const Target& target : {filter.x86_64, filter.aarch64}) {
      SCOPED_TRACE(std::string(filter.name) + " on " + std::string(target.name));
      int highest = 0;
      for (const GroupInfo& group : all_groups()) {
        for (const SyscallRule& rule : group.calls) {
          highest = std::max(highest, number_of(target, rule.name));
        }
      }
      for (const int number : {highest + 1, 1000, 0x3fffffff}) {
        const std::uint32_t answer = run_filter(target.filter, data_for(target, number, {}));
        EXPECT_EQ(answer,
                  filters.phases[i] == nullptr ? SECCOMP_RET_ALLOW : (SECCOMP_RET_ERRNO | ENOSYS))
            << number;
      }
      // The highest known call keeps its own answer.
      if (filters.phases[i] != nullptr) {
        const std::uint32_t answer = run_filter(target.filter, data_for(target, highest, {}));
        EXPECT_NE(answer, SECCOMP_RET_ERRNO | ENOSYS) << highest;
      }
    }
  }
}

// Every call that libseccomp knows for either architecture is in a group: a newer kernel's calls
// (which a newer libseccomp knows first) fail here until they are sorted. And every name in a
// group is a call of some architecture, so a misspelt name cannot hide a call.
TEST(SyscallFilterArch, EveryKnownCallIsInAGroup) {
  std::set<std::string, std::less<>> grouped;
  for (const GroupInfo& group : all_groups()) {
    for (const SyscallRule& rule : group.calls) grouped.emplace(rule.name);
  }
  std::set<std::string, std::less<>> known;
  for (const Target& target :
       {Target{"x86_64", AUDIT_ARCH_X86_64, {}}, Target{"aarch64", AUDIT_ARCH_AARCH64, {}}}) {
    std::string unsorted;
    for (int number = 0; number < 1024; ++number) {
      char* name = seccomp_syscall_resolve_num_arch(target.audit_arch, number);
      if (name == nullptr) continue;
      known.emplace(name);
      if (!grouped.contains(name)) unsorted += std::string(" ") + name;
      std::free(name);
    }
    EXPECT_EQ(unsorted, "") << "calls of " << target.name << " in no group";
  }
  for (const NewSyscall& call : new_syscalls()) known.emplace(call.name);
  for (const std::string& name : grouped) {
    EXPECT_TRUE(known.contains(name)) << name << " is no call of x86_64 or aarch64";
  }
}

// The groups are a partition: each call is in one group, with no argument check (a call allowed
// only with some arguments is a rule's); each rule's calls belong to a group that no phase is
// given whole, so that picking the rule is what allows them.
TEST(ConfinePlans, EachCallIsInOneGroupAndEachRuleNarrowsAGroupNoPhaseHas) {
  std::map<std::string_view, Group> group_of;
  for (const GroupInfo& group : all_groups()) {
    for (const SyscallRule& call : group.calls) {
      EXPECT_EQ(call.check_count, 0u) << call.name;
      const auto [at, added] = group_of.emplace(call.name, group.group);
      EXPECT_TRUE(added) << call.name << " in " << info(at->second).name << " and " << group.name;
    }
  }
  std::set<Group> given;
  for (const CommandPlan& plan : all_plans()) {
    for (const PhasePlan& phase : plan.phases)
      given.insert(phase.groups.begin(), phase.groups.end());
  }
  for (const RuleInfo& rule : all_rules()) {
    for (const SyscallRule& call : rule.calls) {
      ASSERT_TRUE(group_of.contains(call.name)) << call.name;
      EXPECT_FALSE(given.contains(group_of.at(call.name)))
          << rule.name << ": " << call.name << " is allowed whole in some phase";
      EXPECT_GT(call.check_count, 0u) << rule.name << ": " << call.name;
    }
  }
}

// Each phase's filter answers every call as its plan says: a call of one of the phase's groups
// passes whatever its arguments; a call that neither its groups nor its rules name is refused
// with its errno
// (clone3 with ENOSYS, so the C library falls back to clone; every other with EPERM).
TEST(SyscallFilterArch, EachPhaseAllowsItsGroupsAndRefusesEveryOtherCall) {
  const Filters& filters = all_filters();
  for (std::size_t i = 0; i < filters.pairs.size(); ++i) {
    const PhasePlan* phase = filters.phases[i];
    if (phase == nullptr) continue;
    std::set<std::string_view> unconditional;
    std::set<std::string_view> named;
    for (const SyscallRule& rule : allowed_calls(*phase, false)) {
      named.insert(rule.name);
      if (rule.check_count == 0) unconditional.insert(rule.name);
    }
    const FilterPair& filter = filters.pairs[i];
    for (const Target& target : {filter.x86_64, filter.aarch64}) {
      SCOPED_TRACE(std::string(filter.name) + " phase " +
                   std::to_string(static_cast<unsigned>(phase->phase)) + " on " +
                   std::string(target.name));
      for (const GroupInfo& group : all_groups()) {
        for (const SyscallRule& rule : group.calls) {
          const int number = number_of(target, rule.name);
          if (number < 0) continue;
          const std::uint32_t answer = run_filter(target.filter, data_for(target, number, {}));
          if (unconditional.contains(rule.name)) {
            EXPECT_EQ(answer, SECCOMP_RET_ALLOW) << rule.name;
          } else if (!named.contains(rule.name)) {
            EXPECT_EQ(answer,
                      SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(refusal_errno(rule.name)))
                << rule.name;
          }
        }
      }
    }
  }
}

// What an exploit of a parser would want, refused in every phase of every command: a child in
// new namespaces, a new process, clone3, an executable personality, memory both writable and
// executable, a listening socket, SysV and POSIX IPC, memfd, the LDT, a signal to another
// process, a socket that is neither TCP nor UDP over IPv4 or IPv6 once connected.
TEST(SyscallFilterArch, NoPhaseAllowsWhatAnExploitWants) {
  const Filters& filters = all_filters();
  for (std::size_t i = 0; i < filters.pairs.size(); ++i) {
    if (filters.phases[i] == nullptr) continue;
    const FilterPair& filter = filters.pairs[i];
    for (const Target& target : {filter.x86_64, filter.aarch64}) {
      SCOPED_TRACE(std::string(filter.name) + " on " + std::string(target.name));
      for (const Call& call : kCalls) {
        if (!call.refused_in_every_phase) continue;
        const int number = number_of(target, call.name);
        if (number < 0) continue;
        const std::uint32_t answer = run_filter(target.filter, data_for(target, number, call));
        EXPECT_EQ(answer & SECCOMP_RET_ACTION_FULL, SECCOMP_RET_ERRNO) << describe(call);
      }
    }
  }
}

// Phases stack: a later phase of a plan allows no group and no rule that an earlier one did not.
// The groups from new processes on are given to no phase.
TEST(ConfinePlans, LaterPhasesOnlyTakeAwayAndNoPhaseHasARefusedGroup) {
  for (const CommandPlan& plan : all_plans()) {
    SCOPED_TRACE(command_name(plan.command));
    for (std::size_t p = 0; p < plan.phases.size(); ++p) {
      for (const Group group : plan.phases[p].groups) {
        EXPECT_LT(group, Group::kNewProcesses) << info(group).name;
        if (p > 0) {
          EXPECT_NE(std::ranges::find(plan.phases[p - 1].groups, group),
                    plan.phases[p - 1].groups.end());
        }
      }
      for (const Rule rule : plan.phases[p].rules) {
        if (p > 0) {
          EXPECT_NE(std::ranges::find(plan.phases[p - 1].rules, rule),
                    plan.phases[p - 1].rules.end());
        }
      }
    }
  }
}

}  // namespace
}  // namespace xqt::confine
