// One thread of the process's own that runs jobs one after another, each waited for until a
// deadline. A process that must not start threads once it handles outside bytes starts this one
// before, and hands it the work that needs a time limit the work itself does not take (a name
// lookup).
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include "base/system_error.hpp"

namespace xqt {

class WorkerThread {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the thread; fails when the system gives no thread.
  static std::expected<WorkerThread, SystemError> start();

  // The thread ends once it has run the jobs handed to it.
  ~WorkerThread();
  WorkerThread(WorkerThread&&) noexcept = default;
  WorkerThread& operator=(WorkerThread&&) = delete;

  // Runs `job` on the thread, after the jobs handed in before it, and waits until it has run or
  // `end` comes: true when it has run. A job still waiting or running at `end` is left to the
  // thread, which runs it later; so `job` must own what it uses.
  bool run_before(std::function<void()> job, Clock::time_point end);

 private:
  struct Queue;
  explicit WorkerThread(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<Queue> queue_;
};

}  // namespace xqt
