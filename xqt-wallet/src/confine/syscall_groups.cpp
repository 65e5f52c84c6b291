/*
 * Sorts Linux system calls by name into compile-time tables and hands them out as read-only views;
 * no filter is built or loaded here. Broad tables list calls with no conditions, while narrower
 * rule tables repeat some of those names with checks on their arguments, so that a call can be
 * withheld in general and still be allowed in one form. Two index tables, one for groups and one
 * for rules, tie each enumerator to its title, description and calls, and compile-time assertions
 * keep their order equal to that of the enumerators, because lookups index them directly. Separate
 * lists cover sanitizer builds, refusals from start-up and the numbers of recent calls.
 */
#include "confine/syscall_groups.hpp"

#include <linux/fs.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <ranges>

namespace xqt::confine {
namespace {

using Check = ArgumentCheck;

// The last member counts how many checks are in use, so it has to agree with the number of checks
// passed. Here it is 0, and the call matches whatever its arguments are. Checks inside one entry
// hold together, while several entries with the same name are alternatives: the four fcntl entries
// below each accept one command, which no single entry could do with equality checks.
constexpr SyscallRule call(std::string_view name) { return {name, {}, 0}; }
constexpr SyscallRule call(std::string_view name, Check check) { return {name, {check}, 1}; }
constexpr SyscallRule call(std::string_view name, Check first, Check second) {
  return {name, {first, second}, 2};
}
// Three checks are the most an entry in these tables carries; socket needs them for its domain,
// type and protocol.
constexpr SyscallRule call(std::string_view name, Check first, Check second, Check third) {
  return {name, {first, second, third}, 3};
}
// The index counts arguments from 0, so equals(1, x) looks at the second one. The whole value is
// compared, and an extra flag bit is enough to make it fail.
constexpr Check equals(unsigned index, std::uint64_t value) {
  return {index, Check::kEquals, value};
}
// Mask and value are passed in the opposite order to the struct's members, so take care when
// writing a Check by hand. The argument is ANDed with the mask and then compared. With masked(2,
// PROT_EXEC, 0), a protection of PROT_READ | PROT_WRITE is 3, and 3 & 4 = 0 matches; PROT_READ |
// PROT_EXEC is 5, and 5 & 4 = 4 does not.
constexpr Check masked(unsigned index, std::uint64_t mask, std::uint64_t value) {
  return {index, Check::kMaskedEquals, value, mask};
}

// Besides plain queries, this holds calls the C library makes unasked when a thread starts or
// blocks, such as set_robust_list, rseq, set_tid_address and the futex family, so a threaded
// program breaks without them. rt_sigreturn is here rather than with the signal calls because
// returning from any handler goes through it.
constexpr SyscallRule kProcessBasicsCalls[] = {
    call("exit"),
    call("exit_group"),
    call("restart_syscall"),
    call("rt_sigreturn"),
    call("getpid"),
    call("gettid"),
    call("getppid"),
    call("getuid"),
    call("geteuid"),
    call("getgid"),
    call("getegid"),
    call("getresuid"),
    call("getresgid"),
    call("getgroups"),
    call("getpgrp"),
    call("getpgid"),
    call("getsid"),
    call("uname"),
    call("sysinfo"),
    call("getrandom"),
    call("getcpu"),
    call("getrusage"),
    call("times"),
    call("getrlimit"),
    call("capget"),
    call("getpriority"),
    call("ioprio_get"),
    call("sched_yield"),
    call("sched_getaffinity"),
    call("sched_getparam"),
    call("sched_getscheduler"),
    call("sched_get_priority_max"),
    call("sched_get_priority_min"),
    call("sched_getattr"),
    call("sched_rr_get_interval"),
    call("futex"),
    call("futex_waitv"),
    call("futex_wake"),
    call("futex_wait"),
    call("futex_requeue"),
    call("set_robust_list"),
    call("rseq"),
    call("set_tid_address"),
    call("membarrier"),
};

// Reading clocks and sleeping only; the calls that set or adjust a clock, such as clock_settime
// and adjtimex, stand in kKernelCalls.
constexpr SyscallRule kTimeCalls[] = {
    call("clock_gettime"), call("clock_getres"), call("gettimeofday"),
    call("time"),          call("nanosleep"),    call("clock_nanosleep"),
};

// These act on the caller's own handling of signals. Sending one is a matter for
// kOtherProcessesCalls and, narrowed, for kSignalsToItselfCalls.
constexpr SyscallRule kSignalsCalls[] = {
    call("rt_sigaction"),  call("rt_sigprocmask"), call("rt_sigpending"), call("rt_sigtimedwait"),
    call("rt_sigsuspend"), call("sigaltstack"),    call("pause"),
};

// mmap and mprotect are left out on purpose of this list: they stand in kMemoryControlCalls and
// come back through kNeverExecutableCalls, which looks at their protection bits. A process given
// this group alone could grow its heap with brk but could not make a new mapping with mmap.
constexpr SyscallRule kMemoryCalls[] = {
    call("brk"),    call("munmap"),  call("mremap"),  call("madvise"), call("mlock"),
    call("mlock2"), call("munlock"), call("mincore"), call("msync"),
};

// The flags that tell the kinds of clone apart: what is shared, the namespaces, tracing, vfork.
constexpr std::uint64_t kCloneKind = CLONE_VM | CLONE_SIGHAND | CLONE_THREAD | CLONE_VFORK |
                                     CLONE_PARENT | CLONE_PTRACE | CLONE_UNTRACED | CLONE_PIDFD |
                                     CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                     CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_IO;
// Values of fcntl's second argument, compared whole. F_DUPFD is 0, so it falls outside the four
// and duplicating through fcntl does not match.
constexpr std::uint64_t kFcntlGetFd = 1, kFcntlSetFd = 2, kFcntlGetFl = 3, kFcntlSetFl = 4;
// newfstatat and statx can take a path as well, but they belong here because a C library may carry
// out a plain fstat through them, with an empty path and a descriptor.
constexpr SyscallRule kDescriptorsCalls[] = {
    call("read"),  call("readv"),   call("pread64"),     call("preadv"),   call("preadv2"),
    call("write"), call("writev"),  call("pwrite64"),    call("pwritev"),  call("pwritev2"),
    call("lseek"), call("close"),   call("close_range"), call("fstat"),    call("newfstatat"),
    call("statx"), call("fstatfs"), call("getdents64"),  call("getdents"),
};

// The epoll_create calls do make a descriptor of their own. Event, signal and timer descriptors,
// which are often polled, are made by calls in kIpcCalls instead.
constexpr SyscallRule kPollingCalls[] = {
    call("poll"),         call("ppoll"),         call("select"),    call("pselect6"),
    call("epoll_create"), call("epoll_create1"), call("epoll_ctl"), call("epoll_wait"),
    call("epoll_pwait"),  call("epoll_pwait2"),
};

// No flags are checked, so open and openat in this group can also create or write a file. openat2
// takes its flags in a structure in memory, which a seccomp filter cannot read, so an argument
// check could not narrow it.
constexpr SyscallRule kOpenFilesCalls[] = {
    call("open"),       call("openat"),   call("openat2"),    call("stat"),
    call("lstat"),      call("statfs"),   call("access"),     call("faccessat"),
    call("faccessat2"), call("readlink"), call("readlinkat"), call("getcwd"),
};

// Giving a file its name by link and removing one are here; renaming is not. A rename comes
// through kRenameNoReplaceCalls, and directories are made by calls in kOtherCallsOnFiles.
constexpr SyscallRule kMakeFilesCalls[] = {
    call("link"),     call("linkat"), call("unlink"),
    call("unlinkat"), call("fsync"),  call("fdatasync"),
};

// TCP and UDP over IPv4 and IPv6: the type less SOCK_NONBLOCK and SOCK_CLOEXEC, the protocol the
// type's own (0) or named.
constexpr std::uint64_t kSocketType = 0xf;
constexpr std::uint64_t kTcp = 6;
constexpr std::uint64_t kUdp = 17;
// Only the type is masked, since callers may add flags to it. SOCK_STREAM | SOCK_CLOEXEC is
// 0x80001, and 0x80001 & 0xf = 1, which is SOCK_STREAM; SOCK_RAW gives 3 and fits neither type
// used below. Domain and protocol must be equal as they stand.
constexpr SyscallRule internet_socket(std::uint64_t domain, std::uint64_t type,
                                      std::uint64_t protocol) {
  return call("socket", equals(0, domain), masked(1, kSocketType, type), equals(2, protocol));
}
// socket itself is absent, as are bind, listen and accept. Adding it here would undo
// kTcpAndUdpSocketsCalls, because an entry without checks would match a socket of any family.
constexpr SyscallRule kInternetSocketsCalls[] = {
    call("connect"),    call("sendto"),      call("recvfrom"),    call("sendmsg"),
    call("recvmsg"),    call("sendmmsg"),    call("recvmmsg"),    call("getsockopt"),
    call("setsockopt"), call("getsockname"), call("getpeername"), call("shutdown"),
};

// The leak checker, at exit: it starts a tracer that shares the memory (clone without a new
// thread group), stops every thread with ptrace, reads /proc/self (Landlock grants it in those
// builds), and makes the process dumpable for that. Newer runtimes (GCC 16's) first try ptrace
// in a child of their own, made as fork makes one (clone with SIGCHLD alone).
constexpr SyscallRule kSanitizerRuntimeCalls[] = {
    call("clone", equals(0, SIGCHLD)),
    call("clone", masked(0,
                         kCloneKind & ~(CLONE_THREAD | CLONE_SIGHAND | CLONE_UNTRACED |
                                        CLONE_PARENT | CLONE_PTRACE),
                         CLONE_VM)),
    call("ptrace"),
    call("wait4"),
    call("waitid"),
    call("prctl"),
    call("open"),
    call("openat"),
    call("readlink"),
    call("readlinkat"),
    call("kill"),
    call("tgkill"),
    call("getdents64"),
    call("pipe"),
    call("pipe2"),
};

// Groups given to no phase once a command handles outside bytes (rules below allow some of
// their calls with some arguments).

// No command duplicates a descriptor once it handles outside bytes: a duplicate would be a new
// descriptor, where show, list and new may make none.
constexpr SyscallRule kDuplicatesCalls[] = {call("dup"), call("dup2"), call("dup3")};

// clone stands here without checks, so it covers threads as well as processes. The narrowed forms
// of clone are in kSanitizerRuntimeCalls.
constexpr SyscallRule kNewProcessesCalls[] = {
    call("fork"),   call("vfork"),    call("clone3"), call("clone"),
    call("execve"), call("execveat"), call("wait4"),  call("waitid"),
};

constexpr SyscallRule kIpcCalls[] = {
    call("shmget"),
    call("shmat"),
    call("shmctl"),
    call("shmdt"),
    call("semget"),
    call("semop"),
    call("semctl"),
    call("semtimedop"),
    call("msgget"),
    call("msgsnd"),
    call("msgrcv"),
    call("msgctl"),
    call("mq_open"),
    call("mq_unlink"),
    call("mq_timedsend"),
    call("mq_timedreceive"),
    call("mq_notify"),
    call("mq_getsetattr"),
    call("pipe"),
    call("pipe2"),
    call("eventfd"),
    call("eventfd2"),
    call("signalfd"),
    call("signalfd4"),
    call("timerfd_create"),
    call("timerfd_settime"),
    call("timerfd_gettime"),
    call("memfd_create"),
    call("memfd_secret"),
    call("splice"),
    call("tee"),
    call("vmsplice"),
};

constexpr SyscallRule kMountsCalls[] = {
    call("mount"),      call("umount2"),   call("pivot_root"),     call("chroot"),
    call("fsopen"),     call("fsconfig"),  call("fsmount"),        call("fspick"),
    call("move_mount"), call("open_tree"), call("open_tree_attr"), call("mount_setattr"),
    call("unshare"),    call("setns"),     call("statmount"),      call("listmount"),
    call("listns"),
};

// ioctl and prctl are single calls with a great many unrelated operations behind them, and no rule
// below gives back a part of either. seccomp does come back, with its operation and flags fixed,
// in kFilterOnEveryThreadCalls.
constexpr SyscallRule kKernelCalls[] = {
    call("ioctl"),
    call("init_module"),
    call("finit_module"),
    call("delete_module"),
    call("create_module"),
    call("query_module"),
    call("get_kernel_syms"),
    call("kexec_load"),
    call("kexec_file_load"),
    call("bpf"),
    call("perf_event_open"),
    call("reboot"),
    call("swapon"),
    call("swapoff"),
    call("syslog"),
    call("acct"),
    call("quotactl"),
    call("quotactl_fd"),
    call("nfsservctl"),
    call("_sysctl"),
    call("sysfs"),
    call("uselib"),
    call("ustat"),
    call("lookup_dcookie"),
    call("vhangup"),
    call("iopl"),
    call("ioperm"),
    call("modify_ldt"),
    call("settimeofday"),
    call("clock_settime"),
    call("clock_adjtime"),
    call("adjtimex"),
    call("sethostname"),
    call("setdomainname"),
    call("lsm_get_self_attr"),
    call("lsm_set_self_attr"),
    call("lsm_list_modules"),
    call("landlock_create_ruleset"),
    call("landlock_add_rule"),
    call("landlock_restrict_self"),
    call("seccomp"),
    call("prctl"),
    call("arch_prctl"),
    call("sync"),
    call("syncfs"),
    call("uretprobe"),
    call("uprobe"),
};

// kill, tgkill and get_robust_list return in rules that tie them to the caller. tkill has no such
// rule: it takes just a thread id, so there is no process id in its arguments to compare.
constexpr SyscallRule kOtherProcessesCalls[] = {
    call("ptrace"),
    call("process_vm_readv"),
    call("process_vm_writev"),
    call("kcmp"),
    call("pidfd_open"),
    call("pidfd_getfd"),
    call("pidfd_send_signal"),
    call("process_madvise"),
    call("process_mrelease"),
    call("userfaultfd"),
    call("kill"),
    call("tkill"),
    call("tgkill"),
    call("rt_sigqueueinfo"),
    call("rt_tgsigqueueinfo"),
    call("get_robust_list"),
};

constexpr SyscallRule kKeysCalls[] = {call("add_key"), call("request_key"), call("keyctl")};

// Operations queued on an io_uring are carried out by the kernel without a system call for each,
// so a seccomp filter would not see them. That is why its three calls are also in
// kStartUpRefusals, while the older io_ calls are listed here alone.
constexpr SyscallRule kAsyncIoCalls[] = {
    call("io_uring_setup"), call("io_uring_enter"), call("io_uring_register"),
    call("io_setup"),       call("io_destroy"),     call("io_getevents"),
    call("io_pgetevents"),  call("io_submit"),      call("io_cancel"),
};

constexpr SyscallRule kCredentialsCalls[] = {
    call("setuid"),    call("setgid"),    call("setreuid"), call("setregid"),
    call("setresuid"), call("setresgid"), call("setfsuid"), call("setfsgid"),
    call("setgroups"), call("capset"),    call("setsid"),   call("setpgid"),
};

// Reading and writing attributes share the group, so granting it for getxattr would grant chmod,
// chown and truncation too. No rule narrows a call from this list.
constexpr SyscallRule kFileAttributesCalls[] = {
    call("chmod"),        call("fchmod"),       call("fchmodat"),     call("fchmodat2"),
    call("chown"),        call("fchown"),       call("lchown"),       call("fchownat"),
    call("setxattr"),     call("lsetxattr"),    call("fsetxattr"),    call("setxattrat"),
    call("getxattr"),     call("lgetxattr"),    call("fgetxattr"),    call("getxattrat"),
    call("listxattr"),    call("llistxattr"),   call("flistxattr"),   call("listxattrat"),
    call("removexattr"),  call("lremovexattr"), call("fremovexattr"), call("removexattrat"),
    call("file_getattr"), call("file_setattr"), call("utime"),        call("utimes"),
    call("futimesat"),    call("utimensat"),    call("truncate"),     call("ftruncate"),
    call("fallocate"),    call("umask"),
};

// fcntl and renameat2 come back through rules that check an argument. rename and renameat cannot:
// they have no flags argument, so nothing in the call could ask the kernel to leave an existing
// target alone.
constexpr SyscallRule kOtherCallsOnFiles[] = {
    call("mkdir"),
    call("mkdirat"),
    call("rmdir"),
    call("mknod"),
    call("mknodat"),
    call("symlink"),
    call("symlinkat"),
    call("creat"),
    call("rename"),
    call("renameat"),
    call("renameat2"),
    call("chdir"),
    call("fchdir"),
    call("flock"),
    call("fcntl"),
    call("name_to_handle_at"),
    call("open_by_handle_at"),
    call("inotify_init"),
    call("inotify_init1"),
    call("inotify_add_watch"),
    call("inotify_rm_watch"),
    call("fanotify_init"),
    call("fanotify_mark"),
    call("sendfile"),
    call("copy_file_range"),
    call("readahead"),
    call("fadvise64"),
    call("sync_file_range"),
    call("remap_file_pages"),
    call("cachestat"),
};

// prlimit64 can name another process, hence its place here and the rule that accepts pid 0.
// setrlimit acts on the caller, but no rule returns it.
constexpr SyscallRule kSchedulingCalls[] = {
    call("setpriority"),
    call("sched_setparam"),
    call("sched_setscheduler"),
    call("sched_setaffinity"),
    call("sched_setattr"),
    call("ioprio_set"),
    call("mbind"),
    call("set_mempolicy"),
    call("get_mempolicy"),
    call("migrate_pages"),
    call("move_pages"),
    call("set_mempolicy_home_node"),
    call("setrlimit"),
    call("prlimit64"),
    // The end of a time slice that rseq extended (a newer kernel's): no command asks for one.
    call("rseq_slice_yield"),
};

// socket is listed without checks among the server calls; the forms of it meant for clients are
// spelled out in kTcpAndUdpSocketsCalls.
constexpr SyscallRule kServerSocketsCalls[] = {
    call("bind"),    call("listen"),     call("accept"),
    call("accept4"), call("socketpair"), call("socket"),
};

// mmap, mprotect and personality return in rules with their arguments checked. pkey_mprotect also
// takes protection bits and could make memory executable, but it has no rule.
constexpr SyscallRule kMemoryControlCalls[] = {
    call("pkey_mprotect"), call("pkey_alloc"),  call("pkey_free"), call("map_shadow_stack"),
    call("mseal"),         call("personality"), call("mmap"),      call("mprotect"),
    call("munlockall"),    call("mlockall"),
};

constexpr SyscallRule kTimersCalls[] = {
    call("alarm"),         call("getitimer"),     call("setitimer"),        call("timer_create"),
    call("timer_settime"), call("timer_gettime"), call("timer_getoverrun"), call("timer_delete"),
};

constexpr SyscallRule kObsoleteCalls[] = {
    call("afs_syscall"),     call("tuxcall"),         call("security"),      call("vserver"),
    call("getpmsg"),         call("putpmsg"),         call("epoll_ctl_old"), call("epoll_wait_old"),
    call("set_thread_area"), call("get_thread_area"),
};

// An entry's position is its key, since info() uses the enumerator as an index. To add a group,
// put its enumerator before kCount and its entry at the same position here.
constexpr GroupInfo kGroups[] = {
    {Group::kProcessBasics, "process basics", "ending, its own ids, uname, random bytes, futexes",
     kProcessBasicsCalls},
    {Group::kTime, "time", "clocks and sleeping", kTimeCalls},
    {Group::kSignals, "signal handling", "handlers, masks and waiting for signals", kSignalsCalls},
    {Group::kMemory, "memory", "the heap, unmapping, moving, advising and locking memory",
     kMemoryCalls},
    {Group::kDescriptors, "open descriptors",
     "reading, writing, seeking, stating and closing what is open", kDescriptorsCalls},
    {Group::kPolling, "polling", "waiting on descriptors", kPollingCalls},
    {Group::kOpenFiles, "opening files",
     "opening, stating and reading links by name (Landlock says which)", kOpenFilesCalls},
    {Group::kMakeFiles, "making files", "linking, removing, syncing", kMakeFilesCalls},
    {Group::kInternetSockets, "Internet sockets",
     "connecting, sending and receiving on the sockets the rules let it make",
     kInternetSocketsCalls},
    {Group::kDuplicates, "duplicating descriptors", "`dup` and its kin", kDuplicatesCalls},
    {Group::kNewProcesses, "new processes and threads",
     "`clone3` answers `ENOSYS`, so the C library falls back to `clone`", kNewProcessesCalls},
    {Group::kIpc, "IPC", "SysV and POSIX IPC, pipes, event, signal and timer descriptors, memfd",
     kIpcCalls},
    {Group::kMounts, "mounts and namespaces", "mounts, namespaces, chroot", kMountsCalls},
    {Group::kKernel, "kernel facilities",
     "`ioctl`, modules, kexec, BPF, perf, the kernel's log, clocks, host names, the LDT, Landlock, "
     "seccomp, `prctl`",
     kKernelCalls},
    {Group::kOtherProcesses, "other processes",
     "tracing, reading, comparing and signalling processes", kOtherProcessesCalls},
    {Group::kKeys, "keys", "the kernel's key rings", kKeysCalls},
    {Group::kAsyncIo, "asynchronous I/O", "io_uring and AIO", kAsyncIoCalls},
    {Group::kCredentials, "credentials", "user and group ids, capabilities, sessions",
     kCredentialsCalls},
    {Group::kFileAttributes, "file attributes",
     "modes, owners, extended attributes, times, sizes, the umask", kFileAttributesCalls},
    {Group::kOtherFileCalls, "other file calls",
     "directories, devices, symbolic links, renames, locks, handles, watches, copies, `fcntl`",
     kOtherCallsOnFiles},
    {Group::kScheduling, "scheduling",
     "priorities, affinity, memory policy and limits of any process", kSchedulingCalls},
    {Group::kServerSockets, "server sockets",
     "making sockets, `bind`, `listen`, `accept`, socket pairs", kServerSocketsCalls},
    {Group::kMemoryControl, "memory control",
     "mapping and protecting memory, protection keys, shadow stacks, sealing, personalities",
     kMemoryControlCalls},
    {Group::kTimers, "timers", "interval timers and alarms", kTimersCalls},
    {Group::kObsolete, "obsolete", "old interfaces and unimplemented numbers", kObsoleteCalls},
};
// Relies on kCount being the last enumerator and the values running from 0 without gaps. An
// enumerator added without an entry stops the build here.
static_assert(std::size(kGroups) == static_cast<std::size_t>(Group::kCount));
// The size alone would not notice two entries swapped. This walks the positions and requires entry
// i to carry enumerator i; with the entries for kTime and kSignals exchanged, position 1 would
// hold kSignals and compilation would fail.
static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, std::size(kGroups)),
                                  [](std::size_t i) {
                                    return kGroups[i].group == static_cast<Group>(i);
                                  }));

