/*
 * Keeps a count under a mutex and lets waiters sleep on a condition variable until it is above
 * zero. Create sets the count and opens the object for use, Signal adds a unit, and the wait calls
 * each take one. Close only clears the created flag; the POSIX objects stay until the destructor,
 * and a later Create resets the count.
 */
#include "VQSemaphore.h"

#include <cerrno>
#include <ctime>

#include "VQResultCodes.h"

namespace {
constexpr long long kMillisPerSecond = 1000;
constexpr long long kNanosPerMilli = 1000000;
constexpr long long kNanosPerSecond = 1000000000;
}  // namespace

VQSemaphore::~VQSemaphore() {
  if (initialised_) {
    pthread_cond_destroy(&cond_);
    pthread_mutex_destroy(&mutex_);
  }
}

int VQSemaphore::Create(unsigned int initial) {
  if (created.load()) return VQResult::kWrongState;
  // Close leaves the POSIX objects alive, so a second Create reuses them.
  if (!initialised_) {
    if (pthread_cond_init(&cond_, nullptr) != 0) return VQResult::kSystemError;
    if (pthread_mutex_init(&mutex_, nullptr) != 0) {
      // Undoing the first init keeps initialised_ exact: it is true only when both objects exist,
      // which is what the destructor relies on.
      pthread_cond_destroy(&cond_);
      return VQResult::kSystemError;
    }
    initialised_ = true;
  }
  pthread_mutex_lock(&mutex_);
  count = initial;
  pthread_mutex_unlock(&mutex_);
  // The flag is set last, so other calls are refused until the count is in place.
  created.store(true);
  return VQResult::kOk;
}

int VQSemaphore::Close() {
  if (!created.load()) return VQResult::kWrongState;
  created.store(false);
  return VQResult::kOk;
}

int VQSemaphore::Wait() {
  if (!created.load()) return VQResult::kWrongState;
  if (pthread_mutex_lock(&mutex_) != 0) return VQResult::kSystemError;
  // The loop re-tests the count because a wake-up may be spurious or another thread may have taken
  // the unit first.
  while (count == 0) {
    if (pthread_cond_wait(&cond_, &mutex_) != 0) {
      pthread_mutex_unlock(&mutex_);
      return VQResult::kSystemError;
    }
  }
  --count;
  pthread_mutex_unlock(&mutex_);
  return VQResult::kOk;
}

int VQSemaphore::TryWait() {
  if (!created.load()) return VQResult::kWrongState;
  if (pthread_mutex_lock(&mutex_) != 0) return VQResult::kSystemError;
  int result = VQResult::kSystemError;
  if (count > 0) {
    --count;
    result = VQResult::kOk;
  }
  pthread_mutex_unlock(&mutex_);
  return result;
}

int VQSemaphore::TimedWait(long long timeoutMs) {
  if (!created.load()) return VQResult::kWrongState;
  if (timeoutMs < 0) timeoutMs = 0;
  timespec deadline{};
  // cond_ is created with default attributes, so its timed wait measures against the realtime
  // clock and the deadline must come from the same one.
  clock_gettime(CLOCK_REALTIME, &deadline);
  long long nanos = deadline.tv_nsec + (timeoutMs % kMillisPerSecond) * kNanosPerMilli;
  // For example, 2300 ms at tv_nsec 900000000 gives nanos 1200000000, so tv_sec grows by 3 and
  // tv_nsec becomes 200000000.
  deadline.tv_sec += static_cast<time_t>(timeoutMs / kMillisPerSecond + nanos / kNanosPerSecond);
  deadline.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);

  if (pthread_mutex_lock(&mutex_) != 0) return VQResult::kSystemError;
  while (count == 0) {
    const int waited = pthread_cond_timedwait(&cond_, &mutex_, &deadline);
    // A unit that arrives just as the time runs out is still taken, because failure needs both an
    // error and a zero count.
    if (waited != 0 && count == 0) {
      pthread_mutex_unlock(&mutex_);
      return VQResult::kSystemError;
    }
  }
  --count;
  pthread_mutex_unlock(&mutex_);
  return VQResult::kOk;
}

int VQSemaphore::Signal() {
  if (!created.load()) return VQResult::kWrongState;
  if (pthread_mutex_lock(&mutex_) != 0) return VQResult::kSystemError;
  ++count;
  const int woken = pthread_cond_signal(&cond_);
  pthread_mutex_unlock(&mutex_);
  return woken != 0 ? VQResult::kSystemError : VQResult::kOk;
}
