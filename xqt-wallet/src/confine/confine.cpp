#include "confine/confine.hpp"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "confine/internal/landlock.hpp"
#include "confine/policy.hpp"

namespace xqt::confine {
namespace {

// The filters that make_syscall_filter wrote at build time.
#include "confine/syscall_filter.inc"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

[[nodiscard]] std::unexpected<ConfineError> failed(std::string step, SystemError error) {
  return std::unexpected(ConfineError(std::move(step), std::move(error)));
}

// Loads `filter` for every thread of the process at once (a worker thread included): the call
// either takes effect on all of them or on none. The stand-in for the process's own id becomes
// its id.
std::expected<void, ConfineError> load(std::span<const sock_filter> filter) {
  std::vector<sock_filter> own(filter.begin(), filter.end());
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (sock_filter& insn : own) {
    if (insn.code == (BPF_JMP | BPF_JEQ | BPF_K) && insn.k == kOwnProcessId) insn.k = pid;
  }
  sock_fprog program{static_cast<unsigned short>(own.size()), own.data()};
  const long result =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program);
  if (result == 0) return {};
  if (result > 0) {  // the id of a thread whose filters have gone their own way
    return failed("the system-call filter",
                  SystemError::with_message("thread " + std::to_string(result) +
                                            " cannot take the filter of the others"));
  }
  return failed("the system-call filter", SystemError::last());
}

bool holds_no_capability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, held) == 0 &&
         std::ranges::all_of(held, [](const __user_cap_data_struct& word) {
           return word.effective == 0 && word.permitted == 0 && word.inheritable == 0;
         });
}

// Every capability out of every set: the bounding set first (which takes CAP_SETPCAP), then
// the ambient, effective, permitted and inheritable sets. A process that holds none (any user
// but root) has nothing to drop: its bounding set cannot shrink without CAP_SETPCAP, and under
// no_new_privs it can gain nothing from it. What must hold in the end: no capability effective,
// permitted or inheritable (the ambient set is always within the permitted one).
std::expected<void, ConfineError> drop_capabilities() {
  if (holds_no_capability()) return {};
  for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
    ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);  // EINVAL before Linux 4.3
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, none) != 0) {
    return failed("dropping capabilities", SystemError::last());
  }
  if (!holds_no_capability()) {
    return failed("dropping capabilities",
                  SystemError::with_message("capabilities still held after dropping them"));
  }
  return {};
}

// Lowers `resource`'s soft and hard limits to `value` (never raises them: a limit the user set
// lower stays).
std::expected<void, ConfineError> lower_limit(int resource, rlim_t value, const char* name) {
  rlimit current{};
  if (::getrlimit(resource, &current) != 0) return failed(name, SystemError::last());
  value = std::min({value, current.rlim_cur, current.rlim_max});
  const rlimit lowered{value, value};
  if (::setrlimit(resource, &lowered) != 0) return failed(name, SystemError::last());
  return {};
}

// The limits hold for the process and cannot be raised again (hard and soft alike). The
// sanitizers' runtime opens files, starts a tracer at exit and reserves terabytes of address
// space: their builds keep their descriptor, process and address-space limits.
std::expected<void, ConfineError> hold_limits(const Limits& limits) {
  if (limits.cpu_seconds != 0) {
    if (auto held = lower_limit(RLIMIT_CPU, limits.cpu_seconds, "the CPU time limit"); !held) {
      return held;
    }
  }
  if (kSanitized) return {};
  if (limits.address_space != 0) {
    if (auto held = lower_limit(RLIMIT_AS, limits.address_space, "the address-space limit");
        !held) {
      return held;
    }
  }
  if (limits.no_new_descriptors) {
    // The lowest descriptor not open: nothing can be opened, those open stay usable.
    rlim_t lowest = 0;
    while (::fcntl(static_cast<int>(lowest), F_GETFD) != -1) ++lowest;
    if (auto held = lower_limit(RLIMIT_NOFILE, lowest, "the descriptor limit"); !held) {
      return held;
    }
  }
  if (limits.no_new_processes) {
    if (auto held = lower_limit(RLIMIT_NPROC, 0, "the process limit"); !held) return held;
  }
  return {};
}

// A programming error in the order of a command's phases: no report, since no command may go on.
[[noreturn]] void stop_out_of_plan(CommandId command, Phase phase) {
  const std::string text = "xqt-wallet: " + std::string(command_name(command)) + " entered phase " +
                           std::to_string(static_cast<unsigned>(phase)) + " out of its plan\n";
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
  std::abort();
}

}  // namespace

void close_inherited_descriptors() {
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  // A kernel before close_range (5.9): one by one, up to the descriptor limit.
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  for (rlim_t fd = 3; fd < std::min<rlim_t>(last, 1 << 20); ++fd) ::close(static_cast<int>(fd));
}

std::expected<Facilities, ConfineError> forbid_foreign_calls() {
  // Memory that was writable never becomes executable, and none is both (Linux 6.3; EINVAL
  // before). The filters refuse executable mappings in every phase, whatever the kernel.
  constexpr int kSetMdwe = 65;
  constexpr unsigned long kRefuseExecGain = 1;
  if (::prctl(kSetMdwe, kRefuseExecGain, 0L, 0L, 0L) != 0 && errno != EINVAL) {
    return failed("refusing writable code", SystemError::last());
  }
  // Before Linux 3.5 there is no no_new_privs, and so no filter for a process without privilege.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    if (errno == EINVAL) return Facilities{};
    return failed("no new privileges", SystemError::last());
  }
  if (auto loaded = load(kStartFilter); !loaded) {
    // A kernel without seccomp filters, or without loading them for every thread (Linux 3.17).
    const int error = loaded.error().system_error().code();
    if (error == ENOSYS || error == EINVAL) return Facilities{};
    return std::unexpected(loaded.error());
  }
  return Facilities{.filters = true};
}

Confinement::Confinement(CommandId command, Facilities facilities)
    : plan_(plan_of(command)), facilities_(facilities) {}

std::expected<void, ConfineError> Confinement::enter(Phase phase, const std::string& wallet_dir) {
  if (entered_ == plan_.phases.size() || plan_.phases[entered_].phase != phase) {
    stop_out_of_plan(plan_.command, phase);
  }
  const std::size_t index = entered_++;
  const PhasePlan& entered = plan_.phases[index];
  // Landlock, where the paths change from the plan's earlier phase (layers only narrow).
  if (index == 0 || plan_.phases[index - 1].paths != entered.paths) {
    if (const int abi = landlock::abi_version(); abi != 0) {
      Policy policy = policy_of(entered.paths, wallet_dir, entered.tcp_connect());
      // The sanitizers' reports and leak check read the process's own /proc entries.
      if (kSanitized) policy.grants.push_back({"/proc/self/", kMayRead | kMayList});
      if (auto restricted = landlock::restrict_self(policy, abi); !restricted) {
        return failed("Landlock", restricted.error());
      }
    }
  }
  if (auto dropped = drop_capabilities(); !dropped) return dropped;
  // Started here, after the paths and capabilities and before the filter: the thread is held to
  // the same, and no phase allows starting one.
  if (entered.starts_worker && !worker_) {
    auto started = WorkerThread::start();
    if (!started) return failed("starting its worker thread", started.error());
    worker_.emplace(std::move(*started));
  }
  if (auto held = hold_limits(entered.limits); !held) return held;
  if (!facilities_.filters) return {};
  return load(kPhaseFilters[static_cast<unsigned>(plan_.command)][index]);
}

}  // namespace xqt::confine
