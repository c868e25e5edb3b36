/*
 * Keeps message pointers in a ring whose front and rear are both -1 when empty, so every slot can
 * be used. enqueue signals condition to wake dequeue, while finished and clear broadcast drained
 * to wake waitUntilDrained. Each message taken needs one finished call, or waitUntilDrained runs
 * to its timeout.
 */
#include "CircularQueue.h"

#include <cerrno>

#include "VQLogger.h"

namespace {
constexpr int kMinimumCapacity = 1;
const char* const kQueueTag = "CircularQueue";
const char* const kDropText = "AnalyticsEventProcessor  Q-FULL Drop messages";
}  // namespace

CircularQueue::CircularQueue(int requestedCapacity)
    : slots(nullptr),
      capacity(requestedCapacity < kMinimumCapacity ? kMinimumCapacity : requestedCapacity),
      lock(new VQThreadLock()),
      condition(new VQCondition(lock)),
      drained(new VQCondition(lock)) {
  // The trailing () nulls every slot, so deleteAllLocked can delete all of them, used or not.
  slots = new std::string*[capacity]();
}

CircularQueue::~CircularQueue() {
  deleteAllLocked();  // no other thread may use a queue being destroyed
  delete[] slots;
  delete drained;
  delete condition;
  delete lock;
}

bool CircularQueue::isFullLocked() const { return !isEmptyLocked() && incrementPosition(rear) == front; }

void CircularQueue::deleteAllLocked() {
  for (int i = 0; i < capacity; ++i) {
    delete slots[i];
    slots[i] = nullptr;
  }
  front = -1;
  rear = -1;
}

bool CircularQueue::enqueue(std::string* message) {
  if (message == nullptr) return false;
  VQLockGuard guard(lock);
  const bool full = isFullLocked();
  if (full) {
    VQLogger::d(kQueueTag, kDropText);
    // With capacity 3, front 0 and rear 2, the drop moves front to 1 and rear then wraps to the
    // freed slot 0.
    delete slots[front];
    slots[front] = nullptr;
    front = incrementPosition(front);
  }
  const bool wasEmpty = isEmptyLocked();
  rear = incrementPosition(rear);
  if (wasEmpty) front = rear;
  slots[rear] = message;
  condition->Signal();
  return full;
}

std::string* CircularQueue::dequeue() {
  VQLockGuard guard(lock);
  while (isEmptyLocked() && !shutDown_) condition->Wait();
  // Shutdown wins over held messages: they are no longer handed out.
  if (shutDown_) return nullptr;
  std::string* message = slots[front];
  slots[front] = nullptr;
  if (front == rear) {
    front = -1;
    rear = -1;
  } else {
    front = incrementPosition(front);
  }
  // Counted under the same lock hold as the removal, so waitUntilDrained cannot mistake a message
  // just taken for an idle queue.
  ++inService_;
  return message;
}

void CircularQueue::finished() {
  VQLockGuard guard(lock);
  if (inService_ > 0) --inService_;
  drained->Broadcast();
}

bool CircularQueue::waitUntilDrained(long long timeoutMs) {
  VQLockGuard guard(lock);
  // One fixed deadline, so repeated wakeups do not lengthen the wait.
  const timespec deadline = VQCondition::deadlineAfterMs(timeoutMs);
  while (!isEmptyLocked() || inService_ > 0) {
    if (drained->WaitUntil(deadline) == ETIMEDOUT) return isEmptyLocked() && inService_ == 0;
  }
  return true;
}

int CircularQueue::clear() {
  VQLockGuard guard(lock);
  const int removed = countLocked();
  deleteAllLocked();
  drained->Broadcast();
  return removed;
}

void CircularQueue::shutdown() {
  VQLockGuard guard(lock);
  shutDown_ = true;
  condition->Broadcast();
}

bool CircularQueue::isFull() const {
  VQLockGuard guard(lock);
  return isFullLocked();
}

bool CircularQueue::isEmpty() const {
  VQLockGuard guard(lock);
  return isEmptyLocked();
}

int CircularQueue::count() const {
  VQLockGuard guard(lock);
  return countLocked();
}

int CircularQueue::countLocked() const {
  if (isEmptyLocked()) return 0;
  // Wrapped case: capacity 5, front 3, rear 1 gives 5 - 3 + 1 + 1 = 4.
  return rear >= front ? rear - front + 1 : capacity - front + rear + 1;
}
