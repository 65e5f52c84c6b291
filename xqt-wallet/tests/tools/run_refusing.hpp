// What the test tools that run a program as on a system without some facility share: the
// program runs under a seccomp filter that fails one call, with one errno, when one of its
// arguments matches; everything else is left as it is.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace xqt::tools {

#if defined(__x86_64__)
inline constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the architecture's AUDIT_ARCH value is needed here"
#endif

// The low 32 bits of argument `n` (an int, or the flags in an int).
constexpr unsigned argument(unsigned n) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + n * sizeof(std::uint64_t) +
                               (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
}

// Runs argv[1] with the arguments after it, where the call `nr` fails with `error` when the low
// 32 bits of its argument `arg` match `value` (`test`: BPF_JEQ, equal to it; BPF_JSET, holding
// one of its bits). Returns only on failure, after a message that starts with `tool`: 2 for a
// wrong command line, 125 when the filter cannot be put in place (a kernel or emulator without
// seccomp filters), 127 when the program cannot be run.
inline int run_refusing(const char* tool, int argc, char** argv, unsigned nr, unsigned arg,
                        unsigned test, unsigned value, int error) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM [ARG]...\n", tool);
    return 2;
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, arch))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, nr))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(arg)),
      BPF_JUMP(static_cast<unsigned short>(BPF_JMP | test | BPF_K), value, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
    std::fprintf(stderr, "%s: no seccomp filter: %s\n", tool, std::strerror(errno));
    return 125;
  }
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "%s: %s: %s\n", tool, argv[1], std::strerror(errno));
  return 127;
}

}  // namespace xqt::tools
