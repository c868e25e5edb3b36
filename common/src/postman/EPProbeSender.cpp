/*
 * Turns playback records into payload texts and passes them to the postman. A record enters
 * through AddNewProbe and waits in `pending` until start(); on a started sender it goes straight
 * to sendOneLocked, which shifts its times, picks the payload form and ends in handOverLocked.
 * Held records take the same path through sendPendingLocked. The offset is applied at sending, not
 * at arrival, so it must be set before start() to reach the held ones.
 */
#include "EPProbeSender.h"

#include <mutex>
#include <utility>

#include "AdEventName.h"
#include "EPRecordDrops.h"
#include "JSONifyPWMetricsRecord.h"
#include "MetricRecords.h"
#include "MetricsStorage.h"
#include "VQLogger.h"
#include "VQThreadLock.h"

namespace {

const char* const kLogTag = "EPProbeSender";
const long long kUnsetTime = -1;

// Events each customer does not take; a word matches anywhere in the event id.
const char* const kPelloraDropWords[] = {"progressmark", "firstquartile", "secondquartile",
                                         "midpoint",     "complete",      "thirdquartile",
                                         "COMPLETE",     "ENDED"};
const char* const kQuaymarkDropWords[] = {"ONLOAD",    "COMPLETE",
                                          "SEEKED",    "BUFFERING",
                                          "VideoPlaybackQualityChanged",
                                          "ERROR",     "SEEKING",
                                          "BUFFERING_FINISHED"};

template <std::size_t N>
bool holdsAnyWord(const std::string& name, const char* const (&words)[N]) {
  // The search is case-sensitive and finds parts of longer words: "complete" does not match
  // "COMPLETE", so the Pellora list has both, while "BUFFERING" also matches an id holding
  // "BUFFERING_FINISHED".
  for (const char* word : words) {
    if (name.find(word) != std::string::npos) return true;
  }
  return false;
}

// The same rule the generic payload uses to decide whether it writes the ad object.
bool isAdEventRecord(const MetricBundle& record) {
  return AdEventName::isAdEventName(record.metrics.pbEventInfo.event);
}

// With an offset of 500, a time of 1000 becomes 1500; adding it to an unset -1 would give 499,
// which no longer reads as unset.
void addUnlessUnset(int64_t& time, long long offsetMs) {
  if (time != kUnsetTime) time += offsetMs;
}

bool customerRoutingEnabled() { return MetricsStorage::instance()->isCustomerRoutingEnabled(); }

std::mutex& observerMutex() {
  static std::mutex mutex;
  return mutex;
}

EPProbeSender::HandOverObserver& handOverObserver() {
  static EPProbeSender::HandOverObserver observer;
  return observer;
}

}  // namespace

// Works in place and leaves no mark on the record, so it may run only once per record: a second
// run would add the offset again.
void shiftTimestamps(MetricBundle& record, long long offsetMs) {
  addUnlessUnset(record.signature.timestamp, offsetMs);
  addUnlessUnset(record.metrics.streamId.sst, offsetMs);
  for (SegmentInfo& segment : record.metrics.segmentInfos) addUnlessUnset(segment.timestamp, offsetMs);
  for (PlaybackInfo& sample : record.metrics.playbackInfos) addUnlessUnset(sample.timestamp, offsetMs);
}

void EPProbeSender::setHandOverObserver(HandOverObserver observer) {
  std::lock_guard<std::mutex> guard(observerMutex());
  handOverObserver() = std::move(observer);
}

EPProbeSender::EPProbeSender(EPProbeSendPolicy sendPolicy)
    : policy(sendPolicy),
      postman(EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)),
      lock(new VQThreadLock()) {}

// Defined here because destroying `pending` needs the complete MetricBundle, which the header only
// forward-declares.
EPProbeSender::~EPProbeSender() = default;

void EPProbeSender::AddNewProbe(MetricBundle& record, long long id) {
  AddNewProbe(MetricBundle(record), id);  // the caller keeps its record as it was
}

void EPProbeSender::AddNewProbe(MetricBundle&& record, long long /*id*/) {
  VQLockGuard guard(*lock);
  if (!started) {
    VQLogger::d(kLogTag, "WAIT TO SEND MSG ");
    // Room is made before the new record is added: with 256 held, one more still leaves 256 and
    // counts one HeldOverflow.
    if (pending.size() >= kMaxPendingRecords) {
      pending.pop_front();
      EPRecordDrops::note(EPDropRule::HeldOverflow);
    }
    pending.push_back(std::move(record));
    return;
  }
  VQLogger::d(kLogTag, "CAN SEND MSG ");
  sendOneLocked(record, /*allowPing=*/true);
}

void EPProbeSender::start() {
  VQLockGuard guard(*lock);
  VQLogger::d(kLogTag, "READY TO SEND ");
  started = true;
  sendPendingLocked(/*overrideNetworkType=*/false);
}

