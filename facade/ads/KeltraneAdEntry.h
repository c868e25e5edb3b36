// One ad of a metadata answer turned into a timeline entry, by the tracker's rules:
// - id: the ad's id, "NA" when absent; server "Orvessa", client "Keltrane";
// - start: the ad's startTime or -1; duration: its duration or -1; end = start + duration when
//   start is 0 or more, else -1; position "PRE" when start is 0, else "MID";
// - tracking entries in document order: the lower-cased event name classified by the first of
//   "impression", "start", "firstquartile", "midpoint", "thirdquartile", "complete" it contains
//   (none: dropped), with the entry's signalingUrls (none: an empty list);
// - impression extension: for the last ad of the last ad break of the answer, an impression
//   entry whose duration exceeds the ad's, while end + kImpressionExtensionToleranceMs reaches
//   the window's end, sets end = start + that duration and takes it as the ad's duration
//   (later impression entries compare against the updated duration). Only an ad with a start
//   time (0 or more) is extended: one without must not come to span position 0;
// - quartile marks: start + the duration times 0.25, 0.5 and 0.75, computed in double precision
//   and truncated toward zero;
// - all flags false, elapsed time 0.
// An ad whose start + duration, extension or quartile marks would leave the signed 64-bit
// range gives no entry.
// keltraneAdSieve: what of a metadata answer the tracker can use (ads/AdMetadataSieve.h), by
// these rules and the timeline's bound: an ad's identity is its id ("NA" when absent) when it
// gives an entry; the first kMaxAdTimelineEntries + 1 identities suffice (the ids on the
// timeline already are among them at most, the rest fill it, and one more shows that the
// answer had more than room); of the
// tracking entries, the first of each kind (only it is ever fired) and, after the first
// impression entry, the one of the longest duration (the extension stretches the ad to the
// longest impression duration, whatever the others); only URLs a beacon may request.
// Threads: pure functions; any thread (the tracker calls them on its completion queue).
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataSieve.h"
#include "ads/KeltraneTrackingEvent.h"
#include "ads/VQKeltraneSSAIAdInfo.h"

namespace VQPathweaveFacade {

constexpr const char* kAdServer = "Orvessa";
constexpr const char* kAdClient = "Keltrane";
constexpr const char* kAdIdWhenAbsent = "NA";
constexpr const char* kPreRollPosition = "PRE";
constexpr const char* kMidRollPosition = "MID";
// The service ends a live window a millisecond or two after the last ad it could see; an ad
// ending that close to the window's end was cut off by it.
constexpr int64_t kImpressionExtensionToleranceMs = 2;

// The kind of beacon a tracking entry's event name names; none when it names none.
std::optional<KeltraneTrackingEventType> classifyTrackingEventName(std::string_view name);

// The times of an ad's entry.
struct KeltraneAdTimes {
  int64_t start = -1;
  int64_t duration = -1;
  int64_t end = -1;
  int64_t firstQuartile = 0;
  int64_t midPoint = 0;
  int64_t thirdQuartile = 0;
};

// The times of ad's entry, or none when they would leave the signed 64-bit range (then the ad
// gives no entry). lastOfAnswer: ad is the last ad of the last ad break; windowEnd: the
// window's end after this answer (-1 when unset).
std::optional<KeltraneAdTimes> adTimesOf(const Ad& ad, bool lastOfAnswer, int64_t windowEnd);

// The entry for ad with the times adTimesOf gave for it.
std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad,
                                                        const KeltraneAdTimes& times);
// The same in one step: null when the times would leave the range.
std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad, bool lastOfAnswer,
                                                        int64_t windowEnd);

// The id an ad's entry takes.
std::string adIdOf(const Ad& ad);

const AdMetadataSieve& keltraneAdSieve();

}  // namespace VQPathweaveFacade
