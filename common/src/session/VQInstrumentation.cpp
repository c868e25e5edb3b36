#include "VQInstrumentation.h"

#include "VQClock.h"
#include "VQLogger.h"

VQInstrumentation::VQInstrumentation(const char* name)
    : name_(name), startTime_(VQClock::nowMs()), endTime_(startTime_) {}

VQInstrumentation::~VQInstrumentation() {
  try {
    endTime_ = VQClock::nowMs();
    // Skip composing the text when the logger would drop it: this runs around every API call.
    if (VQLogger::logLevel.load() >= VQLogger::kDebugLevel) {
      VQLogger::d(kLogTag, timingLine(name_, startTime_, endTime_));
    }
  } catch (...) {
    // A destructor that runs during unwinding must not throw.
  }
}

std::string VQInstrumentation::timingLine(const std::string& name, int64_t startMs, int64_t endMs) {
  const int64_t elapsed = endMs - startMs;
  return name + " => " + (elapsed < 0 ? std::string("?") : std::to_string(elapsed));
}
