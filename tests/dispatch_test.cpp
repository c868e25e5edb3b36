// The platform layer's executors: serial and global queues with delayed work, the bounded work
// pool, the manual fake with its virtual clock, and the process-wide default queues. Waits are
// bounded generously (a real hang fails them); no test sleeps for a delay it could fake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CapturedOutput.h"
#include "dispatch/BoundedWorkPool.h"
#include "dispatch/DefaultQueues.h"
#include "dispatch/GlobalQueue.h"
#include "dispatch/ManualExecutor.h"
#include "dispatch/SerialQueue.h"

namespace {

using namespace VQPathweavePlatform;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kHang = std::chrono::seconds(20);  // only a real hang takes this long

// A door that tasks wait behind until the test opens it (bounded, so a lost open fails).
class Gate {
 public:
  // Once open, the gate stays open, so a task that arrives later passes straight through.
  void open() {
    std::lock_guard<std::mutex> guard(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Gives false if the time runs out. The condition is tested before sleeping and after each
  // wake-up, so neither an earlier open nor a spurious wake-up misleads it.
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// What ran, in order, with a bounded wait for a count.
class Journal {
 public:
  void add(const std::string& entry) {
    std::lock_guard<std::mutex> guard(mutex_);
    entries_.push_back(entry);
    changed_.notify_all();
  }
  // True once at least count entries are there; more may still follow, so a test that compares the
  // whole list has to wait for the full number.
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kHang, [&] { return entries_.size() >= count; });
  }
  // Returns a copy made under the lock, so the caller can compare it while tasks go on adding.
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> guard(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

TEST(SerialQueue, RunsTasksOneAtATimeInTheOrderGivenOnItsOwnThread) {
  SerialQueue queue;
  auto executor = queue.executor();
  // The vectors and the flag have no lock. That works because one thread runs the tasks, and the
  // test reads them only after the promise set by the last task is ready.
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> inside{0};
  bool overlapped = false;
  std::promise<void> done;
  for (int i = 0; i < 200; ++i) {
    ASSERT_TRUE(executor->async([&, i] {
      // fetch_add returns the count before the increment, so anything but 0 means another task was
      // still inside.
      if (inside.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      inside.fetch_sub(1);
    }));
  }
  // Submitted last to a queue that keeps its order, so once it has run, the 200 tasks before it
  // have run too.
  executor->async([&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(kHang), std::future_status::ready);
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, DelayedTasksRunByDueTimeAndNeverEarly) {
  SerialQueue queue;
  auto executor = queue.executor();
  Journal journal;
  const auto start = Clock::now();
  // One slot per delayed task, with slot 0 unused. A task fills its slot before it adds to the
  // journal, whose mutex makes the value visible to the test once waitFor returns.
  std::vector<milliseconds> ranAfter(3);
  executor->asyncAfter(milliseconds(300), [&] {
    ranAfter[2] = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    journal.add("late");
  });
  executor->asyncAfter(milliseconds(100), [&] {
    ranAfter[1] = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    journal.add("soon");
  });
  // Submitted before "now" and, with its delay counted as zero, not due later, so it has to come
  // first in the journal.
  executor->asyncAfter(milliseconds(-50), [&] { journal.add("negative counts as now"); });
  executor->async([&] { journal.add("now"); });
  ASSERT_TRUE(journal.waitFor(4));
  EXPECT_EQ(journal.entries(),
            (std::vector<std::string>{"negative counts as now", "now", "soon", "late"}));
  // Checked from below only, since a busy machine may run a task late. The start was taken before
  // submission, so a full delay cannot measure short, even with the cast cutting off fractions of
  // a millisecond.
  EXPECT_GE(ranAfter[1], milliseconds(100));
  EXPECT_GE(ranAfter[2], milliseconds(300));
}

TEST(GlobalQueue, RunsItsThreadsTasksAtTheSameTime) {
  // Each task waits until all four have started: only four concurrent threads get past.
  GlobalQueue queue(4);
  auto executor = queue.executor();
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  int met = 0;
  for (int i = 0; i < 4; ++i) {
    executor->async([&] {
      std::unique_lock<std::mutex> lock(mutex);
      ++started;
      changed.notify_all();
      // Waiting releases the mutex, which lets the other tasks in to raise started. With fewer
      // than four threads the count could not reach 4 in time and met would stay too low.
      if (changed.wait_for(lock, kHang, [&] { return started == 4; })) ++met;
      changed.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mutex);
  // Twice the tasks' own limit, so their waits run out before this one does.
  EXPECT_TRUE(changed.wait_for(lock, kHang * 2, [&] { return met == 4; }));
}

// The queue may already be waiting for the task due at 800 ms when the 50 ms one arrives, and it
// has to wake up for the earlier time. The wide gap keeps the order stable on a slow machine.
TEST(GlobalQueue, DelayedTaskDueEarlierThanOneAlreadyWaitingRunsFirst) {
  GlobalQueue queue(2);
  auto executor = queue.executor();
  Journal journal;
  executor->asyncAfter(milliseconds(800), [&] { journal.add("later"); });
  executor->asyncAfter(milliseconds(50), [&] { journal.add("sooner"); });
  ASSERT_TRUE(journal.waitFor(2));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"sooner", "later"}));
}

// Chooses between stop and stopWithin; the name labels failures, since both cases share one test
// body.
struct StopCase {
  const char* name;
  bool bounded;
};

TEST(Queues, StopDropsWaitingAndDelayedTasksWaitsForTheRunningOneAndRefusesLaterWork) {
  for (const StopCase c : {StopCase{"stop", false}, StopCase{"stopWithin", true}}) {
    auto queue = std::make_unique<SerialQueue>();
    auto executor = queue->executor();
    Gate gate;
    std::promise<void> started;
    std::atomic<bool> runningFinished{false};
    std::atomic<int> droppedRan{0};
    // Counts the copies of the dropped task that are still alive: each holds one reference, and
    // the test itself holds one.
    auto capture = std::make_shared<int>(0);
    executor->async([&] {
      started.set_value();
      gate.wait();
      runningFinished = true;
    });
    Task dropped = [&droppedRan, capture] { droppedRan.fetch_add(1); };
    executor->async(dropped);
    executor->asyncAfter(std::chrono::hours(1), dropped);
    // The local copy would keep a reference of its own, and the count checked after the stop could
    // not come down to 1.
    dropped = nullptr;
    // The first task has to be running before the stop begins. Were it still waiting, it would be
    // dropped with the others and runningFinished would stay false.
    ASSERT_EQ(started.get_future().wait_for(kHang), std::future_status::ready) << c.name;

    auto stopping = std::async(std::launch::async, [&] {
      // stop returns nothing, so the comma expression supplies true and gives both branches the
      // same type.
      return c.bounded ? queue->stopWithin(std::chrono::seconds(30)) : (queue->stop(), true);
    });
    // With the gate still closed, the stop has to be blocked after 200 ms; an earlier return would
    // mean that it had abandoned the running task.
    EXPECT_EQ(stopping.wait_for(milliseconds(200)), std::future_status::timeout)
        << c.name << ": a running task is waited for";
    gate.open();
    ASSERT_EQ(stopping.wait_for(kHang), std::future_status::ready) << c.name;
    EXPECT_TRUE(stopping.get()) << c.name;
    EXPECT_TRUE(runningFinished) << c.name;
    EXPECT_EQ(droppedRan.load(), 0) << c.name;
    EXPECT_EQ(capture.use_count(), 1) << c.name << ": dropped tasks are released";
    EXPECT_FALSE(executor->async([] {})) << c.name;
    EXPECT_FALSE(executor->asyncAfter(milliseconds(1), [] {})) << c.name;
    // Destroys the queue while the test still holds its executor, which must go on refusing work
    // instead of reaching into a destroyed queue.
    queue.reset();
    EXPECT_FALSE(executor->async([] {})) << c.name << ": the handle outlives its queue";
  }
}

TEST(Queues, StopWithinGivesUpOnATaskThatOutlivesTheBoundAndSaysSo) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::promise<void>>();
  std::promise<void> started;
  auto queue = std::make_unique<GlobalQueue>(2);
  // The gate and the finished promise are shared and captured by value because this task outlives
  // its queue. The started promise can be a reference, as it is set before the test moves on.
  queue->executor()->async([gate, finished, &started] {
    started.set_value();
    gate->wait();
    finished->set_value();
  });
  ASSERT_EQ(started.get_future().wait_for(kHang), std::future_status::ready);
  const auto before = Clock::now();
  // The gate is closed, so the task cannot end within 100 ms and the result has to be false. The
  // time check after it is loose and only rules out a real hang.
  EXPECT_FALSE(queue->stopWithin(milliseconds(100)));
  EXPECT_LT(Clock::now() - before, kHang);
  queue.reset();  // the detached thread keeps what it needs
  gate->open();
  // The abandoned task still runs to its end after the queue object is gone.
  EXPECT_EQ(finished->get_future().wait_for(kHang), std::future_status::ready);
}

TEST(Queues, ThrowingTaskIsContainedAndTheThreadGoesOn) {
  CapturedStderr captured;
  {
    // The name given here turns up in the log lines checked below. The inner scope destroys the
    // queue before the captured text is taken.
    SerialQueue queue("vq-test");
    auto executor = queue.executor();
    std::promise<void> after;
    executor->async([] { throw std::runtime_error("boom"); });
    // An int carries no message and does not derive from std::exception, hence "unknown exception"
    // in the log.
    executor->async([] { throw 42; });
    executor->async([&] { after.set_value(); });
    EXPECT_EQ(after.get_future().wait_for(kHang), std::future_status::ready);
  }
  const std::string log = captured.release();
  EXPECT_NE(log.find("VQDispatch: a task on vq-test threw: boom\n"), std::string::npos) << log;
  EXPECT_NE(log.find("VQDispatch: a task on vq-test threw: unknown exception\n"),
            std::string::npos)
      << log;
}

// The last task destroys the queue from the queue's own thread. A destructor that joined every
// thread would there wait for itself for ever; the case with three threads adds others that are
// idle at that moment.
TEST(Queues, OwnerDestroyedByItsOwnTaskDoesNotWaitForItself) {
  for (int threads : {1, 3}) {
    std::unique_ptr<QueueOwner> owner;
    // A handle of its own, taken before the queue moves into owner, so the test can still submit
    // after the owner is gone.
    std::shared_ptr<Executor> executor;
    if (threads == 1) {
      auto serial = std::make_unique<SerialQueue>();
      executor = serial->executor();
      owner = std::move(serial);
    } else {
      auto global = std::make_unique<GlobalQueue>(threads);
      executor = global->executor();
      owner = std::move(global);
    }
    std::promise<void> destroyed;
    executor->async([&] {
      owner.reset();
      destroyed.set_value();
    });
    EXPECT_EQ(destroyed.get_future().wait_for(kHang), std::future_status::ready) << threads;
    EXPECT_FALSE(executor->async([] {})) << threads;
  }
}

TEST(BoundedWorkPool, FullPoolPushesTheOldestOutAndTellsItsHook) {
  // One thread and room for three waiting tasks. The task held at the gate occupies the thread and
  // is not counted among the waiting.
  BoundedWorkPool pool(1, 3);
  Gate gate;
  std::promise<void> busy;
  pool.submit([&] {
    busy.set_value();
    gate.wait();
  });
  ASSERT_EQ(busy.get_future().wait_for(kHang), std::future_status::ready);

  Journal journal;
  // Tasks 1 to 3 fill the pool, 4 pushes out 1 and 5 pushes out 2. Both hooks have written to the
  // journal before the gate opens, so their entries come ahead of "ran 3".
  for (int id = 1; id <= 5; ++id) {
    const std::string name = std::to_string(id);
    // A submission that pushes another task out is itself accepted, so the result is true for all
    // five.
    EXPECT_TRUE(pool.submit([&journal, name] { journal.add("ran " + name); },
                            [&journal, name](Discarded why) {
                              const char* reason =
                                  why == Discarded::PushedOut ? "pushed out " : "stopped ";
                              journal.add(reason + name);
                            }));
    EXPECT_LE(pool.waitingCount(), 3u);
  }
  gate.open();
  ASSERT_TRUE(journal.waitFor(5));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"pushed out 1", "pushed out 2", "ran 3",
                                                         "ran 4", "ran 5"}));
}

TEST(BoundedWorkPool, StopTellsEveryWaitingTasksHookAndRefusesLaterWork) {
  BoundedWorkPool pool(1, 10);
  Gate gate;
  std::promise<void> busy;
  pool.submit([&] {
    busy.set_value();
    gate.wait();
  });
  ASSERT_EQ(busy.get_future().wait_for(kHang), std::future_status::ready);
  Journal journal;
  for (const char* name : {"a", "b"}) {
    pool.submit([&journal, name] { journal.add(std::string("ran ") + name); },
                [&journal, name](Discarded why) {
                  journal.add((why == Discarded::Stopped ? "stopped " : "pushed out ") +
                              std::string(name));
                });
  }
  // Runs on another thread because stop waits for the task held at the gate, which this thread has
  // yet to open.
  auto stopping = std::async(std::launch::async, [&] { pool.stop(); });
  // Both hooks must have been called while the gate is still closed, so stop has to tell them
  // before it waits for the running task. In the other order this wait would time out.
  ASSERT_TRUE(journal.waitFor(2));
  gate.open();
  ASSERT_EQ(stopping.wait_for(kHang), std::future_status::ready);
  // A refused task gets neither a run nor a call of its hook; the false result is the caller's one
  // notice.
  EXPECT_FALSE(pool.submit([&] { journal.add("ran late"); },
                           [&](Discarded) { journal.add("hook of a refused task"); }));
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"stopped a", "stopped b"}));
}

