/*
 * Starts a POSIX thread with a chosen stack size and detach state, and records whether it can be
 * joined. Create must succeed with joinable set before Join will wait, and a successful Join
 * clears that state. The remaining helpers are static and use no handle.
 */
#include "VQThread.h"

#include <cerrno>
#include <ctime>

#include "VQResultCodes.h"

namespace {
constexpr int kMillisPerSecond = 1000;
constexpr long kNanosPerMilli = 1000000;
}  // namespace

int VQThread::Create(EntryFunction function, int stackSize, void* argument, bool joinable) {
  created.store(false);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return VQResult::kSystemError;
  // The first failure is kept in result and skips the later steps, so each path from here on
  // reaches the single attribute destroy.
  int result = VQResult::kOk;
  if (stackSize != 0 && pthread_attr_setstacksize(&attributes, static_cast<size_t>(stackSize)) != 0) {
    result = VQResult::kSystemError;
  }
  const int detachState = joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED;
  if (result == VQResult::kOk && pthread_attr_setdetachstate(&attributes, detachState) != 0) {
    result = VQResult::kSystemError;
  }
  if (result == VQResult::kOk && pthread_create(&thread_, &attributes, function, argument) != 0) {
    result = VQResult::kSystemError;
  }
  pthread_attr_destroy(&attributes);
  // On failure created is still false, so Join answers kWrongState.
  if (result != VQResult::kOk) return result;
  joinable_ = joinable;
  created.store(true);
  return VQResult::kOk;
}

int VQThread::Join() {
  if (!created.load() || !joinable_) return VQResult::kWrongState;
  if (pthread_join(thread_, nullptr) != 0) return VQResult::kSystemError;
  // Clearing the state makes a second Join return kWrongState instead of joining the same thread
  // twice.
  created.store(false);
  joinable_ = false;
  return VQResult::kOk;
}

int VQThread::GetId(pthread_t& id) {
  id = pthread_self();
  return VQResult::kOk;
}

bool VQThread::CompareId(pthread_t& first, pthread_t& second) { return pthread_equal(first, second) != 0; }

int VQThread::GetPriority(VQThreadPriority& priority) {
  priority = VQ_THREAD_PRIORITY_NORMAL;
  return VQResult::kOk;
}

int VQThread::SetPriority(VQThreadPriority) { return VQResult::kOk; }

void VQThread::SleepMillisec(int ms) {
  if (ms < 0) ms = 0;
  // The split keeps tv_nsec below one second: 2500 ms becomes 2 s and 500000000 ns.
  timespec remaining{ms / kMillisPerSecond, static_cast<long>(ms % kMillisPerSecond) * kNanosPerMilli};
  // A signal may cut the sleep short; finish the rest of the same sleep.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
