/*
 * Keeps process-wide tallies of dropped and retried records in function-local static atomics,
 * ready at first use. The counters are independent and use relaxed order, so a total read while
 * other threads are counting is not a snapshot of one moment.
 */
#include "EPRecordDrops.h"

#include <atomic>
#include <string>

#include "VQLogger.h"

namespace {

const char* const kLogTag = "RecordDrops";

// Indexed by the rule's numeric value, so the order must follow EPDropRule; a rule added without a
// name would leave a null entry.
const char* const kRuleNames[EPRecordDrops::kRuleCount] = {
    "never registered", "held overflow",   "customer drop word", "not serialised",
    "permission off",   "after shutdown",  "queue full",         "no destination",
    "given up",         "discarded",       "secondary queue full", "secondary discarded"};

std::atomic<std::int64_t>& counter(EPDropRule rule) {
  static std::atomic<std::int64_t> counters[EPRecordDrops::kRuleCount];
  return counters[static_cast<int>(rule)];
}

std::atomic<std::int64_t>& retryCounter() {
  static std::atomic<std::int64_t> retried{0};
  return retried;
}

}  // namespace

namespace EPRecordDrops {

void note(EPDropRule rule, std::int64_t count) {
  if (count <= 0) return;
  counter(rule).fetch_add(count, std::memory_order_relaxed);
  // Checked after counting and before the text is built, so counts stay complete at every log
  // level.
  if (VQLogger::logLevel.load() < VQLogger::kDebugLevel) return;
  VQLogger::d(kLogTag, "dropped " + std::to_string(count) + " record(s): " + ruleName(rule));
}

std::int64_t count(EPDropRule rule) { return counter(rule).load(std::memory_order_relaxed); }

std::int64_t total() {
  std::int64_t sum = 0;
  // Adds values 0 to 9 (Discarded); 10 and 11 are the secondary copies.
  for (int rule = 0; rule <= static_cast<int>(kLastRecordRule); ++rule) {
    sum += count(static_cast<EPDropRule>(rule));
  }
  return sum;
}

void noteRetry(std::int64_t count) {
  if (count <= 0) return;
  retryCounter().fetch_add(count, std::memory_order_relaxed);
  if (VQLogger::logLevel.load() < VQLogger::kDebugLevel) return;
  VQLogger::d(kLogTag, "retried " + std::to_string(count) + " record(s): no answer, posted again");
}

std::int64_t retries() { return retryCounter().load(std::memory_order_relaxed); }

const char* ruleName(EPDropRule rule) { return kRuleNames[static_cast<int>(rule)]; }

void resetCounts() {
  for (int rule = 0; rule < kRuleCount; ++rule) {
    counter(static_cast<EPDropRule>(rule)).store(0, std::memory_order_relaxed);
  }
  retryCounter().store(0, std::memory_order_relaxed);
}

}  // namespace EPRecordDrops
