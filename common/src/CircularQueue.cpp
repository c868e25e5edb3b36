/*
 * A bounded ring of owned string pointers that hands messages from producers to waiting consumers.
 * enqueue takes ownership and, when the ring is full, deletes the oldest message to make room;
 * dequeue blocks until a message or shutdown arrives and passes ownership to its caller. Both
 * indices are -1 while the queue is empty, and the Locked methods expect the caller to hold the
 * lock.
 */
#include "CircularQueue.h"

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
      condition(new VQCondition(lock)) {
  // The parentheses set every slot to null, so deleteAllLocked can delete all of them, used or
  // not.
  slots = new std::string*[capacity]();
}

CircularQueue::~CircularQueue() {
  deleteAllLocked();  // no other thread may use a queue being destroyed
  delete[] slots;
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

// Returns true when an old message was dropped, not when the new one was stored; null is ignored
// and gives false.
bool CircularQueue::enqueue(std::string* message) {
  if (message == nullptr) return false;
  VQLockGuard guard(lock);
  const bool full = isFullLocked();
  if (full) {
    VQLogger::d(kQueueTag, kDropText);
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
  // Shutdown wins over waiting messages: they stay in their slots until clear() or the destructor
  // deletes them.
  if (shutDown_) return nullptr;
  std::string* message = slots[front];
  slots[front] = nullptr;
  if (front == rear) {
    front = -1;
    rear = -1;
  } else {
    front = incrementPosition(front);
  }
  return message;
}

int CircularQueue::clear() {
  VQLockGuard guard(lock);
  const int removed = countLocked();
  deleteAllLocked();
  return removed;
}

void CircularQueue::shutdown() {
  VQLockGuard guard(lock);
  shutDown_ = true;
  // Every blocked consumer has to wake and return null, so signalling just one would not do.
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
  // When the ring has wrapped, the two ends are added: capacity 5, front 3 and rear 1 give 5 - 3 +
  // 1 + 1 = 4.
  return rear >= front ? rear - front + 1 : capacity - front + rear + 1;
}
