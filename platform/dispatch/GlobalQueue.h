// A global queue: a small fixed pool of threads that run tasks concurrently, taken in the
// order they were given; delayed tasks join that order when they fall due. The ad tracker's
// retries are scheduled on one.
//
// Threads: executor() and its tasks' submission from any thread; stop() from any thread, a task
// of the queue included (it then does not wait for its own thread).
// Locking: see TaskQueue (one leaf lock inside).
// Promises: stop() and the destructor drop waiting and delayed tasks, wait for the running
// tasks to return and join the threads; stopWithin() waits at most its bound and says whether
// every thread had ended. After stop, the executor handle refuses every task.
#pragma once

#include <string>

#include "dispatch/TaskQueue.h"

namespace VQPathweavePlatform {

// Retries and small completions only: a few threads keep one slow task from holding up the
// others without a thread per task.
constexpr int kDefaultGlobalQueueThreads = 4;

class GlobalQueue : public QueueOwner {
 public:
  // threads below 1 counts as 1.
  explicit GlobalQueue(int threads = kDefaultGlobalQueueThreads,
                       const std::string& name = "vq-global");
  using QueueOwner::executor;
};

}  // namespace VQPathweavePlatform
