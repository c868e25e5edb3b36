/*
 * Builds one ad's entry and answers its public getters. The constructor takes strings, pointers
 * and the list by value, moves them into the fields and then removes the nulls, so code such as
 * the timeline's pruning can read the flags without a check. Times and marks are stored as given,
 * with no check of their order or range.
 */
#include "ads/VQKeltraneSSAIAdInfo.h"

#include <algorithm>
#include <utility>

namespace VQPathweaveFacade {

VQKeltraneSSAIAdInfo::VQKeltraneSSAIAdInfo(
    std::string adId, std::string adServer, std::string adClient, int64_t adDuration,
    int64_t startTime, int64_t endTime, int64_t firstQuartile, int64_t midPoint,
    int64_t thirdQuartile, std::shared_ptr<KeltraneAdTrackerInfo> adTrackerInfo,
    std::string adPosition, KeltraneTrackingEventList adTrackingEvents,
    int64_t adCurrentPlaybackTime)
    : adId(std::move(adId)),
      adServer(std::move(adServer)),
      adClient(std::move(adClient)),
      adDuration(adDuration),
      startTime(startTime),
      endTime(endTime),
      firstQuartile(firstQuartile),
      midPoint(midPoint),
      thirdQuartile(thirdQuartile),
      adTrackerInfo(std::move(adTrackerInfo)),
      adPosition(std::move(adPosition)),
      adTrackingEvents(std::move(adTrackingEvents)),
      adCurrentPlaybackTime(adCurrentPlaybackTime) {
  // The this-> is essential: the parameter has the same name and was moved from above, so the bare
  // name would test an emptied pointer and leave the field unchecked.
  if (!this->adTrackerInfo) this->adTrackerInfo = std::make_shared<KeltraneAdTrackerInfo>();
  KeltraneTrackingEventList& events = this->adTrackingEvents;
  // Removal keeps the order of the remaining events, which matters because trackingUrls uses the
  // first of a type: a, null, b becomes a, b.
  events.erase(std::remove(events.begin(), events.end(), nullptr), events.end());
}

std::string VQKeltraneSSAIAdInfo::getAdId() const { return adId; }
std::string VQKeltraneSSAIAdInfo::getAdServer() const { return adServer; }
std::string VQKeltraneSSAIAdInfo::getAdClient() const { return adClient; }
int64_t VQKeltraneSSAIAdInfo::getAdDuration() const { return adDuration; }
int64_t VQKeltraneSSAIAdInfo::getAdStartTime() const { return startTime; }
int64_t VQKeltraneSSAIAdInfo::getAdEndTime() const { return endTime; }
std::string VQKeltraneSSAIAdInfo::getAdPosition() const { return adPosition; }
int64_t VQKeltraneSSAIAdInfo::getAdCurrentPlybackTime() const { return adCurrentPlaybackTime; }

}  // namespace VQPathweaveFacade
