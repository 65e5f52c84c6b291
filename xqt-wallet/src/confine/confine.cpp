#include "confine/confine.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <iterator>

#include "confine/internal/landlock.hpp"

namespace xqt::confine {
namespace {

// The filter that make_syscall_filter wrote at build time.
constexpr sock_filter kFilter[] = {
#include "confine/syscall_filter.inc"
};

}  // namespace

void forbid_foreign_calls() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  sock_fprog program{static_cast<unsigned short>(std::size(kFilter)),
                     const_cast<sock_filter*>(kFilter)};
  ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0);
}

void limit_to(const Policy& policy) {
  const int abi = landlock::abi_version();
  if (abi == 0) return;
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' reports and leak check read the process's own /proc entries.
  Policy with_proc = policy;
  with_proc.grants.push_back({"/proc/self/", kReadFiles | kListDirs});
  landlock::restrict_self(with_proc, abi);
#else
  landlock::restrict_self(policy, abi);
#endif
}

}  // namespace xqt::confine
