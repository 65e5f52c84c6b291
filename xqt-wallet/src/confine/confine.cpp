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
#include <iterator>
#include <span>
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

// Loads `filter` for every thread of the process at once (a resolver's thread included), or,
// where the kernel cannot, for the calling thread and the threads it starts from now on. The
// stand-in for the process's own id becomes its id.
void load(std::span<const sock_filter> filter) {
  std::vector<sock_filter> own(filter.begin(), filter.end());
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (sock_filter& insn : own) {
    if (insn.code == (BPF_JMP | BPF_JEQ | BPF_K) && insn.k == kOwnProcessId) insn.k = pid;
  }
  sock_fprog program{static_cast<unsigned short>(own.size()), own.data()};
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0) {
    return;
  }
  ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

// Every capability out of every set: the bounding set first (which takes CAP_SETPCAP), then
// the ambient, effective, permitted and inheritable sets. A process that holds none (any user
// but root) has nothing to drop: its bounding set cannot shrink without CAP_SETPCAP, and under
// no_new_privs it can gain nothing from it.
void drop_capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, held) == 0 &&
      std::ranges::all_of(held, [](const __user_cap_data_struct& word) {
        return word.effective == 0 && word.permitted == 0 && word.inheritable == 0;
      })) {
    return;
  }
  for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
    ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  ::syscall(SYS_capset, &header, none);
}

}  // namespace

void close_inherited_descriptors() {
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) == 0) return;
  // A kernel before close_range (5.9): one by one, up to the descriptor limit.
  rlimit limit{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  for (rlim_t fd = 3; fd < std::min<rlim_t>(last, 1 << 20); ++fd) ::close(static_cast<int>(fd));
}

void forbid_foreign_calls() {
  // Memory that was writable never becomes executable, and none is both (Linux 6.3).
  constexpr int kSetMdwe = 65;
  constexpr unsigned long kRefuseExecGain = 1;
  ::prctl(kSetMdwe, kRefuseExecGain, 0L, 0L, 0L);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  load(kStartFilter);
}

void enter(CommandId command, Phase phase, const std::string& wallet_dir) {
  const PhasePlan* entered = find_phase(command, phase);
  if (entered == nullptr) return;
  // Landlock, where the paths change from the plan's earlier phase (layers only narrow).
  const PhasePlan* earlier = entered == plan_of(command).phases.data() ? nullptr : entered - 1;
  if (earlier == nullptr || earlier->paths != entered->paths) {
    if (const int abi = landlock::abi_version(); abi != 0) {
      const bool tcp =
          std::ranges::find(entered->groups, Group::kInternetSockets) != entered->groups.end();
      Policy policy = policy_of(entered->paths, wallet_dir, tcp);
      // The sanitizers' reports and leak check read the process's own /proc entries.
      if (kSanitized) policy.grants.push_back({"/proc/self/", kReadFiles | kListDirs});
      landlock::restrict_self(policy, abi);
    }
  }
  drop_capabilities();
  // The limits hold for the process and cannot be raised again (hard and soft alike). The
  // sanitizers' runtime opens files and starts a tracer at exit: their builds keep their limits.
  if (!kSanitized) {
    if (entered->limits.no_new_descriptors) {
      // The lowest descriptor not open: nothing can be opened, those open stay usable.
      rlim_t lowest = 0;
      while (::fcntl(static_cast<int>(lowest), F_GETFD) != -1) ++lowest;
      const rlimit none{lowest, lowest};
      ::setrlimit(RLIMIT_NOFILE, &none);
    }
    if (entered->limits.no_new_processes) {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_NPROC, &none);
    }
  }
  load(kPhaseFilters[static_cast<unsigned>(command)][static_cast<unsigned>(phase)]);
}

}  // namespace xqt::confine
