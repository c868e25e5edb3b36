/*
 * Holds pointers to running GETs in one mutex-guarded list, which owns none of them. Cancelling
 * sets a GET's flag and wakes its thread, which then ends the transfer itself.
 */
#include "GetTaskRegistry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace vqtransport {
namespace {

constexpr size_t kInitialCapacity = 20;

struct Registry {
  std::mutex registryLock_;
  std::vector<RunningGet*> running_;
  Registry() { running_.reserve(kInitialCapacity); }
};

// Made on first use and never released, so GETs on threads that outlive main() stay safe.
Registry& registry() {
  static Registry* instance = new Registry();
  return *instance;
}

}  // namespace

void RunningGet::cancel() {
  // The flag goes up before the wake, so the woken thread finds it set; the other way round it
  // could check too early and wait again.
  cancelled_.store(true, std::memory_order_release);
  if (wake_) wake_();
}

namespace GetTaskRegistry {

void add(RunningGet* get) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.registryLock_);
  r.running_.push_back(get);
}

void remove(RunningGet* get) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.registryLock_);
  auto found = std::find(r.running_.begin(), r.running_.end(), get);
  if (found != r.running_.end()) r.running_.erase(found);
}

void cancelAll() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.registryLock_);
  for (RunningGet* get : r.running_) get->cancel();
  // Each GET's own remove() still follows and then finds nothing.
  r.running_.clear();
}

int runningCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.registryLock_);
  return static_cast<int>(r.running_.size());
}

}  // namespace GetTaskRegistry
}  // namespace vqtransport
