// A POSIX condition variable bound to one VQThreadLock.
//
// Threads: any. Wait is called with the bound lock held (it releases it while waiting and
// holds it again on return); callers re-test their predicate after every wake-up because
// wake-ups may be spurious. Signal and Broadcast may be called with or without the lock.
// Results are the POSIX results (0 on success).
#pragma once

#include <pthread.h>
#include <time.h>

#include "VQThreadLock.h"

class VQCondition {
 public:
  explicit VQCondition(VQThreadLock* lock);
  ~VQCondition();

  VQCondition(const VQCondition&) = delete;
  VQCondition& operator=(const VQCondition&) = delete;

  int Wait();       // waits with the bound lock's mutex, which the caller holds
  // Like Wait, but returns ETIMEDOUT once the monotonic clock passes `deadline`.
  int WaitUntil(const timespec& deadline);
  int Signal();     // wakes one waiter
  int Broadcast();  // wakes every waiter

  // The monotonic time `ms` milliseconds from now (negative counts as 0), for WaitUntil.
  static timespec deadlineAfterMs(long long ms);

 private:
  pthread_cond_t cond_;
  VQThreadLock* lock_;
};
