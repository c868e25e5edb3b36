// processAdMetadata: the answer's window and its new ads onto the timeline.
#include <utility>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneTimeline.h"
#include "ads/KeltraneTrackerOutput.h"
#include "ads/VQKeltraneSSAIAdManager.h"

namespace VQPathweaveFacade {

void VQKeltraneSSAIAdManager::processAdMetadata(const AdMetadata& metadata) {
  uint64_t current = 0;
  bool windowMoved = false;
  int64_t windowEnd = -1;
  bool isLive = false;
  Timeline timeline;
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
    timeline = _adTimelineArray;
  }

  bool timelineFull = false;
  if (metadata.adBreaks && !metadata.adBreaks->empty()) {
    // Built outside the lock, so a tick never waits for a long answer. A live answer repeats
    // the ads already known; only the others are built, and none beyond the bound.
    KeltraneTimelineGrowth growth = growthOf(*timeline, *metadata.adBreaks, windowEnd);
    timelineFull = growth.timelineFull;
    // The duplicate test, the append and the ids are one swap: a tick or another answer sees
    // the timeline and its ids agree. A tick that pruned meanwhile made a new timeline; the
    // entries go onto that one.
    Timeline replaced;
    while (!growth.added.empty()) {
      bool full = growth.timelineFull;
      Timeline next = withAdded(*timeline, growth.added, full);
      std::lock_guard<std::mutex> guard(adTimeLineMutex);
      if (current != generation_) return;
      if (_adTimelineArray == timeline) {
        replaced = std::exchange(_adTimelineArray, std::move(next));
        timelineFull = full;
        break;
      }
      timeline = _adTimelineArray;
    }
    // replaced, the old timeline, goes here, outside the lock.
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