TEST(BoundedWorkPool, EveryAcceptedTaskRunsOrIsDiscardedExactlyOnceUnderConcurrentStop) {
  // Submitters on several threads race a stop; nothing is lost, nothing counted twice.
  constexpr int kSubmitters = 4;
  constexpr int kPerSubmitter = 2000;
  auto pool = std::make_unique<BoundedWorkPool>(3, 64);
  // One counter per task, raised by its run as well as by its hook. An accepted task must end at 1
  // and a refused one at 0; a lost task would show 0 and one handled twice 2.
  std::vector<std::atomic<int>> outcomes(kSubmitters * kPerSubmitter);
  std::vector<std::atomic<bool>> accepted(kSubmitters * kPerSubmitter);
  std::atomic<int> submitted{0};
  std::vector<std::thread> submitters;
  for (int s = 0; s < kSubmitters; ++s) {
    submitters.emplace_back([&, s] {
      for (int i = 0; i < kPerSubmitter; ++i) {
        const int id = s * kPerSubmitter + i;
        accepted[id] = pool->submit([&outcomes, id] { outcomes[id].fetch_add(1); },
                                    [&outcomes, id](Discarded) { outcomes[id].fetch_add(1); });
        // Counts attempts, accepted or not, so the loop below ends even if submissions are
        // refused. The stop comes after at least 4000 of the 8000.
        submitted.fetch_add(1);
      }
    });
  }
  while (submitted.load() < kSubmitters * kPerSubmitter / 2) std::this_thread::yield();
  pool->stop();
  // The submitters call through the pool pointer, so they have to be finished before the pool is
  // destroyed. Joining them also makes their writes to accepted visible here.
  for (auto& t : submitters) t.join();
  pool.reset();
  int acceptedCount = 0;
  for (std::size_t id = 0; id < outcomes.size(); ++id) {
    EXPECT_EQ(outcomes[id].load(), accepted[id] ? 1 : 0) << id;
    acceptedCount += accepted[id] ? 1 : 0;
  }
  EXPECT_GT(acceptedCount, 0);
  // If nothing was refused, the stop came too late to race with anyone and the run would prove
  // little.
  EXPECT_LT(acceptedCount, kSubmitters * kPerSubmitter) << "the stop came in the middle";
}

