// The library's exit order: stages run in their written order whatever order the layers
// registered in, once, with the third-party teardown left out when a stage left a thread
// running; registrations that come too late are refused. The process's own sequence runs at
// whichever comes first of its exit handler and a static destructor that calls it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TestTiming.h"
#include "VQExitSequence.h"

namespace {

using vqexit::ExitSequence;
using vqexit::ExitStage;
using vqexit::StopResult;

constexpr auto kHang = vqtest::scaledBound(std::chrono::seconds(5));

const std::vector<ExitStage> kWrittenOrder = {
    ExitStage::NetworkMonitor, ExitStage::AdClients,      ExitStage::DefaultQueues,
    ExitStage::CoreDrain,      ExitStage::Transport,      ExitStage::LibcurlCleanup,
    ExitStage::OpenSSLCleanup,
};

// Records the steps that ran, by name, in order.
class Ran {
 public:
  vqexit::StopStep step(const std::string& name, StopResult result = StopResult::Ended) {
    return [this, name, result] {
      std::lock_guard<std::mutex> guard(mutex_);
      names_.push_back(name);
      return result;
    };
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> guard(mutex_);
    return names_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
};

std::string nameOf(ExitStage stage) { return std::to_string(static_cast<int>(stage)); }

std::vector<std::string> namesOf(const std::vector<ExitStage>& stages) {
  std::vector<std::string> names;
  for (ExitStage stage : stages) names.push_back(nameOf(stage));
  return names;
}

TEST(ExitSequence, StagesRunInTheWrittenOrderWhateverOrderTheyWereRegisteredIn) {
  ExitSequence sequence;
  Ran ran;
  // Last stage first, as layers may well start in any order.
  for (auto stage = kWrittenOrder.rbegin(); stage != kWrittenOrder.rend(); ++stage) {
    EXPECT_TRUE(sequence.registerStopStep(*stage, ran.step(nameOf(*stage))));
  }
  sequence.registerStopStep(ExitStage::AdClients, ran.step("1b"));
  EXPECT_FALSE(sequence.hasBegun());
  sequence.run();
  EXPECT_TRUE(sequence.hasBegun());
  std::vector<std::string> expected = namesOf(kWrittenOrder);
  expected.insert(expected.begin() + 2, "1b");  // within a stage: in registration order
  EXPECT_EQ(ran.names(), expected);
}

TEST(ExitSequence, RunsOnceFromWhicheverCallerComesFirst) {
  ExitSequence sequence;
  Ran ran;
  std::promise<void> inside;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  sequence.registerStopStep(ExitStage::CoreDrain, [&] {
    sequence.run();  // from inside a step: returns at once instead of waiting for itself
    inside.set_value();
    released.wait();
    return StopResult::Ended;
  });
  sequence.registerStopStep(ExitStage::OpenSSLCleanup, ran.step("last"));
  std::thread first([&] { sequence.run(); });
  ASSERT_EQ(inside.get_future().wait_for(kHang), std::future_status::ready);
  // A second caller waits for the first to finish, and runs nothing itself.
  auto second = std::async(std::launch::async, [&] { sequence.run(); });
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(second.wait_for(kHang), std::future_status::ready);
  first.join();
  sequence.run();
  EXPECT_EQ(ran.names(), std::vector<std::string>{"last"});
}

TEST(ExitSequence, TeardownIsLeftOutWhenAStageLeftAThreadRunning) {
  const struct {
    const char* what;
    vqexit::StopStep queues;
  } cases[] = {
      {"a queue with a task past its bound", [] { return StopResult::ThreadLeftRunning; }},
      {"a step that throws", []() -> StopResult { throw std::runtime_error("stuck"); }},
  };
  for (const auto& c : cases) {
    ExitSequence sequence;
    Ran ran;
    sequence.registerStopStep(ExitStage::NetworkMonitor, ran.step("monitor"));
    sequence.registerStopStep(ExitStage::DefaultQueues, c.queues);
    sequence.registerStopStep(ExitStage::CoreDrain, ran.step("drain"));
    sequence.registerStopStep(ExitStage::Transport, ran.step("transport"));
    sequence.registerStopStep(ExitStage::LibcurlCleanup, ran.step("libcurl"));
    sequence.registerStopStep(ExitStage::OpenSSLCleanup, ran.step("openssl"));
    sequence.run();
    // Every stop still runs (the view's records still drain); only the teardown is left out.
    EXPECT_EQ(ran.names(), (std::vector<std::string>{"monitor", "drain", "transport"})) << c.what;
  }
}

TEST(ExitSequence, AStepForAStageTheSequenceHasBegunIsRefusedALaterOneRuns) {
  ExitSequence sequence;
  Ran ran;
  bool lateQueuesAccepted = true;
  bool lateDrainAccepted = true;
  bool lateTransportAccepted = false;
  sequence.registerStopStep(ExitStage::CoreDrain, [&] {
    lateQueuesAccepted = sequence.registerStopStep(ExitStage::DefaultQueues, ran.step("queues"));
    lateDrainAccepted = sequence.registerStopStep(ExitStage::CoreDrain, ran.step("drain"));
    lateTransportAccepted =
        sequence.registerStopStep(ExitStage::Transport, ran.step("transport"));
    return StopResult::Ended;
  });
  sequence.run();
  EXPECT_FALSE(lateQueuesAccepted);
  EXPECT_FALSE(lateDrainAccepted);
  EXPECT_TRUE(lateTransportAccepted);
  EXPECT_FALSE(sequence.registerStopStep(ExitStage::OpenSSLCleanup, ran.step("after")));
  EXPECT_EQ(ran.names(), std::vector<std::string>{"transport"});
}

// ---- the process's own sequence, in a child process each: it runs once per process

// Stands for the core's session API object: a function-local static whose destructor runs the
// sequence first, as the core's does.
struct CoreLikeStatic {
  ~CoreLikeStatic() {
    vqexit::runExitSequence();
    std::fputs("core-static-gone\n", stderr);
  }
};

void registerWritingSteps() {
  for (ExitStage stage : kWrittenOrder) {
    vqexit::registerStopStep(stage, [stage] {
      std::fprintf(stderr, "stage-%d\n", static_cast<int>(stage));
      return StopResult::Ended;
    });
  }
}

// Every stage once, in order, before the core's static is gone.
constexpr const char* kOnceInOrder =
    "^stage-0\nstage-1\nstage-2\nstage-3\nstage-4\nstage-5\nstage-6\ncore-static-gone\n$";

using ExitSequenceDeathTest = ::testing::Test;

TEST_F(ExitSequenceDeathTest, RunsOnceInOrderWhenTheCoresStaticWasMadeBeforeAnyRegistration) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static CoreLikeStatic core;  // destroyed after the exit handler, which runs first
        registerWritingSteps();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), kOnceInOrder);
}

TEST_F(ExitSequenceDeathTest, RunsOnceInOrderWhenTheCoresStaticWasMadeAfterTheRegistrations) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        registerWritingSteps();
        static CoreLikeStatic core;  // destroyed before the exit handler: it runs the sequence
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), kOnceInOrder);
}

TEST_F(ExitSequenceDeathTest, ExitHasBegunOnlyOnceTheSequenceRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (vqexit::exitHasBegun()) std::_Exit(3);
        vqexit::registerStopStep(ExitStage::NetworkMonitor, [] {
          std::fputs(vqexit::exitHasBegun() ? "begun\n" : "not begun\n", stderr);
          return StopResult::Ended;
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^begun\n$");
}

}  // namespace
