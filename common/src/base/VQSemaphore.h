// A counting semaphore built from a POSIX mutex and condition variable.
//
// Threads: any. `count` is guarded by the semaphore's own mutex; `created` is atomic.
// Each Signal wakes one waiter; a Signal with nobody waiting raises the count for a later
// Wait. The destructor does nothing beyond releasing the POSIX objects; owners call Close.
// Results (VQResultCodes.h): 0 success, 1 system error (TryWait/TimedWait: nothing taken),
// 2 not created / already created.
#pragma once

#include <pthread.h>

#include <atomic>

class VQSemaphore {
 public:
  VQSemaphore() = default;
  ~VQSemaphore();

  VQSemaphore(const VQSemaphore&) = delete;
  VQSemaphore& operator=(const VQSemaphore&) = delete;

  int Create(unsigned int initial);  // 2 already created, 1 init failed, else 0
  int Close();                       // 2 not created, else 0
  int Wait();                        // blocks while the count is 0
  int TryWait();                     // 0 took one unit, 1 count was 0
  int TimedWait(long long timeoutMs);  // like Wait, 1 when timeoutMs ran out first
  int Signal();                      // count + 1, wakes one waiter

 private:
  std::atomic<bool> created{false};
  bool initialised_ = false;  // the POSIX objects exist (outlives Close, released by ~)
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  unsigned int count = 0;  // guarded by mutex_
};