TEST(Queues, SubmitAndStopFromSeveralThreadsStayConsistent) {
  for (int round = 0; round < 20; ++round) {
    auto serial = std::make_unique<SerialQueue>();
    auto global = std::make_unique<GlobalQueue>(3);
    auto executors = {serial->executor(), global->executor()};
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (const auto& executor : executors) {
      for (int t = 0; t < 2; ++t) {
        // The executor is copied into the thread, which thus holds its own handle to the queue.
        threads.emplace_back([executor, &ran] {
          for (int i = 0; i < 200; ++i) {
            if (i % 3 == 0) {
              // Delays run from 0 to 4 ms, so some tasks can still be waiting for their time when
              // a stop arrives.
              executor->asyncAfter(milliseconds(i % 5), [&ran] { ran.fetch_add(1); });
            } else {
              executor->async([&ran] { ran.fetch_add(1); });
            }
          }
        });
      }
    }
    threads.emplace_back([&] { serial->stop(); });
    // Two threads stop the same queue, one with a bound and one without, while others submit. Both
    // calls have to return, or the joins below would hang.
    threads.emplace_back([&] { global->stopWithin(milliseconds(5000)); });
    threads.emplace_back([&] { global->stop(); });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(serial->executor()->async([] {}));
    EXPECT_FALSE(global->executor()->async([] {}));
    // Four threads submit 200 tasks each, 800 at most. How many run depends on the race, so only
    // the upper limit can be checked.
    EXPECT_LE(ran.load(), 800);
  }
}

