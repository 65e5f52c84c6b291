// The system-call filters of the program, as rules by call name: make_syscall_filter turns them
// into classic BPF programs for one architecture at build time. Every filter lets through what
// no rule names; a call that a rule matches fails with EPERM. Filters stack: a process that has
// loaded several is refused what any of them refuses.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace xqt::confine {

// One comparison of a call's argument: `argument op value`, or, for kMaskedEquals,
// `(argument & mask) == value`. Arguments are compared as the 64-bit values the kernel sees.
struct ArgumentCheck {
  enum Op { kEquals, kNotEquals, kLess, kGreater, kMaskedEquals };
  unsigned index = 0;
  Op op = kEquals;
  std::uint64_t value = 0;
  std::uint64_t mask = 0;
};

// The call `name` is refused when every check holds (always, without checks).
struct SyscallRule {
  std::string_view name;
  ArgumentCheck checks[2] = {};
  unsigned check_count = 0;
};

// The filters, by the name of the array that the generated source defines for each.
struct FilterRules {
  std::string_view array_name;
  std::span<const SyscallRule> rules;
};

// Sanitizer and fuzzing builds keep what their runtime needs at exit: the leak checker traces
// the process's threads with ptrace, after making the process dumpable again.
std::vector<FilterRules> all_filters(bool for_sanitizers);

// Calls that the C library's and libseccomp's tables of this build machine may not know yet:
// their numbers, which are the same on every architecture (the kernel numbers new calls alike
// everywhere).
struct NewSyscall {
  std::string_view name;
  int number;
};
std::span<const NewSyscall> new_syscalls();

}  // namespace xqt::confine
