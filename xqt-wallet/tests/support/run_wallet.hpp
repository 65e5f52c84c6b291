// Runs the built xqt-wallet binary as a child process under a fully controlled environment and
// collects what it wrote and how it ended.
//
//   RunResult r = run_wallet({"show", "main"}, {{"HOME", home.path()}});
//   EXPECT_EQ(r.status, 1);
//   EXPECT_EQ(r.err, "Error: ...\n");
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xqt::testing {

// The child's whole environment, as name/value pairs. Nothing of the test process is inherited
// (no colour variables, no CI, no proxy) except the sanitizer settings that `env` does not set;
// when HOME is not given the child gets a fresh empty home directory of its own for the run.
using Env = std::vector<std::pair<std::string, std::string>>;

// What a standard stream of the child is connected to.
enum class Sink {
  kPipe,        // captured into RunResult::out / err
  kTerminal,    // a pseudo-terminal in raw mode (isatty is true), captured likewise
  kClosed,      // the descriptor is closed when the program starts
  kFull,        // /dev/full: every write fails with ENOSPC (stdout only)
  kBrokenPipe,  // a pipe whose reading end is already closed: writes fail with EPIPE
};

struct RunOptions {
  Sink out = Sink::kPipe;
  Sink err = Sink::kPipe;
  bool close_stdin = false;  // otherwise standard input reads from /dev/null
  std::string argv0;         // invocation name; the binary's path when empty
  std::string binary;        // program to run; the built xqt-wallet when empty
  // The child is killed after this (four times this under emulation, which runs the program
  // and the test's own servers several times slower); RunResult::timed_out is set.
  int timeout_seconds = 60;
  // When not 0, allocations beyond this many bytes fail in the child, as when memory runs out:
  // its address space is limited to this size (RLIMIT_AS, set by /usr/bin/prlimit). Under
  // AddressSanitizer, which reserves far more address space than that at start, each single
  // allocation is limited to this size instead, with allocation failures returned to the program;
  // the sanitizer's warning about each refused allocation is dropped from RunResult::err.
  std::uint64_t memory_limit = 0;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the child ended by a signal
  int signal = 0;   // the signal that ended the child, 0 when it exited
  bool timed_out = false;
  std::string out;  // standard output (pipe or terminal)
  std::string err;  // standard error (pipe or terminal)
};

RunResult run_wallet(const std::vector<std::string>& args, const Env& env = {},
                     const RunOptions& options = {});

// The program that the tests of confinement run: $XQT_WALLET_PROGRAM when it is set (another
// build of it, such as the release package's), the built one otherwise.
std::string program_under_test();

}  // namespace xqt::testing