// The rules, each a call of a group above with the arguments it may take.

constexpr SyscallRule kOwnLimitsCalls[] = {
    // Its own limits only (pid 0), which it may lower, or raise up to the hard limit.
    call("prlimit64", equals(0, 0)),
};
// personality returns the old value while setting the new one, and 0xffffffff is the argument that
// changes nothing.
constexpr SyscallRule kPersonalityAskedCalls[] = {
    // READ_IMPLIES_EXEC would make data executable: the personality is asked, never set.
    call("personality", equals(0, 0xffffffff)),
};
// Thread id 0 means the calling thread. The thread's own id given as a number does not match,
// although it names the same thread.
constexpr SyscallRule kOwnRobustListCalls[] = {call("get_robust_list", equals(0, 0))};
// The process id is known only at run time, so kOwnProcessId marks where it belongs in a
// compile-time table. tgkill's second argument, the thread, is not checked: any thread of the
// process may be the target. For kill the first argument matters all the more, since 0 and
// negative numbers address groups of processes.
constexpr SyscallRule kSignalsToItselfCalls[] = {
    // A signal to itself (raise, abort, a deferred termination sent again): never to another.
    call("kill", equals(0, kOwnProcessId)),
    call("tgkill", equals(0, kOwnProcessId)),
};
// Mappings that are never executable, on every kernel. Where the kernel has it, no mapping
// becomes executable after being writable either (PR_SET_MDWE, set at start).
constexpr SyscallRule kNeverExecutableCalls[] = {
    call("mmap", masked(2, PROT_EXEC, 0)),
    call("mprotect", masked(2, PROT_EXEC, 0)),
};
// Descriptor flags and status flags: no duplicate, owner, lease, notification, seal, lock or pipe
// size.
constexpr SyscallRule kDescriptorFlagsCalls[] = {
    call("fcntl", equals(1, kFcntlGetFd)),
    call("fcntl", equals(1, kFcntlSetFd)),
    call("fcntl", equals(1, kFcntlGetFl)),
    call("fcntl", equals(1, kFcntlSetFl)),
};
// The fifth argument holds the flags and must be exactly RENAME_NOREPLACE, with which the kernel
// fails the call if the target exists. Flags of 0, which would replace the target, do not match,
// nor does RENAME_EXCHANGE, alone or combined.
constexpr SyscallRule kRenameNoReplaceCalls[] = {
    call("renameat2", equals(4, RENAME_NOREPLACE)),
};
// Two families, two types and two ways to give the protocol make eight entries. Protocols are
// paired with their type, so SOCK_DGRAM with kTcp matches none of them, and neither does a stream
// socket for another protocol.
constexpr SyscallRule kTcpAndUdpSocketsCalls[] = {
    internet_socket(AF_INET, SOCK_STREAM, 0),  internet_socket(AF_INET, SOCK_STREAM, kTcp),
    internet_socket(AF_INET, SOCK_DGRAM, 0),   internet_socket(AF_INET, SOCK_DGRAM, kUdp),
    internet_socket(AF_INET6, SOCK_STREAM, 0), internet_socket(AF_INET6, SOCK_STREAM, kTcp),
    internet_socket(AF_INET6, SOCK_DGRAM, 0),  internet_socket(AF_INET6, SOCK_DGRAM, kUdp),
};
// A filter for every thread at once, or none: a thread cannot load one of its own and leave the
// others behind (their filters would diverge, and no later phase could be entered), nor take a
// listener descriptor or log what it allows.
constexpr SyscallRule kFilterOnEveryThreadCalls[] = {
    call("seccomp", equals(0, SECCOMP_SET_MODE_FILTER), equals(1, SECCOMP_FILTER_FLAG_TSYNC)),
};

