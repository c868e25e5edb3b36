// The engine under SerialQueue, GlobalQueue and BoundedWorkPool: a fixed set of worker threads
// that take tasks from one waiting list in order, and a list of delayed tasks ordered by due
// time that move to the waiting list when they fall due (equal due times keep their order).
// Optionally the waiting list is bounded: a task arriving at a full list pushes the oldest
// waiting task out. Code outside this folder uses the owners (QueueOwner and its subclasses),
// never this class directly.
//
// Threads: every operation may be called from any thread, a worker of the same queue included.
// Locking: lock_ guards the waiting and delayed lists, the stopped mark, the worker threads and
// their end marks; it is a leaf lock, never held while a task, a discard hook or a task's
// destructor runs, nor while stop() waits.
// Promises:
// - async/asyncAfter/submit refuse (return false) once stop() has begun; the task is destroyed
//   unrun on the calling thread, and no discard hook is called for it.
// - stop() drops every waiting and delayed task (calling the discard hook of each with
//   Discarded::Stopped, on the thread that stops, outside the lock), lets a running task finish
//   and joins the workers. With a bound it waits at most that long: workers still running a task
//   then are detached and end on their own once the task returns; the result says whether every
//   worker had ended. Called on a worker of the queue, it never waits for that worker (it is
//   detached). A second stop() waits (within its own bound) for the workers the first one
//   stopped, except those a bounded stop already gave up on.
// - A task or hook that throws is contained: one line "VQDispatch: a task on <queue> threw:
//   <what>" on standard error, and the worker goes on with the next task.
// - A queue whose workers could not be started (none at all) is stopped from the start.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/Executor.h"

namespace VQPathweavePlatform {

// Why a task was never run.
enum class Discarded {
  PushedOut,  // the waiting list was full and a newer task took its place
  Stopped,    // the queue stopped before the task ran
};
using DiscardHook = std::function<void(Discarded)>;

class TaskQueue : public Executor, public std::enable_shared_from_this<TaskQueue> {
 public:
  struct Shape {
    std::string name;            // thread names (first 15 bytes) and the exception line
    int workers = 1;             // below 1 counts as 1
    std::size_t maxWaiting = 0;  // 0: unbounded
  };

  // Starts the workers; never returns null.
  static std::shared_ptr<TaskQueue> start(const Shape& shape);
  ~TaskQueue() override = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  bool async(Task task) override;
  bool asyncAfter(std::chrono::milliseconds delay, Task task) override;
  // As async, with a hook that is told when (and why) the task will never run.
  bool submit(Task task, DiscardHook discarded);

  // No bound: waits for the running tasks however long they take.
  bool stop(std::optional<std::chrono::milliseconds> bound);

  std::size_t waitingCount() const;  // waiting and delayed tasks

  // Runs fn, containing what it throws (the line above, naming queueName).
  static void runContained(const std::function<void()>& fn, const std::string& queueName);

 private:
  using Clock = std::chrono::steady_clock;
  struct Item {
    Task run;
    DiscardHook discarded;
  };

  explicit TaskQueue(const Shape& shape);
  void startWorkers(int count);
  void workerLoop(std::size_t index);
  // Appends to the waiting list; a full bounded list hands its oldest task to pushedOut.
  void pushWaitingLocked(Item item, std::vector<Item>& pushedOut);
  void moveDueLocked(Clock::time_point now, std::vector<Item>& pushedOut);
  void discardAll(std::vector<Item>& items, Discarded why) const;
  // The calling thread is this queue's worker of that index.
  bool isCallingWorker(std::size_t index) const;
  // Workers neither ended, nor given up on by a stop, nor the calling thread.
  int outstandingLocked() const;

  const std::string name_;
  const std::size_t maxWaiting_;

  mutable std::mutex lock_;
  std::condition_variable workAvailable_;
  std::condition_variable workerEnded_;
  std::deque<Item> waiting_;
  std::multimap<Clock::time_point, Item> delayed_;
  bool stopped_ = false;
  std::vector<std::thread> workers_;  // moved out by the stop that ends them
  std::vector<bool> ended_;           // per worker index, set when its loop is left
  std::vector<bool> abandoned_;       // per worker index, set when a stop detached it
};

// Owns one TaskQueue: its destructor stops it (without bound). The queues hand executor() to
// whoever submits work; the handle stays valid (and refuses work) after the owner has gone.
class QueueOwner {
 public:
  virtual ~QueueOwner();
  QueueOwner(const QueueOwner&) = delete;
  QueueOwner& operator=(const QueueOwner&) = delete;

  // Drops waiting and delayed work, waits for running tasks, joins the threads. Idempotent.
  void stop();
  // The same, waiting at most bound; true when every thread had ended.
  bool stopWithin(std::chrono::milliseconds bound);

 protected:
  explicit QueueOwner(const TaskQueue::Shape& shape);
  std::shared_ptr<Executor> executor() const { return queue_; }
  const std::shared_ptr<TaskQueue> queue_;
};

}  // namespace VQPathweavePlatform
