// The system-call filters as the kernel runs them, for each architecture the program is built
// for: the x86_64 and the aarch64 filters, written by make_syscall_filter, run in a classic BPF
// interpreter on a table of calls, and must give each call the same answer. A call made through
// another architecture's ABI ends the process.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "confine/syscall_rules.hpp"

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
};

// What the filters answer, and what they must answer alike on every architecture: the calls no
// command makes, the ones refused once a command is confined (by name and by argument), and
// everyday calls that every filter lets through. Calls that an architecture lacks (open, chmod,
// inotify_init on aarch64) are left out there.
constexpr Call kCalls[] = {
    {"read"},
    {"write"},
    {"openat"},
    {"open"},
    {"close"},
    {"mmap"},
    {"getrandom"},
    {"fsync"},
    {"linkat"},
    {"renameat2"},
    {"getdents64"},
    {"connect"},
    {"exit_group"},
    {"execve"},
    {"execveat"},
    {"ptrace"},
    {"process_vm_readv"},
    {"process_vm_writev"},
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
    {"ioctl", {0, TIOCSTI}},
    {"ioctl", {1, TCGETS}},
    {"chmod"},
    {"fchmod"},
    {"fchmodat"},
    {"fchmodat2"},
    {"chown"},
    {"fchownat"},
    {"setxattr"},
    {"setxattrat"},
    {"file_setattr"},
    {"fgetxattr"},
    {"utimensat"},
    {"inotify_init"},
    {"inotify_init1"},
    {"open_by_handle_at"},
    {"syslog"},
    {"prctl", {PR_SET_DUMPABLE, 1}},
    {"prctl", {PR_SET_DUMPABLE, 0}},
    {"prctl", {PR_SET_NAME}},
    {"setpriority", {PRIO_PROCESS, 0, 5}},
    {"setpriority", {PRIO_PROCESS, 4242, 5}},
    {"setpriority", {PRIO_USER, 0, 5}},
    {"prlimit64", {0, RLIMIT_CORE}},
    {"prlimit64", {4242, RLIMIT_CORE}},
    {"socket", {AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0}},
    {"socket", {AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, IPPROTO_TCP}},
    {"socket", {AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP}},
    {"socket", {AF_UNIX, SOCK_STREAM, 0}},
    {"socket", {AF_NETLINK, SOCK_RAW, 0}},
    {"socket", {AF_PACKET, SOCK_DGRAM, 0}},
    {"socket", {AF_INET, SOCK_RAW, IPPROTO_ICMP}},
    {"socket", {AF_INET, SOCK_STREAM, IPPROTO_SCTP}},
    {"socket", {(std::uint64_t{1} << 32) | AF_INET, SOCK_STREAM, 0}},
    {"socketpair", {AF_UNIX, SOCK_STREAM, 0}},
};

seccomp_data data_for(const Target& target, int number, const Call& call) {
  seccomp_data data{};
  data.nr = number;
  data.arch = target.audit_arch;
  std::memcpy(data.args, call.args.data(), sizeof data.args);
  return data;
}

// The number of `name` on `target`; negative when the architecture has no such call. Calls newer
// than libseccomp's tables have the number the kernel gives them on every architecture.
int number_of(const Target& target, std::string_view name) {
  const int number =
      seccomp_syscall_resolve_name_arch(target.audit_arch, std::string(name).c_str());
  if (number != __NR_SCMP_ERROR) return number;
  for (const NewSyscall& call : new_syscalls()) {
    if (call.name == name) return call.number;
  }
  return number;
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

#define XQT_FILTER_PAIR(array)                              \
  FilterPair {                                              \
    #array, {"x86_64", AUDIT_ARCH_X86_64, x86_64::array}, { \
      "aarch64", AUDIT_ARCH_AARCH64, aarch64::array         \
    }                                                       \
  }

const FilterPair kFilters[] = {
    XQT_FILTER_PAIR(kStartFilter),
    XQT_FILTER_PAIR(kConfinedFilter),
    XQT_FILTER_PAIR(kNoSocketsFilter),
    XQT_FILTER_PAIR(kInternetSocketsFilter),
};

TEST(SyscallFilterArch, EveryCallGetsTheSameAnswerOnX86_64AndAarch64) {
  for (const FilterPair& filter : kFilters) {
    SCOPED_TRACE(filter.name);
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
  for (const FilterPair& filter : kFilters) {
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
  for (const FilterPair& filter : kFilters) {
    SCOPED_TRACE(filter.name);
    const Call read{"read"};
    seccomp_data data = data_for(filter.x86_64, number_of(filter.x86_64, "read"), read);
    data.nr |= 0x40000000;
    EXPECT_EQ(run_filter(filter.x86_64.filter, data), SECCOMP_RET_KILL_PROCESS);
  }
}

}  // namespace
}  // namespace xqt::confine
