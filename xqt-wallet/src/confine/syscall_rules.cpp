#include "confine/syscall_rules.hpp"

#include <linux/fs.h>
#include <linux/prctl.h>
#include <sys/socket.h>

#include <array>
#include <vector>

namespace xqt::confine {
namespace {

using Check = ArgumentCheck;

constexpr SyscallRule always(std::string_view name) { return {name, {}, 0}; }
constexpr SyscallRule when(std::string_view name, Check check) { return {name, {check}, 1}; }
constexpr SyscallRule when(std::string_view name, Check first, Check second) {
  return {name, {first, second}, 2};
}
// A call whose first argument, a process id, names another process (0 is the caller itself).
constexpr SyscallRule on_other_process(std::string_view name) {
  return when(name, {0, Check::kNotEquals, 0});
}

// From start-up, for every command: running programs, reading or changing other processes,
// mounting and namespaces, loading code into the kernel, keys, and the interfaces that bypass the
// usual file and process checks.
constexpr SyscallRule kForeignCalls[] = {
    always("execve"),
    always("execveat"),
    always("ptrace"),
    always("process_vm_readv"),
    always("process_vm_writev"),
    always("pidfd_getfd"),
    always("mount"),
    always("umount2"),
    always("pivot_root"),
    always("chroot"),
    always("fsopen"),
    always("fsmount"),
    always("fsconfig"),
    always("move_mount"),
    always("open_tree"),
    always("open_tree_attr"),
    always("mount_setattr"),
    always("unshare"),
    always("setns"),
    always("bpf"),
    always("perf_event_open"),
    always("userfaultfd"),
    always("keyctl"),
    always("add_key"),
    always("request_key"),
    always("io_uring_setup"),
    always("io_uring_enter"),
    always("io_uring_register"),
    always("kexec_load"),
    always("kexec_file_load"),
    always("init_module"),
    always("finit_module"),
    always("delete_module"),
    always("swapon"),
    always("swapoff"),
    always("reboot"),
};

// Once a command handles outside bytes: no terminal or device control (ioctl), no change to any
// file's mode, owner, extended attributes, flags or times, no hold on other processes, no
// watching of files, no reading of the kernel's log, no way around path checks through file
// handles, and no making the process dumpable again.
constexpr SyscallRule kConfinedCalls[] = {
    always("ioctl"),
    always("chmod"),
    always("fchmod"),
    always("fchmodat"),
    always("fchmodat2"),
    always("chown"),
    always("fchown"),
    always("lchown"),
    always("fchownat"),
    always("setxattr"),
    always("lsetxattr"),
    always("fsetxattr"),
    always("setxattrat"),
    always("getxattr"),
    always("lgetxattr"),
    always("fgetxattr"),
    always("getxattrat"),
    always("listxattr"),
    always("llistxattr"),
    always("flistxattr"),
    always("listxattrat"),
    always("removexattr"),
    always("lremovexattr"),
    always("fremovexattr"),
    always("removexattrat"),
    always("file_setattr"),
    always("utime"),
    always("utimes"),
    always("futimesat"),
    always("utimensat"),
    always("syslog"),
    always("inotify_init"),
    always("inotify_init1"),
    always("inotify_add_watch"),
    always("fanotify_init"),
    always("fanotify_mark"),
    always("name_to_handle_at"),
    always("open_by_handle_at"),
    always("kcmp"),
    always("process_madvise"),
    // A rename that may replace its target: new's rights to make and remove files in the wallet
    // directory must not let one wallet take another's name. new itself renames only without
    // replacing (RENAME_NOREPLACE).
    always("rename"),
    always("renameat"),
    when("renameat2", {4, Check::kNotEquals, RENAME_NOREPLACE}),
    // setpriority(PRIO_PROCESS, 0, ...) is the process itself; a process group or a user is not.
    when("setpriority", {0, Check::kNotEquals, 0}),
    when("setpriority", {1, Check::kNotEquals, 0}),
    // ioprio_set(IOPRIO_WHO_PROCESS, 0, ...) likewise.
    when("ioprio_set", {0, Check::kNotEquals, 1}),
    when("ioprio_set", {1, Check::kNotEquals, 0}),
    on_other_process("prlimit64"),
    on_other_process("sched_setaffinity"),
    on_other_process("sched_setscheduler"),
    on_other_process("sched_setparam"),
    on_other_process("sched_setattr"),
    on_other_process("migrate_pages"),
    on_other_process("move_pages"),
};
constexpr SyscallRule kDumpableAgain =
    when("prctl", {0, Check::kEquals, PR_SET_DUMPABLE}, {1, Check::kNotEquals, 0});

// show, list and new talk to nobody.
constexpr SyscallRule kNoSockets[] = {always("socket"), always("socketpair")};

// balance, once connected to its node: only TCP and UDP over IPv4 and IPv6 (UDP for the name
// server), so no local socket (a UNIX socket reaches agents and daemons that act for their
// caller), no netlink, packet, raw or vsock socket. Each excluded value is a rule of its own:
// a rule compares an argument once.
constexpr auto kInternetSocketsOnly = [] {
  std::array<SyscallRule, 1 + 9 + 14 + 16> rules{};
  std::size_t n = 0;
  rules[n++] = always("socketpair");
  // The domain: AF_INET (2) or AF_INET6 (10).
  rules[n++] = when("socket", {0, Check::kLess, AF_INET});
  rules[n++] = when("socket", {0, Check::kGreater, AF_INET6});
  for (std::uint64_t domain = AF_INET + 1; domain < AF_INET6; ++domain) {
    rules[n++] = when("socket", {0, Check::kEquals, domain});
  }
  // The type, less SOCK_NONBLOCK and SOCK_CLOEXEC: SOCK_STREAM (1) or SOCK_DGRAM (2).
  constexpr std::uint64_t kTypeMask = 0xf;
  for (std::uint64_t type = 0; type <= kTypeMask; ++type) {
    if (type == SOCK_STREAM || type == SOCK_DGRAM) continue;
    rules[n++] = when("socket", {1, Check::kMaskedEquals, type, kTypeMask});
  }
  // The protocol: the type's own (0), TCP (6) or UDP (17).
  constexpr std::uint64_t kTcp = 6;
  constexpr std::uint64_t kUdp = 17;
  rules[n++] = when("socket", {2, Check::kGreater, kUdp});
  for (std::uint64_t protocol = 1; protocol < kUdp; ++protocol) {
    if (protocol != kTcp) rules[n++] = when("socket", {2, Check::kEquals, protocol});
  }
  return rules;
}();

// kConfinedCalls with kDumpableAgain, or, for sanitizer builds, without it.
std::vector<SyscallRule> confined_calls(bool for_sanitizers) {
  std::vector<SyscallRule> rules(std::begin(kConfinedCalls), std::end(kConfinedCalls));
  if (!for_sanitizers) rules.push_back(kDumpableAgain);
  return rules;
}

std::vector<SyscallRule> foreign_calls(bool for_sanitizers) {
  std::vector<SyscallRule> rules;
  for (const SyscallRule& rule : kForeignCalls) {
    if (!(for_sanitizers && rule.name == "ptrace")) rules.push_back(rule);
  }
  return rules;
}

}  // namespace

std::vector<FilterRules> all_filters(bool for_sanitizers) {
  static const std::vector<SyscallRule> start[2] = {foreign_calls(false), foreign_calls(true)};
  static const std::vector<SyscallRule> confined[2] = {confined_calls(false), confined_calls(true)};
  const std::size_t i = for_sanitizers ? 1 : 0;
  return {{"kStartFilter", start[i]},
          {"kConfinedFilter", confined[i]},
          {"kNoSocketsFilter", kNoSockets},
          {"kInternetSocketsFilter", kInternetSocketsOnly}};
}

std::span<const NewSyscall> new_syscalls() {
  static constexpr NewSyscall kNew[] = {
      {"fchmodat2", 452},     {"setxattrat", 463},     {"getxattrat", 464},   {"listxattrat", 465},
      {"removexattrat", 466}, {"open_tree_attr", 467}, {"file_setattr", 469},
  };
  return kNew;
}

}  // namespace xqt::confine
