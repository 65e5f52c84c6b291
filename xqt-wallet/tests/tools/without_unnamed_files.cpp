// without-unnamed-files PROGRAM [ARG]...: runs PROGRAM as on a file system that has no unnamed
// files (some network and FUSE file systems): openat with O_TMPFILE (the C library opens
// every file through openat) fails with EOPNOTSUPP, as the kernel answers there. Everything else is
// left as it is. Exits with 125 when the filter cannot be put in place (a kernel or emulator
// without seccomp filters).
#include <fcntl.h>
#include <sys/syscall.h>

#include <cerrno>

#include "run_refusing.hpp"

int main(int argc, char** argv) {
  // The flag bit that asks for an unnamed file (O_TMPFILE is it with O_DIRECTORY); openat(dir,
  // path, flags, mode).
  constexpr unsigned kUnnamedFileFlag = O_TMPFILE & ~O_DIRECTORY;
  return xqt::tools::run_refusing("without-unnamed-files", argc, argv, __NR_openat, 2, BPF_JSET,
                                  kUnnamedFileFlag, EOPNOTSUPP);
}
