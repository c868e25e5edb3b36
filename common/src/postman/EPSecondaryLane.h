// The secondary producers' own sending lane: the best-effort copies of the analytics payloads.
//
// The postman's sending thread offers each analytics payload here once its post to the primary
// producer has ended; the lane's thread posts the copy to every secondary producer of the list
// in force, in list order, one attempt each with the primary's JSON headers, each post bounded
// by kPostLimitMs. Answers are not looked at. So a silent, slow or refusing secondary delays
// only the copies behind it, never a text to the primary producer.
//
// Bounds: at most `capacity` texts wait (the oldest is dropped for a newer one and counted as
// "secondary queue full"); the copies still waiting at shutdown are counted as "secondary
// discarded". The thread is started by the first non-empty list and ends at shutdown.
// Threads: offer on the postman's sending thread; setProducers from Start (any thread, with the
// postman's lock held); stop and waitUntilEnded from Shutdown. lock_ guards the list and the
// thread's start; it is a leaf (lock order: postman lock, lane lock, queue lock).
// Lifetime: made by the postman and, like it, never destroyed.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "CircularQueue.h"
#include "VQSemaphore.h"
#include "VQThread.h"
#include "VQThreadLock.h"
#include "VQTransport.h"

class EPSecondaryLane {
 public:
  // A copy's post gives up after this long in all: a secondary's answer matters to nobody, and
  // one that never answers must not keep the copies behind it waiting for the minute-long
  // time-outs of the transport.
  static constexpr long kPostLimitMs = 10 * 1000;

  explicit EPSecondaryLane(int capacity);
  ~EPSecondaryLane() = delete;
  EPSecondaryLane(const EPSecondaryLane&) = delete;
  EPSecondaryLane& operator=(const EPSecondaryLane&) = delete;

  // Replaces the list of secondary producers; the copies still waiting go to the new list.
  void setProducers(const std::vector<std::string>& urls);
  // Queues a copy of the text when there is a secondary producer to send it to; never blocks.
  void offer(const std::string& text);
  // Stops for good: accepts nothing more, counts and drops what waits, and ends the post in
  // flight at once. Does not wait.
  void stop();
  // After stop: waits at most timeoutMs for the thread to end; true when it has (or never ran).
  bool waitUntilEnded(long long timeoutMs);

 private:
  static void* threadEntry(void* self);
  void runLoop();

  CircularQueue queue_;
  VQPostCancel* const cancel_;
  VQThreadLock lock_;
  std::vector<std::string> producers_ VQ_GUARDED_BY(lock_);
  bool threadStarted_ VQ_GUARDED_BY(lock_) = false;
  std::atomic<bool> stopping_{false};
  VQThread thread_;
  VQSemaphore ended_;
};
