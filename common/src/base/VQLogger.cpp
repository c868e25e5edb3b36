/*
 * Puts a time, level letter and tag in front of each message and hands the finished line to vqlog,
 * which also holds the level that e, w, i, s and d consult before they build anything.
 */
#include "VQLogger.h"

#include <cstdio>

#include "VQClock.h"
#include "VQLogOutput.h"

static_assert(VQLogger::kErrorLevel == vqlog::kErrorLevel &&
                  VQLogger::kWarningLevel == vqlog::kWarningLevel &&
                  VQLogger::kInfoLevel == vqlog::kInfoLevel &&
                  VQLogger::kTraceLevel == vqlog::kTraceLevel &&
                  VQLogger::kDebugLevel == vqlog::kDebugLevel,
              "the tagged logger's levels are the logging seam's");

// This is a reference to the seam's own atomic, not a copy, so a store through either name changes
// both.
std::atomic<int>& VQLogger::logLevel = vqlog::level;

// The line is joined into one string first, so it reaches writeLine in a single call; the level is
// not checked here.
void VQLogger::log(const std::string& level, const std::string& tag, const std::string& message) {
  vqlog::writeLine("[" + std::to_string(VQClock::nowMs()) + "/" + level + "/" + tag + "]" +
                   message + "\n");
}

namespace {
bool levelAllows(int required) { return vqlog::allows(required); }
}  // namespace

void VQLogger::e(const std::string& tag, const std::string& message) {
  if (levelAllows(kErrorLevel)) log("E", tag, message);
}
void VQLogger::w(const std::string& tag, const std::string& message) {
  if (levelAllows(kWarningLevel)) log("W", tag, message);
}
void VQLogger::i(const std::string& tag, const std::string& message) {
  if (levelAllows(kInfoLevel)) log("I", tag, message);
}
void VQLogger::s(const std::string& tag, const std::string& message) {
  if (levelAllows(kTraceLevel)) log("S", tag, message);
}
void VQLogger::d(const std::string& tag, const std::string& message) {
  if (levelAllows(kDebugLevel)) log("D", tag, message);
}