// Indexed by enumerator in the same way as kGroups. Each call named in these rules also stands in
// a group above without checks, so allowing that whole group would make the rule pointless.
constexpr RuleInfo kRules[] = {
    {Rule::kOwnLimits, "its own limits", "`prlimit64` of its own process", kOwnLimitsCalls},
    {Rule::kPersonalityAsked, "personality asked", "`personality` asked, never set",
     kPersonalityAskedCalls},
    {Rule::kOwnRobustList, "its own robust list", "`get_robust_list` of its own thread",
     kOwnRobustListCalls},
    {Rule::kSignalsToItself, "signals to itself", "`kill` and `tgkill` to its own process only",
     kSignalsToItselfCalls},
    {Rule::kNeverExecutable, "memory never executable",
     "`mmap` and `mprotect` without `PROT_EXEC`, whatever the kernel", kNeverExecutableCalls},
    {Rule::kDescriptorFlags, "descriptor flags", "`fcntl` for descriptor and status flags only",
     kDescriptorFlagsCalls},
    {Rule::kRenameNoReplace, "renaming without replacing",
     "`renameat2` with `RENAME_NOREPLACE` only", kRenameNoReplaceCalls},
    {Rule::kTcpAndUdpSockets, "TCP and UDP sockets",
     "`socket` for TCP and UDP over IPv4 and IPv6 only", kTcpAndUdpSocketsCalls},
    {Rule::kFilterOnEveryThread, "a filter on every thread",
     "`seccomp` loading a filter for every thread at once (`SECCOMP_FILTER_FLAG_TSYNC`, no other "
     "flag), which can only refuse more",
     kFilterOnEveryThreadCalls},
};
static_assert(std::size(kRules) == static_cast<std::size_t>(Rule::kCount));
// The same position check as for the groups: a misplaced entry would make info(Rule) describe and
// return another rule's calls.
static_assert(std::ranges::all_of(std::views::iota(std::size_t{0}, std::size(kRules)),
                                  [](std::size_t i) {
                                    return kRules[i].rule == static_cast<Rule>(i);
                                  }));

