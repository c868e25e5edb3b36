/*
 * Runs submitted tasks on worker threads that share one lock and two lists. A task goes straight
 * to the waiting list, or to the delayed list until a worker finds it due; a worker takes the
 * front item, unlocks, runs it and locks again. Tasks pushed out or dropped by a stop are
 * collected under the lock and discarded after it is released. Each worker holds a shared
 * reference to the queue, so the loops must end before the queue can be freed.
 */
#include "dispatch/TaskQueue.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

namespace VQPathweavePlatform {
namespace {

// Linux keeps 15 bytes of a thread's name.
constexpr std::size_t kThreadNameBytes = 15;

// Set by workerLoop so that stop can tell when it is called from one of the queue's own workers;
// both values must match, because indexes repeat across queues.
thread_local const TaskQueue* tCurrentQueue = nullptr;
thread_local std::size_t tWorkerIndex = 0;

void writeLine(const std::string& line) {
  const std::string text = line + "\n";
  // One write per line so lines of different threads never interleave.
  const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
  (void)written;
}

}  // namespace

void TaskQueue::runContained(const std::function<void()>& fn, const std::string& queueName) {
  try {
    fn();
  } catch (const std::exception& error) {
    writeLine("VQDispatch: a task on " + queueName + " threw: " + error.what());
  } catch (...) {
    writeLine("VQDispatch: a task on " + queueName + " threw: unknown exception");
  }
}

std::shared_ptr<TaskQueue> TaskQueue::start(const Shape& shape) {
  // The threads start only once the shared_ptr exists, because startWorkers calls
  // shared_from_this.
  std::shared_ptr<TaskQueue> queue(new TaskQueue(shape));
  queue->startWorkers(std::max(1, shape.workers));
  return queue;
}

TaskQueue::TaskQueue(const Shape& shape) : name_(shape.name), maxWaiting_(shape.maxWaiting) {}

void TaskQueue::startWorkers(int count) {
  // Held throughout, so a new worker blocks at its first lock until its slots in ended_ and
  // abandoned_ exist.
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < count; ++i) {
    const std::size_t index = workers_.size();
    try {
      std::shared_ptr<TaskQueue> self = shared_from_this();
      workers_.emplace_back([self, index] { self->workerLoop(index); });
    } catch (const std::system_error& error) {
      writeLine("VQDispatch: " + name_ + " could not start a thread: " + error.what());
      // The workers already started carry on: if the third of four fails, the queue runs with two.
      break;
    }
    ended_.push_back(false);
    abandoned_.push_back(false);
  }
  if (workers_.empty()) stopped_ = true;
}

bool TaskQueue::async(Task task) { return submit(std::move(task), nullptr); }

bool TaskQueue::submit(Task task, DiscardHook discarded) {
  if (!task) return false;
  // A discard hook may release the queue's last owner; the queue lives until this call ends.
  const std::shared_ptr<TaskQueue> self = shared_from_this();
  std::vector<Item> pushedOut;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    pushWaitingLocked(Item{std::move(task), std::move(discarded)}, pushedOut);
  }
  workAvailable_.notify_one();
  discardAll(pushedOut, Discarded::PushedOut);
  return true;
}

bool TaskQueue::asyncAfter(std::chrono::milliseconds delay, Task task) {
  if (!task) return false;
  const auto clamped = std::clamp(delay, std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(kLongestDelay));
  // Work due now keeps its place among the tasks given without delay.
  if (clamped.count() == 0) return submit(std::move(task), nullptr);
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (stopped_) return false;
    delayed_.emplace(Clock::now() + clamped, Item{std::move(task), nullptr});
  }
  // Every idle worker re-reads the earliest due time; one of them may now wait too long.
  workAvailable_.notify_all();
  return true;
}

void TaskQueue::pushWaitingLocked(Item item, std::vector<Item>& pushedOut) {
  // With a limit of 2 and A, B waiting, adding C moves A to pushedOut and leaves B, C.
  if (maxWaiting_ > 0 && waiting_.size() >= maxWaiting_) {
    pushedOut.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(item));
}

void TaskQueue::moveDueLocked(Clock::time_point now, std::vector<Item>& pushedOut) {
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    pushWaitingLocked(std::move(delayed_.begin()->second), pushedOut);
    delayed_.erase(delayed_.begin());
  }
}

void TaskQueue::discardAll(std::vector<Item>& items, Discarded why) const {
  for (Item& item : items) {
    if (item.discarded) runContained([&] { item.discarded(why); }, name_);
  }
  // The tasks' captures are released here, outside the lock, like a run task's.
  items.clear();
}

