/*
 * Feeds one detached thread through a queue that it shares with its owner under a mutex.
 * run_before wraps each job so that it marks a completion record, then waits on that record until
 * the deadline. Destroying the owner closes the queue, and the thread drains it before it ends.
 */
#include "base/worker_thread.hpp"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace xqt {

struct WorkerThread::Queue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> jobs;
  bool closed = false;
};

std::expected<WorkerThread, SystemError> WorkerThread::start() {
  auto queue = std::make_shared<Queue>();
  try {
    // Detached: the thread outlives its owner while a job it was left runs, and owns the queue.
    std::thread([queue] {
      std::unique_lock lock(queue->mutex);
      for (;;) {
        queue->changed.wait(lock, [&] { return queue->closed || !queue->jobs.empty(); });
        // Being closed is not enough to stop: jobs still queued run first.
        if (queue->jobs.empty()) return;
        std::function<void()> job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
        // Unlocked while the job runs, so callers can queue more and the destructor need not wait
        // for it.
        lock.unlock();
        job();
        lock.lock();
      }
    }).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(SystemError::from_errno(error.code().value()));
  }
  return WorkerThread(std::move(queue));
}

WorkerThread::~WorkerThread() {
  if (!queue_) return;  // moved from
  std::lock_guard lock(queue_->mutex);
  queue_->closed = true;
  queue_->changed.notify_all();
}

bool WorkerThread::run_before(std::function<void()> job, Clock::time_point end) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared with the job, which may finish after this call has timed out and returned.
  auto done = std::make_shared<Done>();
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back([done, job = std::move(job)] {
      job();
      std::lock_guard finished(done->mutex);
      done->done = true;
      done->changed.notify_all();
    });
    queue_->changed.notify_all();
  }
  std::unique_lock lock(done->mutex);
  return done->changed.wait_until(lock, end, [&] { return done->done; });
}

}  // namespace xqt