// From start-up, for every command: running programs, reading or changing other processes,
// mounting and namespaces, loading code into the kernel, keys, and the interfaces that bypass the
// usual file and process checks.
constexpr SyscallRule kStartUpRefusals[] = {
    call("execve"),
    call("execveat"),
    call("ptrace"),
    call("process_vm_readv"),
    call("process_vm_writev"),
    call("pidfd_getfd"),
    call("mount"),
    call("umount2"),
    call("pivot_root"),
    call("chroot"),
    call("fsopen"),
    call("fsmount"),
    call("fsconfig"),
    call("move_mount"),
    call("open_tree"),
    call("open_tree_attr"),
    call("mount_setattr"),
    call("unshare"),
    call("setns"),
    call("bpf"),
    call("perf_event_open"),
    call("userfaultfd"),
    call("keyctl"),
    call("add_key"),
    call("request_key"),
    call("io_uring_setup"),
    call("io_uring_enter"),
    call("io_uring_register"),
    call("kexec_load"),
    call("kexec_file_load"),
    call("init_module"),
    call("finit_module"),
    call("delete_module"),
    call("swapon"),
    call("swapoff"),
    call("reboot"),
};
// Position of ptrace in the list above, counted from 0 after execve and execveat.
constexpr std::size_t kPtraceAt = 2;
// An entry inserted before ptrace would shift it, and start_up_refusals() would then drop some
// other call for sanitizer builds and go on refusing ptrace. This stops the build until the
// position is corrected.
static_assert(kStartUpRefusals[kPtraceAt].name == "ptrace");

}  // namespace

