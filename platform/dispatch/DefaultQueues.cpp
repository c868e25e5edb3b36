#include "dispatch/DefaultQueues.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "VQExitSequence.h"
#include "dispatch/GlobalQueue.h"
#include "dispatch/SerialQueue.h"

namespace VQPathweavePlatform {
namespace {

struct DefaultQueues {
  GlobalQueue global{kDefaultGlobalQueueThreads, "vq-global"};
  SerialQueue completion{"vq-completion"};
};

DefaultQueues* gQueues = nullptr;

vqexit::StopResult stopAtExit() {
  // One bound for both, so exit waits at most kExitDrainBound in all. The global queue goes
  // first: its retries may still hand work to the completion queue while they finish.
  const auto deadline = std::chrono::steady_clock::now() + kExitDrainBound;
  const bool globalEnded = gQueues->global.stopWithin(kExitDrainBound);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const bool completionEnded =
      gQueues->completion.stopWithin(std::max(left, std::chrono::milliseconds(0)));
  return globalEnded && completionEnded ? vqexit::StopResult::Ended
                                        : vqexit::StopResult::ThreadLeftRunning;
}

DefaultQueues& queues() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: threads left running at exit may still hold the queues.
    gQueues = new DefaultQueues();
    // Made after exit has passed their turn: stopped at once, so they refuse every task.
    if (!vqexit::registerStopStep(vqexit::ExitStage::DefaultQueues, stopAtExit)) stopAtExit();
  });
  return *gQueues;
}

}  // namespace

std::shared_ptr<Executor> defaultGlobalQueue() { return queues().global.executor(); }

std::shared_ptr<Executor> defaultCompletionQueue() { return queues().completion.executor(); }

}  // namespace VQPathweavePlatform
