// Every system call the kernel knows, on x86_64 and aarch64, sorted into named groups: the groups
// a command may be given once it handles outside bytes, and the groups no command is ever given
// then. The plans (plans.hpp) allow a phase groups by name; a call that no group of the phase
// allows is refused with an errno. A test checks that every call libseccomp knows for either
// architecture is in a group, so a newer kernel's calls must be sorted before they can pass.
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

enum class Group : unsigned {
  // Given to phases, each as its plan says.
  kProcessBasics,     // exit, ids, uname, random bytes, resource limits of its own, futexes
  kTime,              // clocks and sleeping
  kSignals,           // handlers, masks, and signals to itself
  kMemory,            // mapping and locking memory that is never executable
  kDescriptors,       // reading, writing, seeking, stating and closing open descriptors
  kPolling,           // waiting on descriptors
  kOpenFiles,         // opening, stating and listing files by name (Landlock says which)
  kMakeFiles,         // linking, renaming (never over a file) and removing files, syncing them
  kInternetSockets,   // TCP and UDP sockets over IPv4 and IPv6, connected, never listening
  kConfineFurther,    // loading another filter (which can only refuse more)
  kSanitizerRuntime,  // sanitizer builds only: what the leak checker does at exit
  // Given to no phase after start-up.
  kMappedCode,      // mapping code from a file, never writable at once
  kThreads,         // starting threads: clone with a thread's flags only
  kLocalSockets,    // UNIX stream sockets (local daemons) and route netlink
  kNewProcesses,    // fork, vfork, clone3 (ENOSYS, so the C library falls back to clone), exec
  kIpc,             // SysV and POSIX IPC, pipes, event and signal descriptors, memfd
  kMounts,          // mounts, namespaces, chroot
  kKernel,          // modules, kexec, BPF, perf, reboot, swap, clocks, host names, logs, ioctl
  kOtherProcesses,  // tracing, reading and comparing other processes, process descriptors
  kKeys,            // the kernel's key rings
  kAsyncIo,         // io_uring and AIO
  kCredentials,     // user and group ids, capabilities, sessions
  kFileAttributes,  // modes, owners, extended attributes, times, sizes
  kOtherFileCalls,  // making directories and devices, renaming over files, locks, handles,
                    // watching files, copying between descriptors
  kScheduling,      // priorities, affinity, memory policy of any process
  kServerSockets,   // bind, listen, accept, socket pairs
  kMemoryControl,   // protection keys, shadow stacks, sealing, executable personality
  kTimers,          // interval timers and alarms
  kObsolete,        // calls of old interfaces and unimplemented numbers
  kCount,
};

struct GroupInfo {
  Group group;
  std::string_view name;     // as the README's tables name it
  std::string_view purpose;  // what it is for, and what its argument checks keep out
  std::span<const SyscallRule> calls;
};

std::span<const GroupInfo> all_groups();
const GroupInfo& info(Group group);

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
