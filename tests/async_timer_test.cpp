/*
 * Drives a real VQAsyncTimer through its notifier threads and checks which callbacks arrive, when,
 * with which context, and what the timer logs. The tests share one pattern: an observer records
 * each callback, a timer is started on it, and the test thread waits on the observer or cancels
 * before comparing the record. Hooks run on the notifier thread, which lets a test call back into
 * the timer from inside its own callback. The observer is declared before the timer, so it
 * outlives a timer on the stack. Timing checks use a tight lower bound and a loose upper one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "VQAsyncTimer.h"
#include "VQLog.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Generous slack for slow (sanitized, loaded) machines; lower bounds are the real promise.
constexpr long long kSlackMs = 2000;
constexpr long long kSliceMs = VQAsyncTimer::kSliceMs;

struct Callback {
  AsyncTimeoutStatus status;
  // Kept for comparing addresses only; the tests never read through it.
  const void* context;
  long long atMs;  // since the observer was made
};

// Records every callback; an optional hook runs inside the callback on the notifier thread.
class RecordingObserver : public AsyncTimeObserver {
 public:
  // Set this before Start: the notifier thread reads it without the lock.
  std::function<void(AsyncTimeoutStatus)> hook;

  // A call is recorded as it arrives, before the hook runs: a hook that re-arms and cancels
  // wakes the next notifier at once, whose call can then finish before this one's hook returns.
  void TimeOutOccurred(AsyncTimeoutStatus status, const void* context) override {
    {
      // The braces end this lock before the hook runs. Holding it longer would block calls() on
      // the test thread and the callback of a second notifier while a hook waits.
      std::lock_guard<std::mutex> guard(mutex_);
      calls_.push_back({status, context, elapsedMs()});
    }
    if (hook) hook(status);
    std::lock_guard<std::mutex> guard(mutex_);
    // Counts callbacks that have returned, not ones that have arrived, so results written by a
    // hook are complete once waitFor has seen the count.
    ++finished_;
    changed_.notify_all();
  }

  // Waits until count callbacks have returned (or the generous deadline passed).
  std::vector<Callback> waitFor(size_t count, long long deadlineMs = 15000) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The outcome of the wait is ignored, so after a timeout the list may be shorter than count.
    // It may also be longer, since a call still inside its hook is already recorded. Callers
    // therefore check the size before indexing.
    changed_.wait_for(lock, milliseconds(deadlineMs), [&] { return finished_ >= count; });
    return calls_;
  }

  // A snapshot without waiting; it includes a call whose hook is still running.
  std::vector<Callback> calls() {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }

  long long elapsedMs() const {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start_).count();
  }

 private:
  // Taken before the timer is started, so atMs is never less than the time since Start and the
  // lower bounds stay valid.
  const Clock::time_point start_ = Clock::now();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Callback> calls_;
  size_t finished_ = 0;
};

// Context objects: the log lines print the 64-bit integer they start with.
long long kFirstContext = 111;
long long kSecondContext = 222;

class AsyncTimerTest : public ::testing::Test {
 protected:
  // Run before each test, which also undoes the level and mask that the last test in this file
  // leaves behind.
  void SetUp() override { vq_set_debuglog_Level(VQ_LOG_DEBUG, VQ_LOG_MODULE_TIMER); }
};

struct SliceCase {
  long long delayMs;
  // Whole slices expected before the callback; zero and negative delays take none.
  int slices;
};
// Found by GoogleTest through argument lookup, so a failing case shows as "1000ms" rather than as
// raw bytes.
void PrintTo(const SliceCase& c, std::ostream* out) { *out << c.delayMs << "ms"; }

class SliceRounding : public AsyncTimerTest, public ::testing::WithParamInterface<SliceCase> {};

// A delay that is no multiple of the slice must run longer than asked. The 399 ms case expects one
// full slice, so a callback at 399 minus the tolerance is accepted, but one right after Start is
// not; 1000 ms expects three slices, not two and a half.
TEST_P(SliceRounding, DelayRoundsUpToWholeSlices) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  ASSERT_EQ(timer.Start(GetParam().delayMs, &kFirstContext), VQAsyncTimer::kStarted);
  const auto calls = observer.waitFor(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, ASYNC_TIMEDOUT);
  EXPECT_EQ(calls[0].context, &kFirstContext);
  const long long expected = GetParam().slices * kSliceMs;
  EXPECT_GE(calls[0].atMs, expected - 50);  // sleep granularity
  EXPECT_LT(calls[0].atMs, expected + kSlackMs);
}

INSTANTIATE_TEST_SUITE_P(AsyncTimer, SliceRounding,
                         ::testing::Values(SliceCase{0, 0}, SliceCase{-5, 0}, SliceCase{399, 1},
                                           SliceCase{400, 1}, SliceCase{1000, 3}),
                         [](const ::testing::TestParamInfo<SliceCase>& info) {
                           // Test names may hold only letters, digits and underscores, so -5
                           // becomes "Minus5ms".
                           const long long delay = info.param.delayMs;
                           return (delay < 0 ? "Minus" + std::to_string(-delay) : std::to_string(delay)) + "ms";
                         });

TEST_F(AsyncTimerTest, StartWhileSleepingIsSkippedAndKeepsTheFirstContext) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  CapturedStderr capture;
  ASSERT_EQ(timer.Start(400, &kFirstContext), VQAsyncTimer::kStarted);
  EXPECT_TRUE(timer.isRunning());
  // Had this zero delay been accepted, it would have fired almost at once with the second context.
  // The single late callback with the first context shows that neither the delay nor the context
  // was replaced.
  EXPECT_EQ(timer.Start(0, &kSecondContext), VQAsyncTimer::kStartSkipped);
  const auto calls = observer.waitFor(1);
  std::this_thread::sleep_for(milliseconds(600));  // room for a wrong second callback
  const std::string logged = capture.release();
  ASSERT_EQ(observer.calls().size(), 1u);
  EXPECT_EQ(calls[0].context, &kFirstContext);
  EXPECT_GE(calls[0].atMs, kSliceMs - 50);
  EXPECT_NE(logged.find("[Debug]:VQAsyncTimer::Start 0x"), std::string::npos) << logged;
  // The first Start has no earlier request to report, so -1 stands where the second Start prints
  // 111.
  EXPECT_NE(logged.find(" skipped(NO), new request for 111 existing for -1\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find(" skipped(YES), new request for 222 existing for 111\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("]:VQAsyncTimer::NotifierThreadBlock completed for [0x"), std::string::npos) << logged;
  EXPECT_NE(logged.find("] 111 duration "), std::string::npos) << logged;
  EXPECT_NE(logged.find(",  TIMEDOUT, (starttime) "), std::string::npos) << logged;
}

// With no notifier to wait for, Cancel must neither block nor log a line.
TEST_F(AsyncTimerTest, CancelOnIdleTimerReturnsAtOnceAndWritesNothing) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  CapturedStderr capture;
  const auto start = Clock::now();
  timer.Cancel();
  EXPECT_LT(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count(), kSlackMs);
  EXPECT_EQ(capture.release(), "");
  EXPECT_TRUE(observer.calls().empty());
}

TEST_F(AsyncTimerTest, CancelFromOutsideInterruptsWithinASliceAndWaitsForTheCallback) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  CapturedStderr capture;
  ASSERT_EQ(timer.Start(10000, &kFirstContext), VQAsyncTimer::kStarted);
  std::this_thread::sleep_for(milliseconds(900));  // inside the third slice
  const long long cancelAt = observer.elapsedMs();
  timer.Cancel();
  // Cancel returned: the callback has already been delivered.
  const auto calls = observer.calls();
  const std::string logged = capture.release();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, ASYNC_INTERRUPTED);
  EXPECT_LT(calls[0].atMs, cancelAt + kSliceMs + kSlackMs);
  // An arrival before the full 10000 ms shows that the cancel ended the sleep, not the delay
  // running out.
  EXPECT_LT(calls[0].atMs, 10000);
  EXPECT_FALSE(timer.isRunning());
  const size_t completed = logged.find(",  INTERRUPTED, (starttime) ");
  const size_t cancelled = logged.find("]:VQAsyncTimer::Cancel existing for 111 [0x");
  ASSERT_NE(completed, std::string::npos) << logged;
  ASSERT_NE(cancelled, std::string::npos) << logged;
  // Both positions are offsets into the same captured text, so the smaller one was written first:
  // the notifier reports completion before Cancel logs that it is done.
  EXPECT_LT(completed, cancelled);
}

TEST_F(AsyncTimerTest, CancelWakesTheSleepingNotifierWithoutWaitingForItsSlice) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  ASSERT_EQ(timer.Start(60000, &kFirstContext), VQAsyncTimer::kStarted);
  // Early in the first slice: a cancel that waited for the slice to end would take ~350 ms.
  std::this_thread::sleep_for(milliseconds(50));
  const auto cancelAt = Clock::now();
  timer.Cancel();
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - cancelAt).count();
  // The bound has to stay below the roughly 350 ms left of the slice; a looser one would also pass
  // for a Cancel that sits the slice out.
  EXPECT_LT(waited, 300) << "Cancel waited for the notifier's slice to end";
  const auto calls = observer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, ASYNC_INTERRUPTED);
  EXPECT_EQ(calls[0].context, &kFirstContext);
  // Nothing further arrives from the cancelled notifier.
  std::this_thread::sleep_for(milliseconds(kSliceMs));
  EXPECT_EQ(observer.calls().size(), 1u);
  EXPECT_FALSE(timer.isRunning());
}

TEST_F(AsyncTimerTest, HugeDelayDoesNotWrapAndCanBeCancelled) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  // The delay is larger than 32 bits can hold (4294967296 is the first value beyond), so it must
  // travel as a 64-bit number. No callback may come early, and Cancel must still end the sleep.
  ASSERT_EQ(timer.Start(5000000000LL, &kFirstContext), VQAsyncTimer::kStarted);
  std::this_thread::sleep_for(milliseconds(450));
  EXPECT_TRUE(observer.calls().empty());
  timer.Cancel();
  const auto calls = observer.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status, ASYNC_INTERRUPTED);
}

TEST_F(AsyncTimerTest, StartFromCallbackContinuesThePeriodicTick) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  std::mutex restartsLock;  // the next callback may begin before this one has returned
  std::vector<int> restarts;
  observer.hook = [&](AsyncTimeoutStatus) {
    // Held across Start, so a following callback cannot look at the list before this result has
    // been added.
    std::lock_guard<std::mutex> guard(restartsLock);
    // The first two callbacks each start the next one and the third finds two entries and stops,
    // which gives exactly three calls.
    if (restarts.size() < 2) restarts.push_back(timer.Start(0, &kSecondContext));
  };
  ASSERT_EQ(timer.Start(0, &kFirstContext), VQAsyncTimer::kStarted);
  const auto calls = observer.waitFor(3);
  timer.Cancel();
  ASSERT_EQ(calls.size(), 3u);
  // Taken only after Cancel has returned. Holding it during Cancel could deadlock with a callback
  // that needs the same lock.
  std::lock_guard<std::mutex> guard(restartsLock);
  EXPECT_EQ(restarts, (std::vector<int>{VQAsyncTimer::kStarted, VQAsyncTimer::kStarted}));
  EXPECT_EQ(calls[0].context, &kFirstContext);
  EXPECT_EQ(calls[2].context, &kSecondContext);
}

// The order is forced in steps: the callback enters and parks on the gate, another thread calls
// Cancel and waits for that callback, then the gate opens and the callback tries to restart the
// timer. Accepting that Start would leave a timer running after Cancel.
TEST_F(AsyncTimerTest, StartFromCallbackWhileCancelWaitsIsSkipped) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  std::mutex gate;
  std::condition_variable opened;
  // Both flags are guarded by gate and tested in wait predicates, so a notification sent before
  // the other side waits is not lost.
  bool entered = false, release = false;
  int restart = 0;
  observer.hook = [&](AsyncTimeoutStatus) {
    std::unique_lock<std::mutex> lock(gate);
    entered = true;
    opened.notify_all();
    opened.wait(lock, [&] { return release; });
    restart = timer.Start(0, &kSecondContext);
  };
  ASSERT_EQ(timer.Start(0, &kFirstContext), VQAsyncTimer::kStarted);
  {
    std::unique_lock<std::mutex> lock(gate);
    ASSERT_TRUE(opened.wait_for(lock, milliseconds(10000), [&] { return entered; }));
  }
  // Cancel needs its own thread because it blocks until the callback ends, and the callback ends
  // only after this thread sets release.
  std::thread canceller([&] { timer.Cancel(); });
  std::this_thread::sleep_for(milliseconds(300));  // let the Cancel reach its wait
  {
    std::lock_guard<std::mutex> lock(gate);
    release = true;
    opened.notify_all();
  }
  canceller.join();
  // Safe to read without a lock: the callback wrote it before Cancel returned, and the join
  // follows that.
  EXPECT_EQ(restart, VQAsyncTimer::kStartSkipped);
  EXPECT_FALSE(timer.isRunning());
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(observer.calls().size(), 1u);
}

TEST_F(AsyncTimerTest, CancelFromInsideTheCallbackDoesNotWaitForItself) {
  RecordingObserver observer;
  VQAsyncTimer timer(&observer, 10);
  int restart = 0;
  bool first = true;
  observer.hook = [&](AsyncTimeoutStatus) {
    if (!first) return;
    // Cleared before Start and Cancel, because the second notifier may enter this hook while the
    // first call is still in it. That second call then returns at once instead of re-arming again.
    first = false;
    restart = timer.Start(10000, &kSecondContext);  // re-arm, then change our mind
    timer.Cancel();
  };
  ASSERT_EQ(timer.Start(0, &kFirstContext), VQAsyncTimer::kStarted);
  // Waits for both hooks to return, so restart has been written even if the second callback
  // finishes first.
  const auto calls = observer.waitFor(2, 5000);
  EXPECT_EQ(restart, VQAsyncTimer::kStarted);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].status, ASYNC_TIMEDOUT);
  EXPECT_EQ(calls[1].status, ASYNC_INTERRUPTED);  // the re-armed notifier saw the cancel
  EXPECT_EQ(calls[1].context, &kSecondContext);
  EXPECT_LT(calls[1].atMs, kSliceMs + kSlackMs);
}

TEST_F(AsyncTimerTest, TimerDestroyedInsideItsCallbackIsNotTouchedAfterwards) {
  RecordingObserver observer;
  // A raw pointer, because the hook deletes the timer and no scope may delete it again.
  auto* timer = new VQAsyncTimer(&observer, 10);
  observer.hook = [&](AsyncTimeoutStatus) {
    timer->Start(10000, &kSecondContext);
    delete timer;  // the re-armed notifier must neither crash nor call back
  };
  ASSERT_EQ(timer->Start(0, &kFirstContext), VQAsyncTimer::kStarted);
  // The count rises only after the hook has returned, so the delete is finished here.
  observer.waitFor(1);
  std::this_thread::sleep_for(milliseconds(900));
  // Unlike Cancel, destruction delivers no INTERRUPTED callback for the re-armed request; the one
  // call is the original timeout.
  EXPECT_EQ(observer.calls().size(), 1u);
}

TEST_F(AsyncTimerTest, LinesNeedTheTimerModuleAndDebugLevel) {
  // Each pair meets just one of the two conditions: debug level under another mask, then the
  // timer's module at info level. Both must stay silent.
  for (auto [level, mask] : {std::pair<int, int>{VQ_LOG_DEBUG, 0x100}, {VQ_LOG_INFO, VQ_LOG_MODULE_TIMER}}) {
    vq_set_debuglog_Level(level, mask);
    RecordingObserver observer;
    VQAsyncTimer timer(&observer, 10);
    CapturedStderr capture;
    timer.Start(0, nullptr);
    observer.waitFor(1);
    timer.Cancel();
    EXPECT_EQ(capture.release(), "") << level << " " << mask;
  }
}

}  // namespace
