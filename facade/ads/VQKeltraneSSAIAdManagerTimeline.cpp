// processAdMetadata: the answer's window and its new ads onto the timeline.
#include <utility>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/KeltraneAdEntry.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneTrackerOutput.h"
#include "ads/VQKeltraneSSAIAdManager.h"

namespace VQPathweaveFacade {
namespace {

// The ads of every break, in document order.
std::vector<const Ad*> adsOf(const std::vector<AdBreak>& adBreaks) {
  std::vector<const Ad*> ads;
  for (const AdBreak& adBreak : adBreaks) {
    if (!adBreak.ads) continue;
    for (const Ad& ad : *adBreak.ads) ads.push_back(&ad);
  }
  return ads;
}

const Ad* lastAdOf(const std::vector<AdBreak>& adBreaks) {
  const AdBreak& lastBreak = adBreaks.back();
  return lastBreak.ads && !lastBreak.ads->empty() ? &lastBreak.ads->back() : nullptr;
}

std::string idOf(const Ad& ad) { return ad.id.value_or(kAdIdWhenAbsent); }

}  // namespace

void VQKeltraneSSAIAdManager::processAdMetadata(const AdMetadata& metadata) {
  uint64_t current = 0;
  bool windowMoved = false;
  int64_t windowEnd = -1;
  bool isLive = false;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    current = stepGenerationLocked();
    if (current != generation_) return;
    if (metadata.dataRange) {
      const int64_t start = metadata.dataRange->start.value_or(-1);
      const int64_t end = metadata.dataRange->end.value_or(-1);
      windowMoved = start != _adMetadataStartTime || end != _adMetadataEndTime;
      _adMetadataStartTime = start;
      _adMetadataEndTime = end;
    }
    windowEnd = _adMetadataEndTime;
    isLive = _isLive;
  }

  bool timelineFull = false;
  if (metadata.adBreaks && !metadata.adBreaks->empty()) {
    const std::vector<const Ad*> ads = adsOf(*metadata.adBreaks);
    const Ad* lastAd = lastAdOf(*metadata.adBreaks);
    // A live answer repeats the ads already known; only the others are worth building.
    std::vector<bool> known(ads.size(), false);
    {
      std::lock_guard<std::mutex> guard(adTimeLineMutex);
      if (current != generation_) return;
      for (std::size_t i = 0; i < ads.size(); ++i) known[i] = XADIDList.count(idOf(*ads[i])) > 0;
    }
    // Built outside the lock, so a tick never waits for a long answer.
    KeltraneAdTimeline candidates;
    for (std::size_t i = 0; i < ads.size(); ++i) {
      if (known[i]) continue;
      auto entry = makeTimelineEntry(*ads[i], ads[i] == lastAd, windowEnd);
      if (entry) candidates.push_back(std::move(entry));
    }
    if (!candidates.empty()) {
      Timeline replaced;
      {
        // The duplicate test, the append and the id insert are one step: a tick or another
        // answer sees the timeline and the id set agree.
        std::lock_guard<std::mutex> guard(adTimeLineMutex);
        if (current != generation_) return;
        auto next = std::make_shared<KeltraneAdTimeline>(*_adTimelineArray);
        for (auto& entry : candidates) {
          std::string id = entry->getAdId();
          if (XADIDList.count(id) > 0) continue;
          if (next->size() >= kMaxAdTimelineEntries) {
            timelineFull = true;
            continue;
          }
          next->push_back(std::move(entry));
          XADIDList.insert(std::move(id));
        }
        replaced = std::exchange(_adTimelineArray, std::move(next));
      }
      // replaced, the old list, goes here, outside the lock.
    }
  }
  if (timelineFull) writeTrackerLine(kTimelineFullLine);

  // A window that did not move pauses the live refetch for a while; the pause starts in the
  // same step that clears the flag, so no tick in between refetches. Without an owner no
  // timer could end a pause, and no request could start anyway.
  const bool pause = isLive && !windowMoved && !weak_from_this().expired();
  uint64_t pauseNumber = 0;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    if (current != generation_) return;
    _adMetadataFetched = false;
    refetchPaused_ = pause;  // the first refetch after a move stays immediate
    if (pause) pauseNumber = ++refetchPause_;
  }
  if (pause) endRefetchPauseLater(current, pauseNumber);
}

}  // namespace VQPathweaveFacade
