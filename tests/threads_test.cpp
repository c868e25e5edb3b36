/*
 * Checks the threading wrappers one by one: mutex with its scoped guard, counting semaphore,
 * condition variable and thread. Most tests compare returned result codes, above all for calls
 * made before Create or after Close. Tests that need a second thread use std::thread, so a wrapper
 * is not checked with the help of VQThread. Blocking is shown by a short sleep followed by a look
 * at a flag, and timing checks use the steady clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "VQCondition.h"
#include "VQMutex.h"
#include "VQResultCodes.h"
#include "VQSemaphore.h"
#include "VQThread.h"
#include "VQThreadLock.h"

namespace {

using Clock = std::chrono::steady_clock;

// The cast drops fractions of a millisecond, so the result is never more than the time that really
// passed.
long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

TEST(VQMutex, CreateAndCloseReportWrongStateOutOfOrder) {
  VQMutex mutex;
  EXPECT_EQ(mutex.Close(), VQResult::kWrongState);
  EXPECT_EQ(mutex.TryLock(), VQResult::kWrongState);
  EXPECT_EQ(mutex.Create(), VQResult::kOk);
  EXPECT_EQ(mutex.Create(), VQResult::kWrongState);
  EXPECT_EQ(mutex.Close(), VQResult::kOk);
  EXPECT_EQ(mutex.Close(), VQResult::kWrongState);
}

TEST(VQMutex, TryLockOnMutexHeldByAnotherThreadIsBusy) {
  VQThreadLock lock;
  lock.mutex.Lock();
  int result = -1;
  // The attempt is made from a second thread because a holder trying its own mutex again would be
  // a different case.
  std::thread other([&] { result = lock.mutex.TryLock(); });
  other.join();
  EXPECT_EQ(result, VQResult::kBusy);
  lock.mutex.Unlock();
  EXPECT_EQ(lock.mutex.TryLock(), VQResult::kOk);
  lock.mutex.Unlock();
}

TEST(VQMutex, GuardExcludesOtherThreads) {
  VQThreadLock lock;
  // The counter is deliberately a plain integer: three threads adding 10000 each reach 30000 only
  // if the guard keeps them apart, since lost updates would lower the sum.
  long long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      VQLockGuard guard(lock);
      ++counter;
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 30000);
}

using VQMutexDeathTest = ::testing::Test;

TEST_F(VQMutexDeathTest, LockingUncreatedMutexEndsProcessWithAssertionLine) {
  // The threadsafe style starts the test binary afresh for the dying child instead of merely
  // forking, which matters in a process that has run other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  VQMutex mutex;
  // The source line number is matched as any digits, so edits to the mutex code do not break the
  // test, while the file name and the message are fixed.
  EXPECT_DEATH(mutex.Lock(), "\\[AssertFailure\\]:\\(.*VQMutex\\.cpp\\):\\([0-9]+\\) :: Mutex not created while attempting to lock!! \n");
  EXPECT_DEATH(mutex.Unlock(), "\\[AssertFailure\\]:.*Mutex not created while attempting to unlock!!!");
}

TEST(VQSemaphore, OperationsBeforeCreateReportWrongState) {
  VQSemaphore semaphore;
  EXPECT_EQ(semaphore.Wait(), VQResult::kWrongState);
  EXPECT_EQ(semaphore.TryWait(), VQResult::kWrongState);
  EXPECT_EQ(semaphore.Signal(), VQResult::kWrongState);
  EXPECT_EQ(semaphore.Close(), VQResult::kWrongState);
  EXPECT_EQ(semaphore.Create(0), VQResult::kOk);
  EXPECT_EQ(semaphore.Create(0), VQResult::kWrongState);
  EXPECT_EQ(semaphore.Close(), VQResult::kOk);
  EXPECT_EQ(semaphore.Create(1), VQResult::kOk);  // created again after Close
  EXPECT_EQ(semaphore.TryWait(), VQResult::kOk);
  semaphore.Close();
}

// The second failure shows that a failed attempt does not take the count below zero: after one
// Signal exactly one TryWait succeeds.
TEST(VQSemaphore, TryWaitOnZeroFailsAndLeavesCountAtZero) {
  VQSemaphore semaphore;
  semaphore.Create(0);
  EXPECT_EQ(semaphore.TryWait(), VQResult::kSystemError);
  EXPECT_EQ(semaphore.TryWait(), VQResult::kSystemError);
  semaphore.Signal();
  EXPECT_EQ(semaphore.TryWait(), VQResult::kOk);
  EXPECT_EQ(semaphore.TryWait(), VQResult::kSystemError);
  semaphore.Close();
}

// Two signals raise the count to 2, so two waits pass without blocking and a third attempt finds
// zero.
TEST(VQSemaphore, SignalsBeforeAnyWaitAreKept) {
  VQSemaphore semaphore;
  semaphore.Create(0);
  EXPECT_EQ(semaphore.Signal(), VQResult::kOk);
  EXPECT_EQ(semaphore.Signal(), VQResult::kOk);
  EXPECT_EQ(semaphore.Wait(), VQResult::kOk);
  EXPECT_EQ(semaphore.Wait(), VQResult::kOk);
  EXPECT_EQ(semaphore.TryWait(), VQResult::kSystemError);
  semaphore.Close();
}

TEST(VQSemaphore, WaitBlocksUntilAnotherThreadSignals) {
  VQSemaphore semaphore;
  semaphore.Create(0);
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    semaphore.Wait();
    passed = true;
  });
  // The pause gives the waiter time to pass wrongly. On a slow machine it may not have started
  // yet, but then the flag is still false and the check holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(passed.load());
  semaphore.Signal();
  waiter.join();
  EXPECT_TRUE(passed.load());
  semaphore.Close();
}

TEST(VQSemaphore, TimedWaitGivesUpAtTheDeadline) {
  VQSemaphore semaphore;
  semaphore.Create(0);
  const auto start = Clock::now();
  EXPECT_EQ(semaphore.TimedWait(150), VQResult::kSystemError);
  // The wait asked for 150 ms; the bound of 100 leaves 50 ms of leeway, so only a wait that
  // clearly returned early fails.
  EXPECT_GE(msSince(start), 100);
  // The signal is given before the wait, so the next call returns at once and its 5000 ms is only
  // a ceiling.
  semaphore.Signal();
  EXPECT_EQ(semaphore.TimedWait(5000), VQResult::kOk);
  semaphore.Close();
}

TEST(VQCondition, SignalWakesTheWaiterWhichRetestsItsPredicate) {
  VQThreadLock lock;
  VQCondition condition(&lock);
  bool ready = false;
  std::thread waiter([&] {
    // Wait must give up this lock while it sleeps, or the main thread could never take it below to
    // set the flag.
    VQLockGuard guard(lock);
    while (!ready) condition.Wait();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    VQLockGuard guard(lock);
    // The flag changes under the lock, so the waiter cannot test it, miss the signal and then
    // sleep for good.
    ready = true;
    EXPECT_EQ(condition.Signal(), 0);
  }
  waiter.join();
}

// The start routine's argument is the address of the test's flag, so that flag has to outlive the
// thread.
void* raiseFlag(void* argument) {
  static_cast<std::atomic<bool>*>(argument)->store(true);
  return nullptr;
}

TEST(VQThread, DetachedThreadRuns) {
  std::atomic<bool> ran{false};
  VQThread thread;
  ASSERT_EQ(thread.Create(&raiseFlag, 0, &ran, false), VQResult::kOk);
  EXPECT_TRUE(thread.isCreated());
  EXPECT_EQ(thread.Join(), VQResult::kWrongState);  // detached threads cannot be joined
  // With no join to wait on, the flag is polled for up to five seconds.
  const auto start = Clock::now();
  while (!ran.load() && msSince(start) < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(ran.load());
}

TEST(VQThread, JoinableThreadIsJoinedByItsOwner) {
  std::atomic<bool> ran{false};
  VQThread thread;
  ASSERT_EQ(thread.Create(&raiseFlag, 256 * 1024, &ran, true), VQResult::kOk);
  // Join returns only after the routine has finished, so the flag can be read at once without
  // polling.
  EXPECT_EQ(thread.Join(), VQResult::kOk);
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(thread.isCreated());
}

TEST(VQThread, IdsPriorityAndSleep) {
  pthread_t mine, again;
  EXPECT_EQ(VQThread::GetId(mine), 0);
  VQThread::GetId(again);
  EXPECT_TRUE(VQThread::CompareId(mine, again));
  // The id is taken by a thread that is already gone when the two are compared; the main thread is
  // still alive, so its id cannot have been reused.
  pthread_t other{};
  std::thread([&] { VQThread::GetId(other); }).join();
  EXPECT_FALSE(VQThread::CompareId(mine, other));

  // Starts from a value other than the expected one, so the check below shows that the call really
  // wrote its result.
  VQThreadPriority priority = static_cast<VQThreadPriority>(0);
  EXPECT_EQ(VQThread::GetPriority(priority), 0);
  EXPECT_EQ(priority, 1);
  EXPECT_EQ(VQThread::SetPriority(VQ_THREAD_PRIORITY_NORMAL), 0);

  const auto start = Clock::now();
  VQThread::SleepMillisec(1100);  // whole seconds and a remainder in one sleep
  // Ten milliseconds of leeway; losing the 100 ms remainder or the whole second would both fall
  // below the bound.
  EXPECT_GE(msSince(start), 1090);
  VQThread::SleepMillisec(-5);  // never a negative sleep
}

}  // namespace
