/*
 * Fixes the worker count at one, which keeps tasks from overlapping.
 */
#include "dispatch/SerialQueue.h"

namespace VQPathweavePlatform {

SerialQueue::SerialQueue(const std::string& name) : QueueOwner(TaskQueue::Shape{name, 1, 0}) {}

}  // namespace VQPathweavePlatform
