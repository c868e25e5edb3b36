// reportPlaybackPosition: one tick of the playhead over the timeline.
#include <string>
#include <utility>

#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneBeacons.h"
#include "ads/KeltraneFlowStep.h"
#include "ads/KeltraneTimeline.h"
#include "ads/VQKeltraneSSAIAdManager.h"

namespace VQPathweaveFacade {
namespace {

using VQPathweavePlatform::AsyncHttpClient;
using VQPathweavePlatform::VQAdState;
using Type = KeltraneTrackingEventType;

constexpr const char* kRefetchStartItem = "&start=";

// position - mark >= step, also where the difference leaves the signed 64-bit range.
bool isStepAhead(int64_t position, int64_t mark, int64_t step) {
  int64_t gap = 0;
  if (__builtin_sub_overflow(position, mark, &gap)) return position > mark;
  return gap >= step;
}

}  // namespace

void VQKeltraneSSAIAdManager::reportPlaybackPosition(int64_t playheadPosition) {
  const int64_t position = playheadPosition;
  Timeline timeline;
  std::string refetchURL;
  bool refetch = false;
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    const bool windowKnown = _adMetadataStartTime != -1 && _adMetadataEndTime != -1;
    const bool outside = position < _adMetadataStartTime || position >= _adMetadataEndTime;
    if (_isLive && windowKnown && outside && !_adMetadataFetched && !refetchPaused_) {
      refetch = true;
      generation = generation_;
      refetchURL = _adMetadataURL;
      if (position < _adMetadataStartTime || _isCatchup) {
        refetchURL += kRefetchStartItem;
        refetchURL += std::to_string(position);
      }
    }
    // The answer of this refetch is processed elsewhere and is not seen by this tick.
    timeline = _adTimelineArray;
  }
  if (refetch) {
    const KeltraneFlowStep step(this, generation);
    fetchAdMetadata(refetchURL);
  }

  for (const auto& entry : timeline->entries) advanceEntry(entry, position);
  pruneFinishedAds();
}

void VQKeltraneSSAIAdManager::advanceEntry(const std::shared_ptr<VQKeltraneSSAIAdInfo>& entry,
                                           int64_t position) {
  VQKeltraneSSAIAdInfo& ad = *entry;
  const int64_t start = KeltraneAdInternals::startTime(ad);
  const int64_t end = KeltraneAdInternals::endTime(ad);
  const bool inside = start <= position && position < end;
  // Strictly past the end: an ad whose end equals the position is left for a later tick.
  const bool past = end < position;
  // Most entries at most ticks: an ad ahead, or one closed already. Their flags stay untouched.
  if (!inside && !past) return;
  KeltraneAdTrackerInfo& flags = *KeltraneAdInternals::adTrackerInfo(ad);
  if (past && flags.isAdCompleteSent) return;
  const KeltraneTrackingEventList& beacons = KeltraneAdInternals::adTrackingEvents(ad);
  AsyncHttpClient& beaconClient = *services_.beaconClient;

  if (inside) {
    if (!flags.isAdImpressionSent) {
      flags.isAdImpressionSent = true;
      flags.isAdCompleteSent = false;
      trackingUrls(Type::impression, beacons, beaconClient);
      report(VQAdState::AD_IMPRESSION, entry);
      adOneSecondInterval.store(start, std::memory_order_relaxed);
    }
    // Inside the ad, position - start lies in [0, end - start): no overflow.
    if (!flags.isAdStartSent) {
      flags.isAdStartSent = true;
      trackingUrls(Type::start, beacons, beaconClient);
      report(VQAdState::AD_PLAY, entry);
      KeltraneAdInternals::setAdCurrentPlaybackTime(ad, position - start);
      report(VQAdState::AD_PLAYING, entry);
    }
    const int64_t firstQuartile = KeltraneAdInternals::firstQuartile(ad);
    const int64_t midPoint = KeltraneAdInternals::midPoint(ad);
    const int64_t thirdQuartile = KeltraneAdInternals::thirdQuartile(ad);
    if (firstQuartile <= position && position < midPoint) {
      if (!flags.isFirstQuartileSent) {
        flags.isFirstQuartileSent = true;
        trackingUrls(Type::firstQuartile, beacons, beaconClient);
        report(VQAdState::AD_PLAYED_FIRST_QUARTILE, entry);
      }
    } else if (midPoint <= position && position < thirdQuartile) {
      if (!flags.isMidPointSent) {
        flags.isMidPointSent = true;
        trackingUrls(Type::midpoint, beacons, beaconClient);
        report(VQAdState::AD_PLAYED_SECOND_QUARTILE, entry);
      }
    }
    if (thirdQuartile <= position && !flags.isThirdQuartileSent) {
      flags.isThirdQuartileSent = true;
      trackingUrls(Type::thirdQuartile, beacons, beaconClient);
      report(VQAdState::AD_PLAYED_THIRD_QUARTILE, entry);
    }
    // One step per tick whatever the gap, so a jump inside the ad catches up tick by tick.
    const int64_t mark = adOneSecondInterval.load(std::memory_order_relaxed);
    if (isStepAhead(position, mark, kAdProgressStepMs)) {
      adOneSecondInterval.store(mark + kAdProgressStepMs, std::memory_order_relaxed);
      KeltraneAdInternals::setAdCurrentPlaybackTime(ad, position - start);
      report(VQAdState::AD_PLAYING, entry);
    }
  }

  if (past && !flags.isAdCompleteSent) {
    flags.isAdCompleteSent = true;
    if (flags.isAdTracked()) {
      flags.setAdComplete();
      trackingUrls(Type::complete, beacons, beaconClient);
      report(VQAdState::AD_COMPLETE, entry);
    }
  }
}

void VQKeltraneSSAIAdManager::report(VQAdState state,
                                     const std::shared_ptr<VQKeltraneSSAIAdInfo>& entry) const {
  std::shared_ptr<VQKeltraneSSAIDelegate> receiver = delegate();
  if (receiver) receiver->notifyKeltraneSSAIAdEvent(state, entry);
}

void VQKeltraneSSAIAdManager::pruneFinishedAds() {
  Timeline timeline;
  int64_t windowStart = -1;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    timeline = _adTimelineArray;
    windowStart = _adMetadataStartTime;
  }
  // The pruned timeline is made outside the lock; an answer that added to the timeline
  // meanwhile made a new one, which is pruned in turn.
  Timeline replaced;
  for (;;) {
    Timeline kept = withoutFinished(*timeline, windowStart);
    if (!kept) return;
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    if (_adTimelineArray == timeline && _adMetadataStartTime == windowStart) {
      replaced = std::exchange(_adTimelineArray, std::move(kept));
      break;
    }
    timeline = _adTimelineArray;
    windowStart = _adMetadataStartTime;
  }
  // The old timeline, and with it any entry no tick still holds, goes here, outside the lock.
}

}  // namespace VQPathweaveFacade