// The view points at a table with static storage, so it stays valid for the whole run and callers
// need not copy it.
std::span<const GroupInfo> all_groups() { return kGroups; }

// No range check is made: the argument must be a real group, and kCount would index one past the
// end.
const GroupInfo& info(Group group) { return kGroups[static_cast<std::size_t>(group)]; }

std::span<const RuleInfo> all_rules() { return kRules; }

const RuleInfo& info(Rule rule) { return kRules[static_cast<std::size_t>(rule)]; }

// In the second clone entry the mask leaves out the thread, signal-handler, untraced, parent and
// ptrace bits, so these are ignored. CLONE_VM | CLONE_UNTRACED therefore reduces to CLONE_VM and
// matches, whereas adding CLONE_VFORK or a namespace flag leaves an extra bit and does not.
std::span<const SyscallRule> sanitizer_runtime_calls() { return kSanitizerRuntimeCalls; }

// A C library takes ENOSYS from clone3 to mean that the kernel lacks the call. EPERM would look
// like a real failure, and creating a thread could fail instead of falling back. Any other name,
// known to the tables or not, gets EPERM.
int refusal_errno(std::string_view call) { return call == "clone3" ? ENOSYS : EPERM; }

// Sanitizer builds get the list without ptrace, which their leak checker needs at exit; everything
// else in it is refused in both cases.
std::span<const SyscallRule> start_up_refusals(bool for_sanitizers) {
  // Static, because the returned view points into this array and would dangle if it were a local.
  // The lambda fills it once, and C++ makes that initialisation safe when several threads call at
  // the same time.
  static const auto without_ptrace = [] {
    std::array<SyscallRule, std::size(kStartUpRefusals) - 1> rules{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kStartUpRefusals); ++i) {
      // After the skipped entry, n runs one behind i: process_vm_readv moves from position 3 to 2,
      // and the rest keep their order. Exactly one entry is skipped, so n ends at the array's size
      // and no slot is left empty.
      if (i != kPtraceAt) rules[n++] = kStartUpRefusals[i];
    }
    return rules;
  }();
  if (for_sanitizers) return without_ptrace;
  return kStartUpRefusals;
}

// Gives kernel numbers for calls that older headers may not name. Names must be spelled as in the
// group tables, where each of them also appears. Numbers 452 to 471 are shared by the
// architectures; uretprobe and uprobe have x86-64 numbers from below that range and carry the
// extra true, so a new entry of that sort needs it too.
std::span<const NewSyscall> new_syscalls() {
  static constexpr NewSyscall kNew[] = {
      {"fchmodat2", 452},
      {"map_shadow_stack", 453},
      {"futex_wake", 454},
      {"futex_wait", 455},
      {"futex_requeue", 456},
      {"statmount", 457},
      {"listmount", 458},
      {"lsm_get_self_attr", 459},
      {"lsm_set_self_attr", 460},
      {"lsm_list_modules", 461},
      {"mseal", 462},
      {"setxattrat", 463},
      {"getxattrat", 464},
      {"listxattrat", 465},
      {"removexattrat", 466},
      {"open_tree_attr", 467},
      {"file_getattr", 468},
      {"file_setattr", 469},
      {"listns", 470},
      {"rseq_slice_yield", 471},
      {"uretprobe", 335, true},
      {"uprobe", 336, true},
  };
  return kNew;
}

}  // namespace xqt::confine
