// The bounded queue that carries serialised payload texts from the probe senders (any
// producer thread) to the postman's sending thread (one consumer).
//
// Ownership: the queue owns every text it holds; dequeue hands ownership to the caller,
// who deletes it.
// Locking: slots, front and rear are guarded by the queue's own lock; every public
// operation takes it (isFull/isEmpty too, so the checks are race-free). Not re-entrant.
// Promises: enqueue never waits for room: a full queue drops its oldest message (one debug
// line "AnalyticsEventProcessor  Q-FULL Drop messages" per drop). dequeue blocks while the
// queue is empty, until a message arrives or shutdown() is called (then it returns nullptr).
// A message taken by dequeue stays "in service" until the consumer calls finished(), so
// waitUntilDrained can tell an idle consumer from one still handling the last message.
#pragma once

#include <string>

#include "VQCondition.h"
#include "VQThreadLock.h"

class CircularQueue {
 public:
  explicit CircularQueue(int capacity);  // capacity below 1 is raised to 1
  // Deletes every held message. The owner shuts the queue down and stops its consumer first.
  ~CircularQueue();

  CircularQueue(const CircularQueue&) = delete;
  CircularQueue& operator=(const CircularQueue&) = delete;

  // Takes ownership of message; a null message is ignored and wakes nobody. True when the
  // queue was full and its oldest message was dropped to make room.
  bool enqueue(std::string* message);
  // The oldest message (caller owns it); blocks while empty. nullptr once shut down.
  std::string* dequeue();
  // Deletes every held message and returns how many; a waiting consumer keeps waiting.
  int clear();
  // Wakes the consumer for good: every waiting and later dequeue returns nullptr. Held
  // messages stay owned by the queue (deleted by clear or the destructor).
  void shutdown();
  // The consumer is done with the message its last dequeue returned.
  void finished();
  // Waits until no message is held and none is in service, at most timeoutMs; true when that
  // happened in time (also at once when it already holds).
  bool waitUntilDrained(long long timeoutMs);

  bool isFull() const;
  bool isEmpty() const;
  int count() const;  // messages held
  int incrementPosition(int index) const { return index + 1 == capacity ? 0 : index + 1; }

 private:
  bool isFullLocked() const VQ_REQUIRES(lock);
  bool isEmptyLocked() const VQ_REQUIRES(lock) { return front == -1 && rear == -1; }
  int countLocked() const VQ_REQUIRES(lock);
  void deleteAllLocked() VQ_REQUIRES(lock);

  std::string** slots VQ_PT_GUARDED_BY(lock);
  const int capacity;
  int front VQ_GUARDED_BY(lock) = -1;  // oldest message, -1 when empty
  int rear VQ_GUARDED_BY(lock) = -1;   // newest message, -1 when empty
  bool shutDown_ VQ_GUARDED_BY(lock) = false;
  int inService_ VQ_GUARDED_BY(lock) = 0;  // messages dequeued and not yet finished
  mutable VQThreadLock* lock;
  VQCondition* condition;
  VQCondition* drained;  // signalled when the queue may have become empty and idle
};
