// Landlock, through its system calls: the rights a policy becomes for the kernel's ABI version,
// and the ruleset that enforces them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>

#include "base/system_error.hpp"
#include "confine/policy.hpp"

namespace xqt::confine::landlock {

// The access rights and scopes of the kernel's interface, by the ABI version that brought them.
inline constexpr std::uint64_t kExecute = 1ull << 0;
inline constexpr std::uint64_t kWriteFile = 1ull << 1;
inline constexpr std::uint64_t kReadFile = 1ull << 2;
inline constexpr std::uint64_t kReadDir = 1ull << 3;
inline constexpr std::uint64_t kRemoveFile = 1ull << 5;
inline constexpr std::uint64_t kMakeReg = 1ull << 8;
inline constexpr std::uint64_t kAbi1Fs = (1ull << 13) - 1;            // execute ... make_sym
inline constexpr std::uint64_t kRefer = 1ull << 13;                   // ABI 2
inline constexpr std::uint64_t kTruncate = 1ull << 14;                // ABI 3
inline constexpr std::uint64_t kIoctlDev = 1ull << 15;                // ABI 5
inline constexpr std::uint64_t kBindTcp = 1ull << 0;                  // ABI 4, network
inline constexpr std::uint64_t kConnectTcp = 1ull << 1;               // ABI 4, network
inline constexpr std::uint64_t kScopeAbstractUnixSocket = 1ull << 0;  // ABI 6
inline constexpr std::uint64_t kScopeSignal = 1ull << 1;              // ABI 6
// The rights that apply to a file itself (the others apply beneath a directory).
inline constexpr std::uint64_t kFileRights =
    kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

// The ABI version of the running kernel's Landlock; 0 when it has none or it is disabled.
int abi_version();

// The ruleset's attributes for ABI version `abi` (>= 1): every right and scope that both the
// kernel and this program know is handled (refused unless a rule grants it), and `size` is the
// size of the attribute structure that version takes.
struct RulesetAttributes {
  std::uint64_t handled_fs = 0;
  std::uint64_t handled_net = 0;
  std::uint64_t scoped = 0;
  std::size_t size = 0;
};
RulesetAttributes ruleset_attributes(const Policy& policy, int abi);

// The rights a grant of `access` gives beneath a directory (or on a file, when
// `directory` is false), limited to those `handled` names.
std::uint64_t granted_rights(unsigned access, bool directory, std::uint64_t handled);

// Enforces `policy` on the calling thread (and the threads it starts later) with ABI version
// `abi`; the kernel's error when it refused, in which case nothing is enforced.
std::expected<void, SystemError> restrict_self(const Policy& policy, int abi);

}  // namespace xqt::confine::landlock
