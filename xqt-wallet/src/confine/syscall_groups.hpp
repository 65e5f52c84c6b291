// Every system call the kernel knows, on x86_64 and aarch64, sorted into named groups (each call
// in one), and the named rules that allow a call only with some arguments. The plans (plans.hpp)
// allow a phase groups and rules by name; a call that none of them allows is refused with an
// errno. A test checks that every call libseccomp knows for either architecture is in a group,
// so a newer kernel's calls must be sorted before they can pass.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace xqt::confine {

// One comparison of a call's argument: `argument op value`, or, for kMaskedEquals,
// `(argument & mask) == value`. Arguments are compared as the 64-bit values the kernel sees.
struct ArgumentCheck {
  enum Op { kEquals, kNotEquals, kLess, kGreater, kMaskedEquals };
  unsigned index = 0;
  Op op = kEquals;
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
};

// The call `name`, when every check holds (always, without checks). In a group a rule says
// when the call is allowed; in the start-up filter, when it is refused.
struct SyscallRule {
  std::string_view name;
  ArgumentCheck checks[3] = {};
  unsigned check_count = 0;
};

// A stand-in for the process's own id in an argument check: the program puts its process id in
// its place when it loads the filter (kill and tgkill reach only the process itself).
inline constexpr std::uint64_t kOwnProcessId = 0x58515450;

// The groups: every call of both architectures is in exactly one of them. A phase that is given
// a group may make each of its calls with any arguments.
enum class Group : unsigned {
  // Given to phases, each as its plan says.
  kProcessBasics,    // exit, ids, uname, random bytes, futexes
  kTime,             // clocks and sleeping
  kSignals,          // handlers and masks
  kMemory,           // unmapping, moving, advising and locking memory
  kDescriptors,      // reading, writing, seeking, stating and closing open descriptors
  kPolling,          // waiting on descriptors
  kOpenFiles,        // opening, stating and listing files by name (Landlock says which)
  kMakeFiles,        // linking and removing files, syncing them
  kInternetSockets,  // connecting, sending and receiving on sockets (the rule for making them
                     // says which)
  // Given to no phase after start-up; rules allow some of their calls with some arguments.
  kNewProcesses,    // fork, vfork, clone, clone3 (ENOSYS, so the C library falls back), exec
  kIpc,             // SysV and POSIX IPC, pipes, event and signal descriptors, memfd
  kMounts,          // mounts, namespaces, chroot
  kKernel,          // modules, kexec, BPF, perf, reboot, swap, clocks, host names, logs, ioctl,
                    // Landlock, seccomp, prctl
  kOtherProcesses,  // tracing, reading, comparing and signalling processes
  kKeys,            // the kernel's key rings
  kAsyncIo,         // io_uring and AIO
  kCredentials,     // user and group ids, capabilities, sessions
  kFileAttributes,  // modes, owners, extended attributes, times, sizes
  kOtherFileCalls,  // making directories and devices, renaming, locks, handles, watching files,
                    // copying between descriptors, fcntl
  kScheduling,      // priorities, affinity, memory policy and resource limits of any process
  kServerSockets,   // making sockets, bind, listen, accept, socket pairs
  kMemoryControl,   // mapping and protecting memory, protection keys, shadow stacks, sealing,
                    // personalities
  kTimers,          // interval timers and alarms
  kObsolete,        // calls of old interfaces and unimplemented numbers
  kCount,
};

struct GroupInfo {
  Group group;
  std::string_view name;               // as the README's tables name it
  std::string_view purpose;            // what it is for
  std::span<const SyscallRule> calls;  // without argument checks: every call whole
};

std::span<const GroupInfo> all_groups();
const GroupInfo& info(Group group);

// The rules: calls of the groups above that a phase may make only with the arguments a rule
// names, each rule by its own name. A phase picks the rules it needs, as it picks groups.
enum class Rule : unsigned {
  kOwnLimits,            // prlimit64 of its own process (lowering, or raising to the hard limit)
  kPersonalityAsked,     // personality asked, never set
  kOwnRobustList,        // get_robust_list of its own thread
  kSignalsToItself,      // kill and tgkill to its own process
  kNeverExecutable,      // mmap and mprotect without PROT_EXEC
  kDescriptorFlags,      // fcntl for descriptor and status flags, and duplicating
  kRenameNoReplace,      // renameat2 with RENAME_NOREPLACE only
  kTcpAndUdpSockets,     // socket for TCP and UDP over IPv4 and IPv6
  kFilterOnEveryThread,  // seccomp: another filter, for every thread at once
  kCount,
};

struct RuleInfo {
  Rule rule;
  std::string_view name;     // as the README's tables name it
  std::string_view purpose;  // what it allows, and what its checks keep out
  std::span<const SyscallRule> calls;
};

std::span<const RuleInfo> all_rules();
const RuleInfo& info(Rule rule);

// What sanitizer builds add to every phase: what the leak checker does at exit (a tracer that
// shares the memory, ptrace, /proc/self, making the process dumpable).
std::span<const SyscallRule> sanitizer_runtime_calls();

// The errno a refused call returns: ENOSYS for a call whose absence the C library works around
// (clone3), EPERM for every other.
int refusal_errno(std::string_view call);

// The start-up filter, for every command from its first step: the calls no command ever makes
// (running programs, tracing, mounting, namespaces, kernel modules, keys, io_uring), refused
// with EPERM; everything else passes, since the libraries have not loaded their parts yet.
// Sanitizer builds keep ptrace, which their leak checker uses at exit.
std::span<const SyscallRule> start_up_refusals(bool for_sanitizers);

// Calls that the C library's and libseccomp's tables of a build machine may not know yet: their
// numbers, which are the same on every architecture (the kernel numbers new calls alike
// everywhere since clone3).
struct NewSyscall {
  std::string_view name;
  int number;
  bool x86_64_only = false;  // numbered for x86_64 alone (x86's own uprobe calls)
};
std::span<const NewSyscall> new_syscalls();

}  // namespace xqt::confine