void EPProbeSender::flush() {
  VQLockGuard guard(*lock);
  if (!started) {
    VQLogger::d(kLogTag, "DISCARD EXISTING METRICS (IF AVL) ");
    // The size must be noted before clear(); note() ignores 0, so an empty list counts nothing.
    EPRecordDrops::note(EPDropRule::NeverRegistered, static_cast<std::int64_t>(pending.size()));
    pending.clear();
    return;
  }
  VQLogger::d(kLogTag, "FLUSH - Q EXISTING METRICS ");
  sendPendingLocked(/*overrideNetworkType=*/true);
}

// Leaves `started`, the offset and the network type alone, so a started sender goes on sending.
void EPProbeSender::reset() {
  VQLockGuard guard(*lock);
  EPRecordDrops::note(EPDropRule::NeverRegistered, static_cast<std::int64_t>(pending.size()));
  pending.clear();
}

void EPProbeSender::stop() {
  VQLockGuard guard(*lock);
  started = false;
}

void EPProbeSender::setTimeOffset(long long offsetMs) {
  VQLockGuard guard(*lock);
  timeOffset = offsetMs;
}

void EPProbeSender::setNetworkType(const std::string& type) {
  VQLockGuard guard(*lock);
  networkType = type;
}

long long EPProbeSender::getTimeOffset() const {
  VQLockGuard guard(*lock);
  return timeOffset;
}

std::string EPProbeSender::getNetworkType() const {
  VQLockGuard guard(*lock);
  return networkType;
}

bool EPProbeSender::isStarted() const {
  VQLockGuard guard(*lock);
  return started;
}

std::size_t EPProbeSender::pendingCount() const {
  VQLockGuard guard(*lock);
  return pending.size();
}

void EPProbeSender::sendPendingLocked(bool overrideNetworkType) {
  MetricsStorage* store = MetricsStorage::instance();
  for (MetricBundle& record : pending) {
    // Values that arrived after the record was built (stream data, mode, live flag).
    store->populateDelayedInfo(record);
    // Comes after populateDelayedInfo, so this sender's network type is the one serialised, even
    // when it is still empty.
    if (overrideNetworkType) record.metrics.clientInfo.nwType = networkType;
    sendOneLocked(record, /*allowPing=*/false);
  }
  // Records that a drop rule stopped in the loop go too; none is kept for another try.
  pending.clear();
}

void EPProbeSender::sendOneLocked(MetricBundle& record, bool allowPing) {
  shiftTimestamps(record, timeOffset);
  const EPRecordKind kind = isAdEventRecord(record) ? EPRecordKind::Ad : EPRecordKind::Video;
  std::string text;

  if (!customerRoutingEnabled()) {
    // Only this branch knows the ping form: with customer routing on, a ping record without a
    // customer id goes out in the generic form.
    if (allowPing && record.metrics.streamId.dataSrc == kPingDataSource) {
      JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(record, text);
    } else {
      JSONifyPWMetricsRecord::getJsonifiedString(record, text);
    }
    handOverLocked(std::move(text), kind);
    return;
  }

  // Customer events carry "_<code>_<event>" as their id; only an id of exactly that shape
  // becomes a frame, so nothing else can reach a customer endpoint.
  const std::string& name = record.metrics.pbEventInfo.eventId;
  std::string eventName;
  switch (customerOfEventId(name, eventName)) {
    case EPCustomer::Pellora: {
      // The whole id is searched, marker included: "_plrp_midpoint" holds "midpoint", so it is
      // counted and dropped before any JSON is built.
      if (holdsAnyWord(name, kPelloraDropWords)) {
        EPRecordDrops::note(EPDropRule::CustomerDropWord);
        return;
      }
      std::string json;
      // A document that was not written must not go out as a bare frame.
      if (!JSONifyPWMetricsRecord::getJsonifiedStringPLRA(record, json)) {
        EPRecordDrops::note(EPDropRule::NotSerialised);
        return;
      }
      // The id keeps its marker and the JSON follows directly, the shape parseCustomerFrame splits
      // again.
      text = name + json;
      break;
    }
    case EPCustomer::Quaymark: {
      if (holdsAnyWord(name, kQuaymarkDropWords)) {
        EPRecordDrops::note(EPDropRule::CustomerDropWord);
        return;
      }
      std::string json;
      if (!JSONifyPWMetricsRecord::getJsonifiedStringQYMK(record, json)) {
        EPRecordDrops::note(EPDropRule::NotSerialised);
        return;
      }
      text = name + json;
      break;
    }
    // A marker with no event name after it lands here as well and is sent as a generic payload.
    case EPCustomer::None:
      JSONifyPWMetricsRecord::getJsonifiedString(record, text);
      break;
  }
  // The kind was settled from the record before routing, so a customer frame for an ad event still
  // needs the ad permission.
  handOverLocked(std::move(text), kind);
}

void EPProbeSender::handOverLocked(std::string&& text, EPRecordKind kind) {
  {
    // Held while the observer runs, so a replaced observer is no longer running once
    // setHandOverObserver returns. An observer must not call that method itself: it would lock the
    // same std::mutex twice.
    std::lock_guard<std::mutex> guard(observerMutex());
    if (handOverObserver()) handOverObserver()(*this, text, kind);
  }
  // Must follow the observer call, since the move leaves `text` unspecified.
  postman->PostMessage(std::move(text), kind);
}