void TaskQueue::workerLoop(std::size_t index) {
  tCurrentQueue = this;
  tWorkerIndex = index;
  if (!name_.empty()) {
    pthread_setname_np(pthread_self(), name_.substr(0, kThreadNameBytes).c_str());
  }
  std::unique_lock<std::mutex> lock(lock_);
  while (!stopped_) {
    std::vector<Item> pushedOut;
    moveDueLocked(Clock::now(), pushedOut);
    // The hooks need the lock released, and meanwhile a stop or new work may have come in, so the
    // loop starts over.
    if (!pushedOut.empty()) {
      lock.unlock();
      discardAll(pushedOut, Discarded::PushedOut);
      lock.lock();
      continue;
    }
    if (!waiting_.empty()) {
      Item item = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      runContained(item.run, name_);
      // Frees the task's captures before locking again, since their destructors may call into this
      // queue.
      item = Item{};
      lock.lock();
      continue;
    }
    if (delayed_.empty()) {
      // No predicate is needed: after any wakeup, spurious ones included, the loop checks stopped_
      // and both lists again.
      workAvailable_.wait(lock);
    } else {
      // A copy: another thread may take the entry while this one waits.
      const Clock::time_point due = delayed_.begin()->first;
      workAvailable_.wait_until(lock, due);
    }
  }
  ended_[index] = true;
  workerEnded_.notify_all();
}

bool TaskQueue::stop(std::optional<std::chrono::milliseconds> bound) {
  const std::shared_ptr<TaskQueue> self = shared_from_this();
  // Taken before the discard hooks run, so their time counts: with a 2000 ms bound and 500 ms of
  // hooks, 1500 ms remain for waiting.
  const auto deadline = Clock::now() + bound.value_or(std::chrono::milliseconds(0));
  std::vector<Item> dropped;
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
    for (Item& item : waiting_) dropped.push_back(std::move(item));
    waiting_.clear();
    for (auto& entry : delayed_) dropped.push_back(std::move(entry.second));
    delayed_.clear();
    // Only the first stop gets the threads, so none is joined twice; a later stop finds an empty
    // vector here and just waits.
    workers.swap(workers_);
  }
  workAvailable_.notify_all();
  discardAll(dropped, Discarded::Stopped);

  std::unique_lock<std::mutex> lock(lock_);
  const auto allEnded = [&] { return outstandingLocked() == 0; };
  bool drained = true;
  if (bound) {
    drained = workerEnded_.wait_until(lock, deadline, allEnded);
  } else {
    workerEnded_.wait(lock, allEnded);
  }
  std::vector<bool> joinable(workers.size(), false);
  for (std::size_t i = 0; i < workers.size(); ++i) {
    // Joining is brief for a worker whose end mark is set, as its loop is over; a thread cannot
    // join itself.
    joinable[i] = ended_[i] && !isCallingWorker(i);
    // Still inside a task (or this very thread): it keeps the queue alive through its own
    // reference and ends once the task returns. Later stops no longer wait for it.
    if (!joinable[i]) abandoned_[i] = true;
  }
  lock.unlock();
  for (std::size_t i = 0; i < workers.size(); ++i) {
    if (joinable[i]) {
      workers[i].join();
    } else {
      workers[i].detach();
    }
  }
  return drained;
}

bool TaskQueue::isCallingWorker(std::size_t index) const {
  return tCurrentQueue == this && tWorkerIndex == index;
}

int TaskQueue::outstandingLocked() const {
  // With four workers, one ended, one given up on and one making the call, the result is 1.
  int outstanding = 0;
  for (std::size_t i = 0; i < ended_.size(); ++i) {
    if (!ended_[i] && !abandoned_[i] && !isCallingWorker(i)) ++outstanding;
  }
  return outstanding;
}

std::size_t TaskQueue::waitingCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return waiting_.size() + delayed_.size();
}

QueueOwner::QueueOwner(const TaskQueue::Shape& shape) : queue_(TaskQueue::start(shape)) {}

// Without this stop, the workers' own references would keep the queue and its threads alive after
// the owner has gone.
QueueOwner::~QueueOwner() { stop(); }

void QueueOwner::stop() { queue_->stop(std::nullopt); }

bool QueueOwner::stopWithin(std::chrono::milliseconds bound) { return queue_->stop(bound); }

}  // namespace VQPathweavePlatform
