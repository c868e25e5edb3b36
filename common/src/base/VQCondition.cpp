/*
 * Wraps a POSIX condition variable whose waits give up and retake the mutex inside the bound
 * VQThreadLock; one absolute deadline from deadlineAfterMs can serve every repeated WaitUntil, so
 * re-testing a predicate does not lengthen the total wait.
 */
#include "VQCondition.h"

namespace {
constexpr long long kMillisPerSecond = 1000;
constexpr long long kNanosPerMilli = 1000 * 1000;
constexpr long long kNanosPerSecond = 1000 * 1000 * 1000;
}  // namespace

// Timed waits count on the monotonic clock, so a change of the wall clock neither shortens
// nor stretches them.
VQCondition::VQCondition(VQThreadLock* lock) : lock_(lock) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&cond_, &attributes);
  pthread_condattr_destroy(&attributes);
}

VQCondition::~VQCondition() { pthread_cond_destroy(&cond_); }

int VQCondition::Wait() { return pthread_cond_wait(&cond_, &lock_->mutex.mutex_); }

int VQCondition::WaitUntil(const timespec& deadline) {
  return pthread_cond_timedwait(&cond_, &lock_->mutex.mutex_, &deadline);
}

int VQCondition::Signal() { return pthread_cond_signal(&cond_); }

int VQCondition::Broadcast() { return pthread_cond_broadcast(&cond_); }

timespec VQCondition::deadlineAfterMs(long long ms) {
  if (ms < 0) ms = 0;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The sum stays below two seconds, so at most one second carries over: 1500 ms added at tv_nsec
  // 700000000 gives 1200000000, hence tv_sec grows by 2 and tv_nsec becomes 200000000.
  const long long nanos = deadline.tv_nsec + (ms % kMillisPerSecond) * kNanosPerMilli;
  deadline.tv_sec += static_cast<time_t>(ms / kMillisPerSecond + nanos / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
  return deadline;
}
