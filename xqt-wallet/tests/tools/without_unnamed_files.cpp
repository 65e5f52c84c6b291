// without-unnamed-files PROGRAM [ARG]...: runs PROGRAM as on a file system that has no unnamed
// files (some network and FUSE file systems): openat with O_TMPFILE (the C library opens
// every file through openat) fails with EOPNOTSUPP, as the kernel answers there. Everything else is
// left as it is. Exits with 125 when the filter cannot be put in place (a kernel or emulator
// without seccomp filters).
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the architecture's AUDIT_ARCH value is needed here"
#endif

// The flag bit that asks for an unnamed file (O_TMPFILE is it with O_DIRECTORY).
constexpr unsigned kUnnamedFileFlag = O_TMPFILE & ~O_DIRECTORY;

// The low 32 bits of argument `n` (the flags are an int).
constexpr unsigned argument(unsigned n) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + n * sizeof(std::uint64_t) +
                               (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: without-unnamed-files PROGRAM [ARG]...\n");
    return 2;
  }
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, arch))),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<unsigned>(offsetof(seccomp_data, nr))),
      // openat(dir, path, flags, mode)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kUnnamedFileFlag, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
    std::fprintf(stderr, "without-unnamed-files: no seccomp filter: %s\n", std::strerror(errno));
    return 125;
  }
  ::execv(argv[1], argv + 1);
  std::fprintf(stderr, "without-unnamed-files: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
