// One tracking beacon of an inserted ad: the kind of beacon and the URLs it fires.
//
// KeltraneTrackingEventType names the six beacon kinds the ad tracker fires, plus `unknown`;
// each case has a text, and the text is its identity: construction from a text accepts only
// the seven texts, compared exactly, two values are equal when their texts are, they hash by
// their text, and JSON carries them as their text.
// KeltraneTrackingEvent objects are shared (std::shared_ptr) between a timeline entry and the
// copies of it handed to the application. Only the ad module creates them
// (KeltraneAdInternals::makeTrackingEvent, with the defaults), then the tracker sets both
// fields.
// Threads: no shared state and no locks; the tracker writes an event while it builds the entry,
// and afterwards it is only read, on the thread that reports the playhead.
// Failure: nothing here throws except on memory exhaustion; a text or JSON value that is not
// one of the seven texts gives no value.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VQExport.h"

namespace VQPathweaveFacade {

enum class KeltraneTrackingEventType : int {
  impression = 0,
  start = 1,
  firstQuartile = 2,
  midpoint = 3,
  thirdQuartile = 4,
  complete = 5,
  unknown = 6
};

// The case's text ("impression" ... "unknown").
VQ_EXPORT std::string_view rawValue(KeltraneTrackingEventType type);

// The case whose text is exactly `text` (case matters); none for any other text.
VQ_EXPORT std::optional<KeltraneTrackingEventType> keltraneTrackingEventTypeFromRawValue(
    std::string_view text);

// JSON form: the case's text as a JSON string.
VQ_EXPORT Json::Value toJson(KeltraneTrackingEventType type);
// The case of a JSON string holding one of the seven texts; none for anything else.
VQ_EXPORT std::optional<KeltraneTrackingEventType> keltraneTrackingEventTypeFromJson(
    const Json::Value& value);

class VQ_EXPORT KeltraneTrackingEvent {
 public:
  KeltraneTrackingEventType eventType = KeltraneTrackingEventType::unknown;
  std::vector<std::string> urlArray;  // the beacon URLs, in document order

 private:
  friend class KeltraneAdInternals;
  KeltraneTrackingEvent() = default;
};

using KeltraneTrackingEventList = std::vector<std::shared_ptr<KeltraneTrackingEvent>>;

}  // namespace VQPathweaveFacade

// Values hash by their text, as they compare.
namespace std {
template <>
struct hash<VQPathweaveFacade::KeltraneTrackingEventType> {
  size_t operator()(VQPathweaveFacade::KeltraneTrackingEventType type) const noexcept {
    return hash<string_view>{}(VQPathweaveFacade::rawValue(type));
  }
};
}  // namespace std
