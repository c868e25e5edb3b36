// Counts of the records the core drops on purpose, one counter per rule.
//
// A record the probe hands to a sender either reaches the collector or is dropped by one of
// these rules; nothing else may lose it. Each drop is counted here and written as one debug
// line (tag "RecordDrops"), so a test or an operator can account for every record that did not
// arrive and name the rule that dropped it.
//
// Two rules count copies rather than records: a secondary producer's copy of a text that the
// primary producer was sent; total() leaves them out. A retry (a text posted again after an
// attempt that got no answer) is no drop: it is counted apart, so a record the collector may
// have received twice is accounted for as well.
//
// Threads: any; the counters are atomics, note() takes no lock of its own (the logger's only).
#pragma once

#include <cstdint>

enum class EPDropRule {
  NeverRegistered,   // held by a sender of a session that never registered
  HeldOverflow,      // more records held before registration than a sender keeps
  CustomerDropWord,  // an event the active customer does not take
  NotSerialised,     // the payload gate or the serializer refused the record
  PermissionOff,     // the back end's permission for the record's kind is off
  AfterShutdown,     // handed over after the postman's shutdown began
  QueueFull,         // the oldest queued text, displaced by a newer one
  NoDestination,     // no producer or customer URL to post to
  GivenUp,           // no HTTP status after every attempt
  Discarded,         // still queued when the queue was emptied (shutdown)
  // Secondary producers' copies (not counted in total()):
  SecondaryQueueFull,  // the oldest text waiting for the secondaries, displaced by a newer one
  SecondaryDiscarded,  // still waiting for the secondaries at shutdown
};

namespace EPRecordDrops {

constexpr int kRuleCount = static_cast<int>(EPDropRule::SecondaryDiscarded) + 1;
// The rules up to this one drop records; the later ones drop secondary copies.
constexpr EPDropRule kLastRecordRule = EPDropRule::Discarded;

// Counts `count` drops under `rule` and writes "dropped <count> record(s): <rule>" at debug level.
void note(EPDropRule rule, std::int64_t count = 1);
std::int64_t count(EPDropRule rule);
// Records dropped, under every rule up to kLastRecordRule.
std::int64_t total();
// Counts a text posted again after an attempt with no answer and writes
// "retried <count> record(s): no answer, posted again" at debug level.
void noteRetry(std::int64_t count = 1);
std::int64_t retries();
// The rule's name as the debug line writes it ("never registered", "queue full", ...).
const char* ruleName(EPDropRule rule);
// Every counter, retries included, back to zero (for tests).
void resetCounts();

}  // namespace EPRecordDrops
