// The order in which the library stops what it started when the process ends, written down in
// this one place.
//
// Each layer registers the step that stops what it started with that step's stage
// (registerStopStep), when it first starts it. At exit the steps run once, stage by stage in
// this order, whatever order the layers happened to start in; within a stage, in the order
// they were registered:
//
//   1. NetworkMonitor  the network-type manager's monitor stops; the manager reports no more.
//   2. AdClients       the ad metadata and beacon clients stop; their GETs are cancelled.
//   3. DefaultQueues   the process-wide global and completion queues stop.
//   4. CoreDrain       the core's statistics timer and registrar stop, and its postman delivers
//                      the view's last records (given up on a stalled collector within 3 s).
//   5. Transport       the transport refuses new requests, cancels the running ones and waits
//                      (bounded) until no thread holds libcurl state any more.
//   6. LibcurlCleanup  libcurl's global cleanup.
//   7. OpenSSLCleanup  OpenSSL's own cleanup, the very last step.
//
// Stages 6 and 7 tear down third-party libraries. They run only when every step before them
// reported that everything it stopped has ended: a thread left running past its bound might
// still be inside libcurl or OpenSSL, and their memory is then left to the ending process
// instead (with one warning line through the library's logger, naming the stage).
//
// When: the process's sequence (runExitSequence) runs at whichever comes first of the exit
// handler that the first registration installs (std::atexit) and the core session API
// object's static destructor, which calls it before anything else. The steps touch only what is
// never destroyed (and the session API object itself, alive while its destructor runs the
// sequence), so it does not matter in which order atexit handlers and function-local statics
// happened to be registered.
//
// Registration: accepted until the sequence has begun the step's stage. A later one is refused
// (false, the step is dropped): the caller stops what it just made at once itself, since exit
// has already passed its turn.
//
// Threads: registerStopStep from any thread; run() runs the steps on its calling thread (the
// exiting one). A second caller waits until the first has finished; a call from inside a step
// returns at once.
// Locking: one leaf mutex per sequence guards its steps and its progress; no step runs under it.
// Failure: nothing throws out of run(); a step that throws counts as one that left a thread
// running.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vqexit {

enum class ExitStage : int {
  NetworkMonitor,
  AdClients,
  DefaultQueues,
  CoreDrain,
  Transport,
  LibcurlCleanup,
  OpenSSLCleanup,
};
constexpr std::size_t kExitStageCount = static_cast<std::size_t>(ExitStage::OpenSSLCleanup) + 1;

// Whether everything a step stopped has ended, or a thread of it may still be running.
enum class StopResult { Ended, ThreadLeftRunning };
using StopStep = std::function<StopResult()>;

class ExitSequence {
 public:
  ExitSequence() = default;
  ExitSequence(const ExitSequence&) = delete;
  ExitSequence& operator=(const ExitSequence&) = delete;

  bool registerStopStep(ExitStage stage, StopStep step);
  void run();
  // True from the moment run() begins.
  bool hasBegun() const { return begun_.load(std::memory_order_acquire); }

 private:
  enum class Progress { NotStarted, Running, Finished };

  std::mutex lock_;
  std::condition_variable finished_;
  std::vector<StopStep> steps_[kExitStageCount];
  std::size_t nextStage_ = 0;  // stages below it have been taken by run()
  Progress progress_ = Progress::NotStarted;
  std::thread::id runner_;
  std::atomic<bool> begun_{false};
};

// The process's sequence: registering with it installs the exit handler once.
bool registerStopStep(ExitStage stage, StopStep step);
void runExitSequence();
// True once the process has begun to end (the process's sequence has begun).
bool exitHasBegun();

}  // namespace vqexit
