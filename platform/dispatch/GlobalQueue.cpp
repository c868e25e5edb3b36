/*
 * Passes the thread count on, with 0 for an unbounded waiting list.
 */
#include "dispatch/GlobalQueue.h"

namespace VQPathweavePlatform {

GlobalQueue::GlobalQueue(int threads, const std::string& name)
    : QueueOwner(TaskQueue::Shape{name, threads, 0}) {}

}  // namespace VQPathweavePlatform
