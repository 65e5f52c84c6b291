/*
 * Checks the base helpers against real system objects: descriptors on /dev/null, a pipe to a
 * forked reader, /dev/full for a failing write, and a live worker thread. The cases share no
 * variables, and the ones that touch descriptors or threads depend on the order of their own
 * steps, since they check what is closed, written or run at a given moment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/worker_thread.hpp"
#include "base/write_all.hpp"

namespace xqt {
namespace {

// F_GETFD only reads the descriptor's flags, so it fails on a closed number and changes nothing on
// an open one. The system reuses numbers, so the answer holds only if nothing was opened since.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, OwnsOneDescriptorWhereverItMoves) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  {
    UniqueFd first(raw);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    UniqueFd third;
    // `third` owns nothing yet, so nothing is closed here; `raw` closes when `third` goes at the
    // end of the block.
    third = std::move(second);
    EXPECT_TRUE(is_open(raw));
  }
  EXPECT_FALSE(is_open(raw));

  UniqueFd closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  raw = closed.get();
  EXPECT_TRUE(closed.close());
  EXPECT_FALSE(closed);
  EXPECT_FALSE(is_open(raw));
  EXPECT_FALSE(UniqueFd(-1).close());
}

TEST(WriteAll, WritesEverythingThroughShortWritesAndReportsAFailure) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  // Twice a pipe's default capacity: the writes come back short until the reader catches up.
  const std::string text(128 * 1024, 'x');
  // The reader must run alongside: write_all blocks once the pipe is full.
  const pid_t reader = ::fork();
  if (reader == 0) {
    std::string got;
    char buffer[4096];
    // The child inherited the write end too; while it stayed open here, read would never report
    // end of file.
    write_end.reset();
    for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::_exit(got == text ? 0 : 1);
  }
  EXPECT_TRUE(write_all(write_end.get(), text));
  // This closes the last write end, which ends the child's loop; waitpid before it would wait
  // forever.
  write_end.reset();
  int status = 0;
  ::waitpid(reader, &status, 0);
  EXPECT_EQ(status, 0);

  const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  EXPECT_FALSE(write_all(full.get(), "x"));
  EXPECT_EQ(errno, ENOSPC);
}

TEST(SystemError, TextsCarryTheNumberOrTheFixedMessage) {
  EXPECT_EQ(SystemError::from_errno(ENOENT).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(SystemError::with_message("stream did not contain valid UTF-8").message(),
            "stream did not contain valid UTF-8");
  EXPECT_EQ(system_error_text(EPIPE), "Broken pipe (os error 32)");
}

TEST(Ascii, OnlyAsciiLettersFoldTheirCase) {
  EXPECT_TRUE(equals_ignoring_ascii_case("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(equals_ignoring_ascii_case("%2E", "%2e"));
  EXPECT_FALSE(equals_ignoring_ascii_case("content-length", "content-length "));
  EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));                // '[' | 0x20 is '{'
  EXPECT_FALSE(equals_ignoring_ascii_case("\xc3\x84", "\xc3\xa4"));  // UTF-8 letters stay apart
  EXPECT_EQ(ascii_lower('Z'), 'z');
  // '@' is 0x40, just below 'A', so it checks the lower edge of the folded range.
  EXPECT_EQ(ascii_lower('@'), '@');
}

// One thread runs the jobs in the order they came; a job that outlives its deadline is left to
// run, and the jobs after it wait for it.
TEST(WorkerThread, RunsJobsInTurnAndLeavesOneThatOutlivesItsDeadline) {
  using namespace std::chrono_literals;
  auto worker = WorkerThread::start();
  ASSERT_TRUE(worker) << worker.error().message();
  auto order = std::make_shared<std::vector<int>>();
  auto release = std::make_shared<std::promise<void>>();
  // A shared future, because std::function needs a copyable callable and a plain future can only
  // be moved.
  auto released = release->get_future().share();
  const auto soon = [] { return WorkerThread::Clock::now() + 50ms; };
  const auto later = [] { return WorkerThread::Clock::now() + 10s; };
  EXPECT_TRUE(worker->run_before([order] { order->push_back(1); }, later()));
  EXPECT_FALSE(worker->run_before(
      [order, released] {
        released.wait();
        order->push_back(2);
      },
      soon()));
  // Job 3 times out without having started, as job 2 still holds the thread.
  EXPECT_FALSE(worker->run_before([order] { order->push_back(3); }, soon()));
  release->set_value();
  EXPECT_TRUE(worker->run_before([order] { order->push_back(4); }, later()));
  EXPECT_EQ(*order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace xqt
