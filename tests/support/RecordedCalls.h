// A thread-safe record of calls a test's observer received, with a bounded wait for them.
//
// Observers of session starts are notified on the registrar's thread (or on a displacing
// session start's thread) while the test waits on its own; each test's observer class records
// what it was told here and the test waits for the count it expects.
//
// Threads: any; every member takes the record's mutex. Notifications are recorded and waiters
// woken under it, so the waiting test may destroy its observer as soon as it saw the call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace vqtest {

template <typename Call>
class RecordedCalls {
 public:
  void add(Call call) {
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }
  // True once at least n calls arrived; false when the timeout passed first.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
  }
  std::vector<Call> all() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  std::size_t count() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

}  // namespace vqtest