TEST(ManualExecutor, RunsNothingUntilAskedThenInDueOrderOnTheVirtualClock) {
  ManualExecutor executor;
  std::vector<std::string> ran;
  // Builds a task that notes the virtual time when it runs, not when it was submitted; "half@500"
  // therefore proves the clock stood at 500 during the run.
  auto record = [&](const std::string& name) {
    return [&ran, &executor, name] {
      ran.push_back(name + "@" + std::to_string(executor.now().count()));
    };
  };
  executor.asyncAfter(milliseconds(1000), record("retry"));
  executor.asyncAfter(milliseconds(500), record("half"));
  executor.async(record("first"));
  executor.async(record("second"));
  executor.asyncAfter(milliseconds(1000), record("retry-2"));
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(executor.pendingCount(), 5u);

  // Runs what is due at time 0 without moving the clock, and returns how many tasks ran.
  EXPECT_EQ(executor.runPending(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first@0", "second@0"}));
  // One millisecond short of the first delayed task, so the clock moves and nothing runs.
  EXPECT_EQ(executor.advance(milliseconds(499)), 0u);
  EXPECT_EQ(executor.now(), milliseconds(499));
  // Goes from 499 to 2499 but stops at each due time on the way: 500 for "half", then 1000 for
  // both retries, which keep their submission order. A task sees its own due time, not the end of
  // the step.
  EXPECT_EQ(executor.advance(milliseconds(2000)), 3u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first@0", "second@0", "half@500", "retry@1000",
                                           "retry-2@1000"}));
  EXPECT_EQ(executor.now(), milliseconds(2499));
  EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(ManualExecutor, WorkSubmittedByATaskRunsWhenItFallsDue) {
  ManualExecutor executor;
  std::vector<std::string> ran;
  executor.async([&] {
    ran.push_back("outer");
    executor.async([&] { ran.push_back("same time"); });
    executor.asyncAfter(milliseconds(1000), [&] {
      ran.push_back("a second later@" + std::to_string(executor.now().count()));
    });
  });
  // Two, because the task submitted by the outer one is due at the same virtual time and runs in
  // the same call.
  EXPECT_EQ(executor.runPending(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "same time"}));
  // The delay counts from the virtual time of submission, 0, so the task runs at 1000 although the
  // step goes on to 3000.
  EXPECT_EQ(executor.advance(milliseconds(3000)), 1u);
  EXPECT_EQ(ran.back(), "a second later@1000");
  // A negative step runs nothing and does not turn the clock back.
  EXPECT_EQ(executor.advance(milliseconds(-5)), 0u);
  EXPECT_EQ(executor.now(), milliseconds(3000));
}

