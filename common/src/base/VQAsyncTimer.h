// One-shot timer: each Start runs one detached notifier thread that sleeps the delay in
// 400 ms slices (rounded up to whole slices) and then calls the observer back. Each slice is
// a wait that a Cancel ends at once, so a cancelled notifier calls back without finishing its
// slice and the waiting Cancel returns promptly.
//
// Threads: Start and Cancel are called from application threads and from the notifier
// thread itself (the probe re-arms from inside TimeOutOccurred).
// Locking: the running flag, the interruption request, the cancel-in-progress mark, the
// context and the count of live notifiers are guarded by the timer's own lock, which is
// never held while a notifier logs or calls back (a sleeping notifier waits on a condition of
// that lock, which releases it). The state lives in a block shared
// with the notifier threads, so a notifier never touches freed memory.
// Promises:
// - Start returns kStartSkipped (1) while a notifier sleeps or a Cancel waits (nothing
//   changes), kStarted (2) when a notifier was started, kStartFailed (-1) when no thread
//   could be started (the timer stays idle). A negative delay counts as 0; the delay is
//   capped at the largest 32-bit value.
// - Cancel returns once every live notifier has returned from its callback, at once when
//   none is alive. Called on the notifier's own thread (inside the callback) it only marks
//   the interruption and returns, since waiting for itself could never end.
// Log lines: vq_log_msg module 0x200, level 6.
#pragma once

#include <cstdint>
#include <memory>

#include "AsyncTimeObserver.h"

class VQAsyncTimer {
 public:
  static constexpr int kStartSkipped = 1;
  static constexpr int kStarted = 2;
  static constexpr int kStartFailed = -1;
  static constexpr int kSliceMs = 400;

  VQAsyncTimer(AsyncTimeObserver* observer, unsigned int delayMs);
  ~VQAsyncTimer();  // Cancel, then release

  VQAsyncTimer(const VQAsyncTimer&) = delete;
  VQAsyncTimer& operator=(const VQAsyncTimer&) = delete;

  int Start(long long delayMs, const void* context);
  void Cancel();
  bool isRunning() const;  // a notifier is sleeping (not yet calling back)

  // Entry of the notifier thread; argument is a heap-held handle to the shared state.
  static void* NotifierThreadBlock(void* timer);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
