/*
 * Asks libseccomp for a call's number first and falls back on the table of new calls only when the
 * name is unknown to it.
 */
#include "confine/syscall_numbers.hpp"

#include <seccomp.h>

#include <string>

#include "confine/syscall_groups.hpp"

namespace xqt::confine {

std::optional<int> syscall_number(std::string_view name, std::uint32_t arch) {
  // The copy supplies the terminating NUL that a string_view need not have.
  const int number = ::seccomp_syscall_resolve_name_arch(arch, std::string(name).c_str());
  // libseccomp names a call that an architecture lacks by a negative pseudo number.
  if (number != __NR_SCMP_ERROR) return number < 0 ? std::nullopt : std::optional(number);
  for (const NewSyscall& call : new_syscalls()) {
    if (call.name != name) continue;
    if (call.x86_64_only && arch != SCMP_ARCH_X86_64) return std::nullopt;
    return call.number;
  }
  return std::nullopt;
}

std::optional<int> native_syscall_number(std::string_view name) {
  return syscall_number(name, ::seccomp_arch_native());
}

}  // namespace xqt::confine
