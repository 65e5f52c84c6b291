// The entry end to end: exit statuses, standard streams that are closed, full or broken, and
// the error report's stack trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "emulator.hpp"
#include "run_wallet.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace xqt::testing {
namespace {

// `list` in an empty home prints one line and succeeds; `show` of a wallet that does not
// exist fails with an error report.
const std::vector<std::string> kSucceeds = {"list"};
const std::vector<std::string> kFails = {"show", "no-such-wallet"};

TEST(Entry, SuccessWritesNothingToStderr) {
  RunResult r = run_wallet(kSucceeds);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST(Entry, FailedCommandPrintsItsReportWithStatus1) {
  RunResult r = run_wallet(kFails);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: ", 0), 0u);
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_EQ(r.err.find("Stack backtrace:"), std::string::npos);
}

TEST(Entry, BacktraceSwitchAddsTheTrace) {
  RunResult r = run_wallet(kFails, {{"XQT_BACKTRACE", "1"}});
  EXPECT_EQ(r.status, 1);
  const size_t at = r.err.find("\n\nStack backtrace:\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(r.err.size(), at + 20);  // some frames
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_NE(r.err[r.err.size() - 2], '\n');
  EXPECT_EQ(run_wallet(kFails, {{"XQT_BACKTRACE", "0"}}).err.find("Stack backtrace:"),
            std::string::npos);
}

// A failed write to standard output is a fatal stop with status 101, never death by SIGPIPE.
TEST(Entry, FailedWriteToStdoutIsFatalStop) {
  struct Case {
    Sink out;
    std::string message;
  };
  const Case cases[] = {
      {Sink::kBrokenPipe, "failed printing to stdout: Broken pipe (os error 32)\n"},
      {Sink::kFull, "failed printing to stdout: No space left on device (os error 28)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RunOptions options;
    options.out = c.out;
    RunResult r = run_wallet(kSucceeds, {}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.err, c.message);
  }
}

// The command line's own output ignores failed writes: its status stands.
TEST(Entry, FailedWritesOfHelpAndUsageErrorsAreIgnored) {
  struct Case {
    std::vector<std::string> args;
    Sink out, err;
    int status;
  };
  const Case cases[] = {
      {{"--help"}, Sink::kBrokenPipe, Sink::kPipe, 0}, {{"-V"}, Sink::kFull, Sink::kPipe, 0},
      {{"shwo"}, Sink::kPipe, Sink::kBrokenPipe, 2},   {{}, Sink::kPipe, Sink::kBrokenPipe, 2},
      {kFails, Sink::kPipe, Sink::kBrokenPipe, 1},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.out = c.out;
    options.err = c.err;
    RunResult r = run_wallet(c.args, {}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    if (c.err == Sink::kPipe) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// Descriptors closed at start are opened on /dev/null: writes to them succeed and vanish.
TEST(Entry, ClosedStandardDescriptorsAtStart) {
  RunOptions closed_out;
  closed_out.out = Sink::kClosed;
  RunResult r = run_wallet(kSucceeds, {}, closed_out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  RunOptions all_closed;
  all_closed.close_stdin = true;
  all_closed.out = Sink::kClosed;
  all_closed.err = Sink::kClosed;
  EXPECT_EQ(run_wallet({"--help"}, {}, all_closed).status, 0);
  EXPECT_EQ(run_wallet(kFails, {}, all_closed).status, 1);
  EXPECT_EQ(run_wallet({"nwe"}, {}, all_closed).status, 2);

  // With only stderr closed, stdout is still where it was.
  RunOptions closed_err;
  closed_err.err = Sink::kClosed;
  r = run_wallet({"-V"}, {}, closed_err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "xqt-wallet 0.1.0\n");
}

// Standard output and error on a file are the caller's own open file, whose offset they share:
// what the program writes lands after what the caller wrote before it, and before what it writes
// next (a terminal is opened anew, write-only; a file or a pipe never is).
TEST(Entry, StandardStreamsOnAFileShareItsOffset) {
  const TempDir temp;
  const std::string file = temp / "out";
  std::vector<std::string> args = {
      "-c", "{ echo before; \"$@\" --version; \"$@\" nwe; echo after; } >\"$0\" 2>&1", file};
  std::ranges::copy(invocation_for(XQT_WALLET_BINARY).words(), std::back_inserter(args));
  const RunResult r = run_program("/bin/sh", args);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string written = content_of(file);
  EXPECT_TRUE(written.starts_with("before\nxqt-wallet 0.1.0\nerror: ")) << written;
  EXPECT_TRUE(written.ends_with("\nafter\n")) << written;
}

}  // namespace
}  // namespace xqt::testing
