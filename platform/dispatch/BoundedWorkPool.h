// A bounded work pool: N threads and at most M waiting tasks, for work that outside input can
// multiply (the ad tracker's beacons, one GET per URL of a remote answer). A task given to a
// full pool pushes the oldest waiting task out, so memory and threads stay bounded however
// fast work arrives; the newest work is the one worth doing.
//
// Threads: submit from any thread, a task of the pool included; stop() from any thread (a task
// of the pool does not wait for its own thread).
// Locking: see TaskQueue (one leaf lock inside). The discard hooks run outside it.
// Promises:
// - submit returns false once the pool has stopped (the task and its hook are destroyed, the
//   hook is not called). Otherwise the task either runs once or its hook is called once:
//   Discarded::PushedOut on the thread whose submission pushed it out, after that submission
//   is queued; Discarded::Stopped on the thread that stops the pool.
// - stop() and the destructor drop the waiting tasks, wait for the running ones and join the
//   threads; stopWithin() waits at most its bound and says whether every thread had ended. A
//   pool whose tasks wait on the network is stopped promptly only when its owner first ends
//   those waits (the HTTP client cancels its transfers before it stops its pool).
#pragma once

#include <cstddef>
#include <string>

#include "dispatch/TaskQueue.h"

namespace VQPathweavePlatform {

class BoundedWorkPool : public QueueOwner {
 public:
  // threads below 1 counts as 1; maxWaiting below 1 counts as 1.
  BoundedWorkPool(int threads, std::size_t maxWaiting, const std::string& name = "vq-pool");

  bool submit(Task task, DiscardHook discarded = nullptr);
  std::size_t waitingCount() const { return queue_->waitingCount(); }
};

}  // namespace VQPathweavePlatform
