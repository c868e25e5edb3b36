#include "dispatch/DefaultQueues.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "dispatch/GlobalQueue.h"
#include "dispatch/SerialQueue.h"

namespace VQPathweavePlatform {
namespace {

struct DefaultQueues {
  GlobalQueue global{kDefaultGlobalQueueThreads, "vq-global"};
  SerialQueue completion{"vq-completion"};
};

DefaultQueues* gQueues = nullptr;

void stopAtExit() {
  // One bound for both, so exit waits at most kExitDrainBound in all. The global queue goes
  // first: its retries may still hand work to the completion queue while they finish.
  const auto deadline = std::chrono::steady_clock::now() + kExitDrainBound;
  gQueues->global.stopWithin(kExitDrainBound);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  gQueues->completion.stopWithin(std::max(left, std::chrono::milliseconds(0)));
}

DefaultQueues& queues() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed: threads left running at exit may still hold the queues.
    gQueues = new DefaultQueues();
    std::atexit(stopAtExit);
  });
  return *gQueues;
}

}  // namespace

std::shared_ptr<Executor> defaultGlobalQueue() { return queues().global.executor(); }

std::shared_ptr<Executor> defaultCompletionQueue() { return queues().completion.executor(); }

}  // namespace VQPathweavePlatform
