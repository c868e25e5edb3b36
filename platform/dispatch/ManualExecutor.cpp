/*
 * Keeps tasks in a map sorted by virtual due time and runs them on the thread that calls
 * runPending or advance. Both loop over runOneDue, which takes one task out under the lock and
 * runs it after unlocking. Submitting only stores the task and wakes waitForPending.
 */
#include "dispatch/ManualExecutor.h"

#include <algorithm>
#include <utility>

#include "dispatch/TaskQueue.h"

namespace VQPathweavePlatform {

bool ManualExecutor::async(Task task) {
  return asyncAfter(std::chrono::milliseconds(0), std::move(task));
}

bool ManualExecutor::asyncAfter(std::chrono::milliseconds delay, Task task) {
  if (!task) return false;
  const auto clamped =
      std::clamp(delay, std::chrono::milliseconds(0), std::chrono::milliseconds(kLongestDelay));
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    // Equal due times go after the ones already there, so they run in the order given.
    tasks_.emplace(now_ + clamped, std::move(task));
  }
  queued_.notify_all();
  return true;
}

std::chrono::milliseconds ManualExecutor::now() const {
  std::lock_guard<std::mutex> guard(lock_);
  return now_;
}

bool ManualExecutor::runOneDue(std::chrono::milliseconds until) {
  Task task;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (tasks_.empty() || tasks_.begin()->first > until) return false;
    // An overdue task must not turn the clock back: at 500 ms, a task due at 300 runs with the
    // clock still at 500.
    now_ = std::max(now_, tasks_.begin()->first);
    task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
  }
  TaskQueue::runContained(task, "manual");
  return true;
}

std::size_t ManualExecutor::runPending() {
  std::size_t ran = 0;
  while (runOneDue(now())) ++ran;
  return ran;
}

std::size_t ManualExecutor::advance(std::chrono::milliseconds by) {
  // The target is fixed up front, so from 0 a task due at 1000 ms that resubmits itself 1000 ms
  // later runs three times in advance(3000).
  const auto target = now() + std::clamp(by, std::chrono::milliseconds(0),
                                         std::chrono::milliseconds(kLongestDelay));
  std::size_t ran = 0;
  while (runOneDue(target)) ++ran;
  std::lock_guard<std::mutex> guard(lock_);
  now_ = std::max(now_, target);
  return ran;
}

std::size_t ManualExecutor::pendingCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tasks_.size();
}

bool ManualExecutor::waitForPending(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(lock_);
  return queued_.wait_for(lock, timeout, [&] { return tasks_.size() >= count; });
}

void ManualExecutor::stop() {
  // Declared outside the locked block so that the dropped tasks are destroyed after unlocking; a
  // capture's destructor may call back into this executor.
  std::multimap<std::chrono::milliseconds, Task> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    dropped.swap(tasks_);
  }
}

}  // namespace VQPathweavePlatform
