/*
 * Builds beacons and timeline entries with plain new, and routes copying through makeAdInfo, so a
 * fresh entry and a copy are put together in one place.
 */
#include "ads/KeltraneAdInternals.h"

#include <utility>

namespace VQPathweaveFacade {

std::shared_ptr<KeltraneTrackingEvent> KeltraneAdInternals::makeTrackingEvent() {
  // std::make_shared cannot reach the private constructor.
  return std::shared_ptr<KeltraneTrackingEvent>(new KeltraneTrackingEvent());
}

std::shared_ptr<VQKeltraneSSAIAdInfo> KeltraneAdInternals::makeAdInfo(
    std::string adId, std::string adServer, std::string adClient, int64_t adDuration,
    int64_t startTime, int64_t endTime, int64_t firstQuartile, int64_t midPoint,
    int64_t thirdQuartile, std::shared_ptr<KeltraneAdTrackerInfo> adTrackerInfo,
    std::string adPosition, KeltraneTrackingEventList adTrackingEvents,
    int64_t adCurrentPlaybackTime) {
  // Duration, start, end and the three marks share one type, so two swapped arguments would still
  // compile; duration comes before start.
  return std::shared_ptr<VQKeltraneSSAIAdInfo>(new VQKeltraneSSAIAdInfo(
      std::move(adId), std::move(adServer), std::move(adClient), adDuration, startTime, endTime,
      firstQuartile, midPoint, thirdQuartile, std::move(adTrackerInfo), std::move(adPosition),
      std::move(adTrackingEvents), adCurrentPlaybackTime));
}

std::shared_ptr<VQKeltraneSSAIAdInfo> KeltraneAdInternals::copyAdInfo(
    const VQKeltraneSSAIAdInfo& adInfo) {
  // The flag object is passed as the same pointer, so a flag set later through the entry also
  // shows in the copy, while the elapsed time is a number fixed at the moment of copying.
  return makeAdInfo(adInfo.adId, adInfo.adServer, adInfo.adClient, adInfo.adDuration,
                    adInfo.startTime, adInfo.endTime, adInfo.firstQuartile, adInfo.midPoint,
                    adInfo.thirdQuartile, adInfo.adTrackerInfo, adInfo.adPosition,
                    adInfo.adTrackingEvents, adInfo.adCurrentPlaybackTime);
}

}  // namespace VQPathweaveFacade
