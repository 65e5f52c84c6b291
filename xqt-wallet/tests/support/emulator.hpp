// Running the wallet of a cross build on the build machine: through the emulator that the build
// names (qemu-user, with the options it gives it, such as the CPU to emulate), which runs
// programs built for the target as ctest runs the test programs.
//
//   const Invocation wallet = invocation_for(XQT_WALLET_BINARY);
//   ::execve(wallet.program.c_str(), <wallet.argv, then the arguments>, envp);
#pragma once

#include <string>
#include <vector>

namespace xqt::testing {

// True when the wallet, and the tests themselves, run under an emulator (the tests of a cross
// build). What qemu-user does not give the emulated program cannot be tested there: ptrace
// (debuggers, stopping the program), the program's own memory and /proc entries (they are the
// emulator's), seccomp and Landlock (refused: the program runs as on a kernel without them).
// Those tests skip under emulation and run on the native build.
inline constexpr bool kUnderEmulation = sizeof(XQT_WALLET_EMULATOR) > 1;

// How to start a program: the file to execute and the argument vector up to the program's own
// arguments (argv[0], the invocation name, and what the emulator takes before the program).
struct Invocation {
  std::string program;
  std::vector<std::string> argv;

  // The command as words for another program to run (prlimit, a shell's exec, a wrapper such as
  // strace): the program, then what argv holds after the invocation name.
  std::vector<std::string> words() const;
};

// The command that runs the program at `path` under the invocation name `argv0` (the path when
// empty): the program itself, or, when it is built for the machine that the emulator emulates
// (the same machine as the built wallet's), the emulator with its options and the program.
Invocation invocation_for(const std::string& path, const std::string& argv0 = "");

}  // namespace xqt::testing
