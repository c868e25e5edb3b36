#include "EPSecondaryLane.h"

#include <memory>

#include "EPMsgPostman.h"
#include "EPRecordDrops.h"
#include "VQLogger.h"
#include "VQResultCodes.h"

namespace {

const char* const kLogTag = "POSTMAN";

}  // namespace

EPSecondaryLane::EPSecondaryLane(int capacity) : queue_(capacity), cancel_(c_createPostCancel()) {
  ended_.Create(0);
}

void EPSecondaryLane::setProducers(const std::vector<std::string>& urls) {
  VQLockGuard guard(lock_);
  producers_ = urls;
  if (urls.empty() || threadStarted_ || stopping_.load()) return;
  if (thread_.Create(&EPSecondaryLane::threadEntry, 0, this, false) != VQResult::kOk) {
    VQLogger::e(kLogTag, "secondary producers' sending thread could not be started");
    return;
  }
  threadStarted_ = true;
}

void EPSecondaryLane::offer(const std::string& text) {
  if (stopping_.load()) return;
  {
    VQLockGuard guard(lock_);
    if (producers_.empty() || !threadStarted_) return;
  }
  if (queue_.enqueue(new std::string(text))) EPRecordDrops::note(EPDropRule::SecondaryQueueFull);
}

void EPSecondaryLane::stop() {
  stopping_.store(true);
  EPRecordDrops::note(EPDropRule::SecondaryDiscarded, queue_.clear());
  queue_.shutdown();   // wakes the thread waiting in dequeue
  c_cancelPosts(cancel_);  // ends the copy in flight, and every later one at once
}

bool EPSecondaryLane::waitUntilEnded(long long timeoutMs) {
  {
    VQLockGuard guard(lock_);
    if (!threadStarted_) return true;
  }
  if (ended_.TimedWait(timeoutMs) != VQResult::kOk) return false;
  ended_.Signal();  // a later wait returns at once as well
  return true;
}

void* EPSecondaryLane::threadEntry(void* self) {
  auto* lane = static_cast<EPSecondaryLane*>(self);
  try {
    lane->runLoop();
  } catch (...) {
    // Nothing may cross the thread's entry; the copies are best-effort anyway.
  }
  lane->ended_.Signal();
  return nullptr;
}

void EPSecondaryLane::runLoop() {
  for (;;) {
    std::unique_ptr<std::string> text(queue_.dequeue());  // null once the lane stops
    if (!text) return;
    std::vector<std::string> urls;
    {
      VQLockGuard guard(lock_);
      urls = producers_;
    }
    if (!stopping_.load()) {
      sendDataToSecondaryProducerList(*text, urls, cancel_, kPostLimitMs);
    }
    queue_.finished();
  }
}
