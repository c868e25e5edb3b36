// A fake executor for tests: nothing runs until the test says so, and then on the test's own
// thread, against a virtual clock that only advance() moves. No threads, no sleeping, so a test
// of a retry one second later runs in no time and in a fixed order.
//
// Threads: async/asyncAfter from any thread (work handed over by a real thread, such as an HTTP
// completion, lands here too); runPending/advance from one thread at a time (the test's).
// Locking: lock_ guards the tasks, the clock and the stopped mark; tasks run outside it, so a
// task may submit more work.
// Promises: tasks run in due order, equal due times in the order given. A task that throws is
// contained as on the real queues (a "VQDispatch: a task on manual threw: ..." line). After
// stop(), every task is dropped and later ones are refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>

#include "dispatch/Executor.h"

namespace VQPathweavePlatform {

class ManualExecutor : public Executor {
 public:
  ManualExecutor() = default;
  ManualExecutor(const ManualExecutor&) = delete;
  ManualExecutor& operator=(const ManualExecutor&) = delete;

  // Due at the current virtual time.
  bool async(Task task) override;
  // Due at now() + delay.
  bool asyncAfter(std::chrono::milliseconds delay, Task task) override;

  // Virtual time since creation.
  std::chrono::milliseconds now() const;
  // Runs every task due at the current virtual time, those they submit for now included.
  // Returns how many ran.
  std::size_t runPending();
  // Moves the clock forward by `by` (a negative step counts as 0), running each task that falls
  // due on the way with the clock set to its due time, then leaves the clock at the end.
  // Returns how many ran.
  std::size_t advance(std::chrono::milliseconds by);
  // Tasks queued, due or not.
  std::size_t pendingCount() const;
  // Waits (on the real clock) until at least count tasks are queued; false when timeout passed
  // first. For work that another thread hands over.
  bool waitForPending(std::size_t count, std::chrono::milliseconds timeout) const;
  // Drops every task and refuses later ones.
  void stop();

 private:
  // Runs the earliest task due at or before `until`, the clock moved to its due time first;
  // false when there is none.
  bool runOneDue(std::chrono::milliseconds until);

  mutable std::mutex lock_;
  mutable std::condition_variable queued_;
  std::multimap<std::chrono::milliseconds, Task> tasks_;
  std::chrono::milliseconds now_{0};
  bool stopped_ = false;
};

}  // namespace VQPathweavePlatform
