/*
 * Sets up the queue with at least one waiting slot, because the engine takes a limit of 0 as
 * unbounded.
 */
#include "dispatch/BoundedWorkPool.h"

#include <algorithm>
#include <utility>

namespace VQPathweavePlatform {

BoundedWorkPool::BoundedWorkPool(int threads, std::size_t maxWaiting, const std::string& name)
    : QueueOwner(TaskQueue::Shape{name, threads, std::max<std::size_t>(1, maxWaiting)}) {}

bool BoundedWorkPool::submit(Task task, DiscardHook discarded) {
  return queue_->submit(std::move(task), std::move(discarded));
}

}  // namespace VQPathweavePlatform
