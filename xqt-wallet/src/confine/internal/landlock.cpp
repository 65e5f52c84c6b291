/*
 * Turns a Policy into a Landlock ruleset and applies it through raw system calls. The ABI version
 * decides which rights are handled, and a handled right is denied unless a rule grants it.
 * restrict_self creates the ruleset, adds a rule for each grant whose path exists, and then
 * enforces it on the calling thread, which passes it on to threads it starts later.
 */
#include "confine/internal/landlock.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace xqt::confine::landlock {
namespace {

// The system calls and their arguments, as the kernel defines them.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

// Field order and widths are the kernel's; the size passed along with it tells how many of the
// fields count.
struct Attr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

// The kernel reads this packed: a 64-bit mask followed by a 32-bit descriptor.
struct __attribute__((packed)) PathBeneath {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

// The file system rights each ABI version knows.
std::uint64_t fs_rights_of(int abi) {
  std::uint64_t rights = kAbi1Fs;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

}  // namespace

int abi_version() {
  // With this flag, a null attribute and size 0, the call returns the ABI version instead of a
  // descriptor. An error becomes 0, meaning no Landlock.
  const long version = ::syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
  return version > 0 ? static_cast<int>(version) : 0;
}

RulesetAttributes ruleset_attributes(const Policy& policy, int abi) {
  RulesetAttributes attributes{.handled_fs = fs_rights_of(abi), .size = sizeof(std::uint64_t)};
  if (abi >= 4) {
    // No network rule is ever added, so handling a right here forbids it outright. Connecting is
    // permitted by leaving it unhandled; binding is refused from ABI 4 on.
    attributes.handled_net = kBindTcp | (policy.tcp_connect ? 0 : kConnectTcp);
    attributes.size = 2 * sizeof(std::uint64_t);
  }
  if (abi >= 6) {
    attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attributes.size = 3 * sizeof(std::uint64_t);
  }
  return attributes;
}

std::uint64_t granted_rights(unsigned access, bool directory, std::uint64_t handled) {
  std::uint64_t rights = 0;
  if (access & kMayRead) rights |= kReadFile;
  if (access & kMayWrite) rights |= kWriteFile;
  if (directory) {
    if (access & kMayList) rights |= kReadDir;
    if (access & kMayMake) rights |= kMakeReg;
    if (access & kMayRemove) rights |= kRemoveFile;
  } else {
    // The kernel rejects a rule that gives directory rights to something that isn't a directory.
    rights &= kFileRights;
  }
  // Rights outside the handled set would make the kernel refuse the rule, so those an older ABI
  // lacks are dropped.
  return rights & handled;
}

std::expected<void, SystemError> restrict_self(const Policy& policy, int abi) {
  const RulesetAttributes attributes = ruleset_attributes(policy, abi);
  const Attr attr{attributes.handled_fs, attributes.handled_net, attributes.scoped};
  const UniqueFd ruleset(static_cast<int>(::syscall(kCreateRuleset, &attr, attributes.size, 0)));
  if (ruleset.get() < 0) return std::unexpected(SystemError::last());

  for (const Grant& grant : policy.grants) {
    // O_PATH names the object without opening it for reading, so no read permission on it is
    // needed.
    const UniqueFd path(::open(grant.path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st{};
    if (path.get() < 0 || ::fstat(path.get(), &st) != 0) continue;  // nothing there to grant
    const PathBeneath rule{granted_rights(grant.access, S_ISDIR(st.st_mode), attributes.handled_fs),
                           path.get()};
    // The kernel refuses an empty rule; skipping it leaves the path denied, as it would be anyway.
    if (rule.allowed_access == 0) continue;
    if (::syscall(kAddRule, ruleset.get(), kRulePathBeneath, &rule, 0) != 0) {
      return std::unexpected(SystemError::last());
    }
  }
  // Landlock requires no_new_privs (set at start-up; setting it again is harmless).
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(kRestrictSelf, ruleset.get(), 0) != 0) {
    return std::unexpected(SystemError::last());
  }
  return {};
}

}  // namespace xqt::confine::landlock
