#include "confine/confine.hpp"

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

#include "confine/internal/landlock.hpp"

namespace xqt::confine {
namespace {

// The filters that make_syscall_filter wrote at build time.
#include "confine/syscall_filter.inc"

// Loads `filter` for every thread of the process at once (a resolver's thread included), or,
// where the kernel cannot, for the calling thread and the threads it starts from now on.
void load(std::span<const sock_filter> filter) {
  sock_fprog program{static_cast<unsigned short>(filter.size()),
                     const_cast<sock_filter*>(filter.data())};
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
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  load(kStartFilter);
}

void limit_to(const Policy& policy) {
  if (const int abi = landlock::abi_version(); abi != 0) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' reports and leak check read the process's own /proc entries.
    Policy with_proc = policy;
    with_proc.grants.push_back({"/proc/self/", kReadFiles | kListDirs});
    landlock::restrict_self(with_proc, abi);
#else
    landlock::restrict_self(policy, abi);
#endif
  }
  load(kConfinedFilter);
  if (!policy.sockets) load(kNoSocketsFilter);
  drop_capabilities();
}

void keep_only_internet_sockets() { load(kInternetSocketsFilter); }

}  // namespace xqt::confine
