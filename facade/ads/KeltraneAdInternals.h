// The ad module's own side of the ad information types: what the ad tracker and the facade need
// and the application does not get. Not part of the public headers.
//
// - makeTrackingEvent: a beacon with the defaults (type unknown, no URLs) for the tracker to
//   fill in.
// - makeAdInfo: a timeline entry from its thirteen values in field order (see
//   VQKeltraneSSAIAdInfo for the null handling).
// - copyAdInfo: the copy the facade hands to the application, made with the same thirteen
//   values; it shares the entry's flag object and beacon objects.
// - the fields without a public getter, and the setter of the elapsed playback time;
// - inline reads of the start and end times, for the tracker's tick, which walks every entry
//   of the timeline at every reported position.
// Threads: as the types themselves; no locks.
// Failure: the makers throw only on memory exhaustion; the reads cannot fail (an entry never
// holds a null flag object).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ads/KeltraneAdTrackerInfo.h"
#include "ads/KeltraneTrackingEvent.h"
#include "ads/VQKeltraneSSAIAdInfo.h"

namespace VQPathweaveFacade {

class KeltraneAdInternals {
 public:
  static std::shared_ptr<KeltraneTrackingEvent> makeTrackingEvent();

  static std::shared_ptr<VQKeltraneSSAIAdInfo> makeAdInfo(
      std::string adId, std::string adServer, std::string adClient, int64_t adDuration,
      int64_t startTime, int64_t endTime, int64_t firstQuartile, int64_t midPoint,
      int64_t thirdQuartile, std::shared_ptr<KeltraneAdTrackerInfo> adTrackerInfo,
      std::string adPosition, KeltraneTrackingEventList adTrackingEvents,
      int64_t adCurrentPlaybackTime);

  static std::shared_ptr<VQKeltraneSSAIAdInfo> copyAdInfo(const VQKeltraneSSAIAdInfo& adInfo);

  static int64_t startTime(const VQKeltraneSSAIAdInfo& adInfo) { return adInfo.startTime; }
  static int64_t endTime(const VQKeltraneSSAIAdInfo& adInfo) { return adInfo.endTime; }
  static int64_t firstQuartile(const VQKeltraneSSAIAdInfo& adInfo) {
    return adInfo.firstQuartile;
  }
  static int64_t midPoint(const VQKeltraneSSAIAdInfo& adInfo) { return adInfo.midPoint; }
  static int64_t thirdQuartile(const VQKeltraneSSAIAdInfo& adInfo) {
    return adInfo.thirdQuartile;
  }
  static const std::shared_ptr<KeltraneAdTrackerInfo>& adTrackerInfo(
      const VQKeltraneSSAIAdInfo& adInfo) {
    return adInfo.adTrackerInfo;
  }
  static const KeltraneTrackingEventList& adTrackingEvents(const VQKeltraneSSAIAdInfo& adInfo) {
    return adInfo.adTrackingEvents;
  }
  static void setAdCurrentPlaybackTime(VQKeltraneSSAIAdInfo& adInfo, int64_t elapsedMs) {
    adInfo.adCurrentPlaybackTime = elapsedMs;
  }
};

}  // namespace VQPathweaveFacade
