// The owner of one VQMutex: created with the lock, closed with it.
//
// Threads: any thread locks it, through `mutex.Lock()/Unlock()` or, preferably, a scoped
// VQLockGuard so that every early return and exception path releases it. Not recursive.
#pragma once

#include "VQMutex.h"
#include "VQThreadAnnotations.h"

// The capability the "guarded by" contracts name: a member guarded by a VQThreadLock is
// touched only between Lock and Unlock (or inside a VQLockGuard) of that lock.
class VQ_CAPABILITY("mutex") VQThreadLock {
 public:
  VQThreadLock() { mutex.Create(); }
  virtual ~VQThreadLock() { mutex.Close(); }

  VQThreadLock(const VQThreadLock&) = delete;
  VQThreadLock& operator=(const VQThreadLock&) = delete;

  // The wrapper's own bodies take the mutex that stands for the lock.
  void Lock() VQ_ACQUIRE() VQ_NO_THREAD_SAFETY_ANALYSIS { mutex.Lock(); }
  void Unlock() VQ_RELEASE() VQ_NO_THREAD_SAFETY_ANALYSIS { mutex.Unlock(); }

  VQMutex mutex;
};

// Holds a VQThreadLock for the guard's scope.
class VQ_SCOPED_CAPABILITY VQLockGuard {
 public:
  explicit VQLockGuard(VQThreadLock& lock) VQ_ACQUIRE(lock) : lock_(lock) { lock_.Lock(); }
  explicit VQLockGuard(VQThreadLock* lock) VQ_ACQUIRE(lock) : lock_(*lock) { lock_.Lock(); }
  ~VQLockGuard() VQ_RELEASE() { lock_.Unlock(); }

  VQLockGuard(const VQLockGuard&) = delete;
  VQLockGuard& operator=(const VQLockGuard&) = delete;

 private:
  VQThreadLock& lock_;
};
