// Running the program under test, and the programs that tests use around it (a debugger, a
// shell, strace), as child processes under a fully controlled environment: run_wallet and
// run_program run one to its end and collect what it wrote and how it ended; WalletProcess
// (wallet_process.hpp) holds one while the test looks into it. Both take their options in one
// RunOptions.
//
//   RunResult r = run_wallet({"show", "main"}, {{"HOME", home.path()}});
//   EXPECT_EQ(r.status, 1);
//   EXPECT_EQ(r.err, "Error: ...\n");
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator.hpp"

namespace xqt::testing {

// The child's whole environment, as name/value pairs. Nothing of the test process is inherited
// (no colour variables, no CI, no proxy); run_wallet and run_program add the sanitizer settings
// that `env` does not set and, when HOME is not given, a fresh empty home directory of the
// child's own for the run (a WalletProcess gets exactly `env`).
using Env = std::vector<std::pair<std::string, std::string>>;

// What a standard stream of the child is connected to.
enum class Sink {
  kPipe,        // captured into RunResult::out / err
  kTerminal,    // a pseudo-terminal in raw mode (isatty is true), captured likewise
  kClosed,      // the descriptor is closed when the program starts
  kFull,        // /dev/full: every write fails with ENOSPC (stdout only)
  kBrokenPipe,  // a pipe whose reading end is already closed: writes fail with EPIPE
};

// How to start a child. The first part holds for both ways of running one; the second only for
// run_wallet and run_program, the third only for WalletProcess. A runner given a field that it
// does not honour (set to other than its default) refuses the call: it throws
// std::invalid_argument naming the field, so that no test believes a setting took effect.
struct RunOptions {
  std::string binary;  // the build of the wallet to run; the built xqt-wallet when empty
  std::string argv0;   // invocation name; the program's path when empty
  // A command the program runs under, such as {"/usr/bin/strace", "-o", "/dev/null", ...}: its
  // words come first, then the program's path and its arguments.
  std::vector<std::string> wrapper;

  Sink out = Sink::kPipe;
  Sink err = Sink::kPipe;
  bool close_stdin = false;  // otherwise standard input reads from /dev/null
  // The child is killed after this (four times this under emulation, which runs the program
  // and the test's own servers several times slower); RunResult::timed_out is set.
  int timeout_seconds = 60;
  // When not 0, allocations beyond this many bytes fail in the child, as when memory runs out:
  // its address space is limited to this size (RLIMIT_AS, set by /usr/bin/prlimit). Under
  // AddressSanitizer, which reserves far more address space than that at start, each single
  // allocation is limited to this size instead, with allocation failures returned to the program;
  // the sanitizer's warning about each refused allocation is dropped from RunResult::err.
  std::uint64_t memory_limit = 0;

  // Stop the process (traced with ptrace) when it is about to exit, with its memory intact.
  bool stop_at_exit = false;
  // Run as this user and group (root only); -1: as the test.
  int user = -1;
  // Standard output is a pipe that is full when the process starts: it runs until its first
  // write there and waits in it until the test reads (finish(), wait_for_output()). What the
  // pipe held before is not part of out().
  bool output_full = false;
  // Standard input is a new pseudo-terminal (no line editing, echo on, 24 rows of 80 columns)
  // that is the controlling terminal of the process, which leads a session of its own; the test
  // holds both ends of it (terminal(), terminal_master()).
  bool controlling_terminal = false;
  // With controlling_terminal: standard output and error are that terminal too, open for reading
  // and writing as a shell leaves them. out() is then what the terminal shows (both streams, and
  // the echo of what is typed), err() stays empty, and output_full stops the terminal's output
  // (as Ctrl-S does) until finish().
  bool terminal_output = false;
  // Descriptors of the test that the process inherits besides the standard ones: {the test's
  // descriptor, its number in the process (above 2)}; at most 16.
  std::vector<std::pair<int, int>> inherited;
};

// The ways of running a child, each honouring its parts of RunOptions.
enum class Runner {
  kToItsEnd,  // run_wallet, run_program
  kHeld,      // WalletProcess
};

// Throws std::invalid_argument when `options` sets a field that `runner` does not honour.
void refuse_unhonoured_fields(const RunOptions& options, Runner runner);

// The file to execute and the whole argument vector, `args` included, that start `program` with
// `args` under `options` (its wrapper, its invocation name, the emulator where the program needs
// one).
Invocation child_command(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options);

// The wallet that `options` runs: options.binary, or the built one.
std::string wallet_binary(const RunOptions& options);

struct RunResult {
  int status = -1;  // exit status, or -1 when the child ended by a signal
  int signal = 0;   // the signal that ended the child, 0 when it exited
  bool timed_out = false;
  std::string out;  // standard output (pipe or terminal)
  std::string err;  // standard error (pipe or terminal)
};

// Runs the wallet (options.binary, or the built one) with `args` to its end.
RunResult run_wallet(const std::vector<std::string>& args, const Env& env = {},
                     const RunOptions& options = {});
// Runs another program (a debugger, a shell, strace) with `args` to its end, as run_wallet runs
// the wallet; options.binary is not read.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const Env& env = {}, const RunOptions& options = {});

// The program that the tests of confinement run: $XQT_WALLET_PROGRAM when it is set (another
// build of it, such as the release package's), the built one otherwise.
std::string program_under_test();

}  // namespace xqt::testing
