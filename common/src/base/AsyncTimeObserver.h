// The callback interface of VQAsyncTimer (implemented by ExperienceProbe).
//
// TimeOutOccurred runs on the timer's notifier thread, with no timer lock held, so it may
// start the timer again. context is the pointer given to the Start that armed the notifier.
#pragma once

enum AsyncTimeoutStatus {
  ASYNC_TIMEDOUT = 0,     // the delay ran out
  ASYNC_INTERRUPTED = 3,  // cancelled before the delay ran out
};

class AsyncTimeObserver {
 public:
  virtual void TimeOutOccurred(AsyncTimeoutStatus status, const void* context) = 0;

 protected:
  // Observers are never deleted through this interface.
  ~AsyncTimeObserver() = default;
};
