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
// Threads: pure functions; any thread (the tracker calls them on its completion queue).
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ads/AdMetadata.h"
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

// The entry for ad, or null when its times would leave the signed 64-bit range.
// lastOfAnswer: ad is the last ad of the last ad break; windowEnd: the window's end after this
// answer (-1 when unset).
std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad, bool lastOfAnswer,
                                                        int64_t windowEnd);

}  // namespace VQPathweaveFacade
