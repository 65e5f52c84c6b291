// System calls by name, for the build tool that writes the filters and for the tests that run
// them or make calls by number: libseccomp's tables, and for calls newer than a build machine's
// libseccomp, the numbers the kernel gives them (syscall_groups.hpp's new_syscalls). Not part of
// the program, which does not link libseccomp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace xqt::confine {

// The number of the call `name` on the architecture `arch` (an AUDIT_ARCH_* value, which is
// libseccomp's SCMP_ARCH_* too); nothing when that architecture has no such call, or when no
// table knows the name.
std::optional<int> syscall_number(std::string_view name, std::uint32_t arch);

// The same on the architecture of this build.
std::optional<int> native_syscall_number(std::string_view name);

}  // namespace xqt::confine
