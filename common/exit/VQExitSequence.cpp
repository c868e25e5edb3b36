/*
 * Keeps stop steps in one list per stage and runs them once, in stage order, on the thread that
 * calls run(). That thread takes each stage's list under the mutex and calls the steps without it,
 * so a step may itself register work for a later stage. One step that does not report Ended makes
 * the run skip the library teardown stages that follow. The free functions at the end apply this
 * to a single process-wide sequence.
 */
#include "VQExitSequence.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "VQLogOutput.h"

namespace vqexit {
namespace {

constexpr bool isLibraryTeardown(std::size_t stage) {
  return stage >= static_cast<std::size_t>(ExitStage::LibcurlCleanup);
}

// Indexed by stage number, so the order must follow ExitStage.
constexpr const char* kStageNames[kExitStageCount] = {
    "the network monitor", "the ad clients", "the default queues", "the core's drain",
    "the transport",       "libcurl",        "OpenSSL",
};

void warnThreadLeft(std::size_t stage) {
  if (!vqlog::allows(vqlog::kWarningLevel)) return;
  vqlog::writeLine(std::string("VQExit: a thread of ") + kStageNames[stage] +
                   " still runs at exit; libcurl and OpenSSL are left as they are\n");
}

// An exception leaves unknown what the step managed to stop, so it gets the cautious answer.
StopResult runContained(const StopStep& step) {
  try {
    return step();
  } catch (...) {
    return StopResult::ThreadLeftRunning;
  }
}

std::once_flag gExitHandlerOnce;

// Never destroyed: library threads and later exit handlers may still ask whether exit began.
ExitSequence& processSequence() {
  static ExitSequence* const sequence = new ExitSequence();
  return *sequence;
}

void runAtExit() { processSequence().run(); }

}  // namespace

bool ExitSequence::registerStopStep(ExitStage stage, StopStep step) {
  const auto index = static_cast<std::size_t>(stage);
  if (!step || index >= kExitStageCount) return false;
  std::lock_guard<std::mutex> guard(lock_);
  // While stage 2 runs, nextStage_ is 3: a step for stage 2 is refused, one for stage 3 still gets
  // its turn.
  if (index < nextStage_) return false;
  steps_[index].push_back(std::move(step));
  return true;
}

void ExitSequence::run() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    if (progress_ == Progress::Running) {
      if (runner_ == std::this_thread::get_id()) return;  // from inside a step
      finished_.wait(lock, [this] { return progress_ == Progress::Finished; });
      return;
    }
    if (progress_ == Progress::Finished) return;
    progress_ = Progress::Running;
    runner_ = std::this_thread::get_id();
    begun_.store(true, std::memory_order_release);
  }
  bool everythingEnded = true;
  for (std::size_t stage = 0; stage < kExitStageCount; ++stage) {
    std::vector<StopStep> taken;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Closing the stage and taking its list under one lock means no step can be accepted and
      // then missed.
      nextStage_ = stage + 1;
      taken = std::move(steps_[stage]);
    }
    if (isLibraryTeardown(stage) && !everythingEnded) continue;
    for (const StopStep& step : taken) {
      if (runContained(step) == StopResult::Ended) continue;
      if (!isLibraryTeardown(stage)) warnThreadLeft(stage);
      // A failed libcurl step thus also rules out the OpenSSL stage, though other steps in its own
      // stage still run.
      everythingEnded = false;
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    progress_ = Progress::Finished;
  }
  finished_.notify_all();
}

bool registerStopStep(ExitStage stage, StopStep step) {
  ExitSequence& sequence = processSequence();
  std::call_once(gExitHandlerOnce, [] { std::atexit(runAtExit); });
  return sequence.registerStopStep(stage, std::move(step));
}

void runExitSequence() { processSequence().run(); }

bool exitHasBegun() { return processSequence().hasBegun(); }

}  // namespace vqexit