TEST(ManualExecutor, TakesWorkFromOtherThreadsAndDropsEverythingOnStop) {
  ManualExecutor executor;
  std::atomic<int> ran{0};
  std::thread other([&] { executor.async([&] { ran.fetch_add(1); }); });
  // Blocks until the other thread's task has arrived, so runPending below cannot come too early
  // and find nothing.
  EXPECT_TRUE(executor.waitForPending(1, kHang));
  other.join();
  EXPECT_EQ(executor.runPending(), 1u);
  EXPECT_EQ(ran.load(), 1);

  auto capture = std::make_shared<int>(0);
  executor.asyncAfter(milliseconds(10), [capture] {});
  executor.stop();
  // The executor still exists here, so it is stop itself that released the waiting task and its
  // capture.
  EXPECT_EQ(capture.use_count(), 1);
  EXPECT_FALSE(executor.async([] {}));
  EXPECT_EQ(executor.advance(milliseconds(100)), 0u);
}

TEST(DefaultQueues, AreTheSameQueuesEveryTimeAndRunWork) {
  auto global = defaultGlobalQueue();
  auto completion = defaultCompletionQueue();
  EXPECT_EQ(global, defaultGlobalQueue());
  EXPECT_EQ(completion, defaultCompletionQueue());
  EXPECT_NE(global, completion);
  std::promise<std::thread::id> onGlobal;
  std::promise<std::thread::id> onCompletion;
  // Each task reports the thread it ran on. Different ids show that the two queues do not share a
  // worker for these tasks.
  global->asyncAfter(milliseconds(10), [&] { onGlobal.set_value(std::this_thread::get_id()); });
  completion->async([&] { onCompletion.set_value(std::this_thread::get_id()); });
  auto globalThread = onGlobal.get_future();
  auto completionThread = onCompletion.get_future();
  ASSERT_EQ(globalThread.wait_for(kHang), std::future_status::ready);
  ASSERT_EQ(completionThread.wait_for(kHang), std::future_status::ready);
  EXPECT_NE(globalThread.get(), completionThread.get());
}

TEST(DefaultQueuesDeathTest, ProcessExitsPromptlyWhileATaskNeverReturns) {
  // This style starts the test binary again for the child instead of running on in a plain fork,
  // which matters in a process that may already have queue threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = Clock::now();
  // The block runs in the child process, while the parent checks that it ended with code 0.
  EXPECT_EXIT(
      {
        // Never destroyed: the stuck thread still waits on them while the process ends.
        auto* mutex = new std::mutex();
        auto* never = new std::condition_variable();
        std::promise<void> stuck;
        defaultGlobalQueue()->async([&stuck, mutex, never] {
          std::unique_lock<std::mutex> lock(*mutex);
          // Lets the child go on to exit only when the worker is known to be inside the task.
          stuck.set_value();
          // The condition stays false, so the wait does not end and this thread is still blocked
          // when the process exits.
          never->wait(lock, [] { return false; });
        });
        defaultGlobalQueue()->asyncAfter(std::chrono::hours(1), [] {});
        defaultCompletionQueue()->async([] {});
        stuck.get_future().wait();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Ending the process must wait neither for the blocked thread nor for the task due in an hour.
  EXPECT_LT(Clock::now() - start, kHang);
}

}  // namespace
