// The process-wide queues for callers that have no queue of their own: a global queue (a small
// concurrent pool, for delayed retries) and a completion queue (serial, where the answers of
// asynchronous HTTP requests are handled).
//
// Lifetime: each is made on first use and never destroyed, so a handle or a thread that
// outlives main() never touches freed memory. At process exit, in the exit's order
// (VQExitSequence.h, stage DefaultQueues: after the network monitor and the ad clients, before
// the core's drain), both are stopped: waiting and delayed tasks are dropped and running tasks
// get at most kExitDrainBound to return; a task still running then is left to the ending
// process, so exit never hangs on it (and libcurl and OpenSSL are then left as they are).
//
// Threads: any; the first calls from several threads at once get the same queue.
// Failure: never null. After exit has begun the handles refuse every task.
#pragma once

#include <chrono>
#include <memory>

#include "VQExport.h"
#include "dispatch/Executor.h"

namespace VQPathweavePlatform {

// Long enough for a completion or a retry to finish its step, short enough that a process never
// seems to hang when it ends.
constexpr std::chrono::milliseconds kExitDrainBound{2000};

VQ_EXPORT std::shared_ptr<Executor> defaultGlobalQueue();
VQ_EXPORT std::shared_ptr<Executor> defaultCompletionQueue();

}  // namespace VQPathweavePlatform
