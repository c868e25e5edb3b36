// Where work runs: the one interface that the platform layer, the facade and the ad tracker use
// to run a task elsewhere, now or after a delay.
//
// Implementations: SerialQueue (one thread, tasks in order), GlobalQueue (a small fixed pool,
// tasks concurrently), ManualExecutor (a fake for tests, driven by hand on a virtual clock). A
// handle to an executor (the shared_ptr) stays safe to use after its queue has been stopped:
// it then refuses every task.
//
// Threads: async and asyncAfter may be called from any thread, also from inside a task of the
// same executor. Neither waits for the task, and neither calls it on the calling thread.
// Failure: a task that cannot be accepted (the executor has stopped) is never run; the call
// returns false and the task is destroyed on the calling thread. A task that throws does not
// end the thread that runs it.
#pragma once

#include <chrono>
#include <functional>

#include "VQExport.h"

namespace VQPathweavePlatform {

using Task = std::function<void()>;

// Nothing the library schedules waits longer than seconds; capping a delay at a year keeps the
// due-time arithmetic far from overflow.
constexpr std::chrono::hours kLongestDelay{24 * 365};

class VQ_EXPORT Executor {
 public:
  virtual ~Executor() = default;

  // Runs task as soon as a thread of the executor is free. True when accepted.
  virtual bool async(Task task) = 0;
  // Runs task once delay has passed (a negative delay counts as 0, one above kLongestDelay as
  // kLongestDelay). True when accepted.
  virtual bool asyncAfter(std::chrono::milliseconds delay, Task task) = 0;
};

}  // namespace VQPathweavePlatform
