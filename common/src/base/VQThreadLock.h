// The owner of one VQMutex: created with the lock, closed with it.
//
// Threads: any thread locks it, through `mutex.Lock()/Unlock()` or, preferably, a scoped
// VQLockGuard so that every early return and exception path releases it. Not recursive.
#pragma once

#include "VQMutex.h"

class VQThreadLock {
 public:
  VQThreadLock() { mutex.Create(); }
  virtual ~VQThreadLock() { mutex.Close(); }

  VQThreadLock(const VQThreadLock&) = delete;
  VQThreadLock& operator=(const VQThreadLock&) = delete;

  VQMutex mutex;
};

// Holds a VQThreadLock for the guard's scope.
class VQLockGuard {
 public:
  explicit VQLockGuard(VQThreadLock& lock) : lock_(lock) { lock_.mutex.Lock(); }
  explicit VQLockGuard(VQThreadLock* lock) : VQLockGuard(*lock) {}
  ~VQLockGuard() { lock_.mutex.Unlock(); }

  VQLockGuard(const VQLockGuard&) = delete;
  VQLockGuard& operator=(const VQLockGuard&) = delete;

 private:
  VQThreadLock& lock_;
};
