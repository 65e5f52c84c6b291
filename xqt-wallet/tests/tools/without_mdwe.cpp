// without-mdwe PROGRAM [ARG]...: runs PROGRAM as on a kernel without memory-deny-write-execute
// (PR_SET_MDWE, Linux 6.3; Debian 12's own kernel is 6.1): prctl(PR_SET_MDWE, ...) fails with
// EINVAL, as such a kernel answers an option it does not know. Everything else is left as it is.
// Exits with 125 when the filter cannot be put in place (a kernel or emulator without seccomp
// filters).
#include <sys/syscall.h>

#include <cerrno>

#include "run_refusing.hpp"

int main(int argc, char** argv) {
  constexpr unsigned kSetMdwe = 65;
  return xqt::tools::run_refusing("without-mdwe", argc, argv, __NR_prctl, 0, BPF_JEQ, kSetMdwe,
                                  EINVAL);
}
