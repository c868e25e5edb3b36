// A non-recursive mutex over POSIX threads, the base of every lock in the core.
//
// Threads: any thread. The object itself is not guarded: Create and Close belong to the owner,
// before other threads use it and after they are done; `created` is atomic so that a Lock on
// another thread reads it race-free.
// Lock/Unlock on a mutex that was never created is a programming error: they write a level-1
// assertion line through vq_log_msg, which ends the process.
// Results: see VQResultCodes.h (Create/Close 0, 1 system error, 2 wrong state; TryLock also 4 busy).
#pragma once

#include <pthread.h>

#include <atomic>

class VQMutex {
 public:
  VQMutex();
  virtual ~VQMutex();  // closes the mutex when it is still created

  VQMutex(const VQMutex&) = delete;
  VQMutex& operator=(const VQMutex&) = delete;

  int Create();   // 2 already created, 1 init failed, else 0
  int Close();    // 2 not created, 1 destroy failed, else 0
  void Lock();    // blocks; asserts (ends the process) when not created
  void Unlock();  // asserts (ends the process) when not created
  int TryLock();  // 2 not created, 0 taken, 4 busy, 1 other failure

  bool isCreated() const { return created.load(std::memory_order_acquire) != 0; }

 private:
  friend class VQCondition;  // waits with this mutex
  pthread_mutex_t mutex_;
  std::atomic<int> created{0};
};
