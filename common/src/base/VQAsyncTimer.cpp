#include "VQAsyncTimer.h"

#include <cerrno>
#include <cstring>

#include "VQClock.h"
#include "VQCondition.h"
#include "VQLog.h"
#include "VQThread.h"
#include "VQThreadLock.h"

namespace {
constexpr long long kMaxDelayMs = 0xFFFFFFFFLL;  // the delay is kept as an unsigned 32-bit count
constexpr long long kNullContextValue = -1;
constexpr int kDefaultStackSize = 0;
}  // namespace

// Shared between the timer and its notifier threads: a notifier keeps the block alive until
// it has finished, so it never touches freed memory even when the timer is destroyed from
// inside its own callback.
struct VQAsyncTimer::State {
  VQAsyncTimer* timer;           // only printed in log lines
  AsyncTimeObserver* observer;   // not owned
  VQThreadLock lock;             // guards every field below
  VQCondition notifiersGone{&lock};
  VQCondition interruption{&lock};  // a notifier sleeps on it; Cancel wakes it
  bool running VQ_GUARDED_BY(lock) = false;  // a notifier sleeps
  bool interruptRequested VQ_GUARDED_BY(lock) = false;
  bool ownerGone VQ_GUARDED_BY(lock) = false;  // the timer was destroyed: no further callbacks
  int cancelsWaiting VQ_GUARDED_BY(lock) = 0;
  int aliveNotifiers VQ_GUARDED_BY(lock) = 0;  // sleeping or calling back
  unsigned int delayMs VQ_GUARDED_BY(lock);
  const void* context VQ_GUARDED_BY(lock) = nullptr;
  VQThread thread VQ_GUARDED_BY(lock);  // one handle reused by every Start

  State(VQAsyncTimer* owner, AsyncTimeObserver* timeObserver, unsigned int delay)
      : timer(owner), observer(timeObserver), delayMs(delay) {}
};

namespace {

// The timer whose notifier runs on this thread, so that Cancel from inside the callback
// does not wait for itself.
thread_local const VQAsyncTimer::State* notifierStateOfThisThread = nullptr;

// The signed 64-bit integer at the start of the context object, -1 for none.
long long contextValue(const void* context) {
  if (context == nullptr) return kNullContextValue;
  long long value = 0;
  std::memcpy(&value, context, sizeof value);
  return value;
}

bool timerLinesWanted() { return vq_log_would_write(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG) != 0; }

}  // namespace

VQAsyncTimer::VQAsyncTimer(AsyncTimeObserver* observer, unsigned int delayMs)
    : state_(std::make_shared<State>(this, observer, delayMs)) {}

VQAsyncTimer::~VQAsyncTimer() {
  {
    // Destroyed from inside its own callback: Cancel cannot wait there, so a notifier
    // re-armed by that callback must learn now that nobody is left to call back.
    VQLockGuard guard(state_->lock);
    if (notifierStateOfThisThread == state_.get()) state_->ownerGone = true;
  }
  Cancel();
  VQLockGuard guard(state_->lock);
  state_->ownerGone = true;
}

bool VQAsyncTimer::isRunning() const {
  VQLockGuard guard(state_->lock);
  return state_->running;
}

int VQAsyncTimer::Start(long long delayMs, const void* context) {
  State& state = *state_;
  if (delayMs < 0) delayMs = 0;
  if (delayMs > kMaxDelayMs) delayMs = kMaxDelayMs;
  {
    VQLockGuard guard(state.lock);
    const bool busy = state.running || state.cancelsWaiting > 0;
    if (timerLinesWanted()) {
      vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG,
                 "VQAsyncTimer::Start %p skipped(%s), new request for %lld existing for %lld",
                 static_cast<void*>(this), state.running ? "YES" : "NO", contextValue(context),
                 contextValue(state.context));
    }
    if (busy) return kStartSkipped;
    state.running = true;
    state.interruptRequested = false;
    state.context = context;
    state.delayMs = static_cast<unsigned int>(delayMs);
    // Started under the lock: the handle is shared by every Start, and a notifier's callback
    // may Start again before pthread_create has returned here.
    auto* handle = new std::shared_ptr<State>(state_);
    if (state.thread.Create(&VQAsyncTimer::NotifierThreadBlock, kDefaultStackSize, handle, false) == 0) {
      ++state.aliveNotifiers;
      return kStarted;
    }
    delete handle;
    state.running = false;
  }
  return kStartFailed;
}

void VQAsyncTimer::Cancel() {
  State& state = *state_;
  const void* context = nullptr;
  {
    VQLockGuard guard(state.lock);
    if (state.aliveNotifiers == 0) return;
    state.interruptRequested = true;
    state.interruption.Broadcast();
    if (notifierStateOfThisThread == &state) return;  // inside our own callback: only mark it
    ++state.cancelsWaiting;
    while (state.aliveNotifiers > 0) state.notifiersGone.Wait();
    --state.cancelsWaiting;
    state.running = false;
    context = state.context;
  }
  if (timerLinesWanted()) {
    vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG, "VQAsyncTimer::Cancel existing for %lld [%p]",
               contextValue(context), static_cast<void*>(this));
  }
}

void* VQAsyncTimer::NotifierThreadBlock(void* timer) {
  std::shared_ptr<State> shared = std::move(*static_cast<std::shared_ptr<State>*>(timer));
  delete static_cast<std::shared_ptr<State>*>(timer);
  State& state = *shared;
  notifierStateOfThisThread = &state;

  const long long startMs = VQClock::nowMs();
  unsigned int delayMs;
  const void* context;
  {
    VQLockGuard guard(state.lock);
    delayMs = state.delayMs;
    context = state.context;
  }

  // One slice is a wait that a Cancel ends at once; it returns whether the timer was
  // interrupted. The lock is released while the notifier waits.
  auto sleepSliceUnlessInterrupted = [&state] {
    VQLockGuard guard(state.lock);
    const timespec deadline = VQCondition::deadlineAfterMs(kSliceMs);
    while (!state.interruptRequested) {
      if (state.interruption.WaitUntil(deadline) == ETIMEDOUT) break;
    }
    return state.interruptRequested;
  };
  // A partial slice still costs a whole one: the delay rounds up to the slice grid.
  const unsigned int slices = delayMs / kSliceMs + (delayMs % kSliceMs != 0 ? 1 : 0);
  for (unsigned int slice = 0; slice < slices; ++slice) {
    if (sleepSliceUnlessInterrupted()) break;
  }

  AsyncTimeoutStatus status;
  bool callBack;
  {
    VQLockGuard guard(state.lock);
    status = state.interruptRequested ? ASYNC_INTERRUPTED : ASYNC_TIMEDOUT;
    state.running = false;
    callBack = !state.ownerGone;
  }
  if (timerLinesWanted()) {
    vq_log_msg(VQ_LOG_MODULE_TIMER, VQ_LOG_DEBUG,
               "VQAsyncTimer::NotifierThreadBlock completed for [%p] %lld duration %lld,  %s, (starttime) %lld",
               static_cast<void*>(state.timer), contextValue(context), VQClock::nowMs() - startMs,
               status == ASYNC_INTERRUPTED ? "INTERRUPTED" : "TIMEDOUT", startMs);
  }
  if (callBack && state.observer != nullptr) {
    try {
      state.observer->TimeOutOccurred(status, context);
    } catch (...) {
      // The callback's failure must not end the process through this thread's entry.
    }
  }
  {
    VQLockGuard guard(state.lock);
    --state.aliveNotifiers;
    state.notifiersGone.Broadcast();
  }
  notifierStateOfThisThread = nullptr;
  return nullptr;
}
