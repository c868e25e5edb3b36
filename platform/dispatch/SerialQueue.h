// A serial queue: one thread that runs tasks one at a time, in the order they were given;
// delayed tasks join that order when they fall due (by due time, equal times in order). The
// completion queue of asynchronous HTTP requests is one.
//
// Threads: executor() and its tasks' submission from any thread; stop() from any thread, a task
// of the queue included (it then does not wait for itself).
// Locking: see TaskQueue (one leaf lock inside).
// Promises: stop() and the destructor drop waiting and delayed tasks, wait for a running task
// to return and join the thread; stopWithin() waits at most its bound and says whether the
// thread had ended. After stop, the executor handle refuses every task.
#pragma once

#include <string>

#include "dispatch/TaskQueue.h"

namespace VQPathweavePlatform {

class SerialQueue : public QueueOwner {
 public:
  explicit SerialQueue(const std::string& name = "vq-serial");
  using QueueOwner::executor;
};

}  // namespace VQPathweavePlatform
