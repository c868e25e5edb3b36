// The ad tracker's timeline as one value that never changes once made: the entries in the
// order they were added and the set of their ids, always in step. The tracker keeps the
// current one behind a pointer that it swaps under its lock; everything that builds a new one
// (an answer's new entries, the pruning of finished ads) runs before that, outside the lock,
// so a tick that takes the pointer never waits for it.
//
// - growthOf: the entries an answer adds, by the tracker's rules: ads in document order; an ad
//   whose id the timeline or an earlier ad of the answer holds is skipped, as is one that gives
//   no entry (ads/KeltraneAdEntry.h); the answer's last ad (of its last break) may be stretched.
//   Once the timeline would pass kMaxAdTimelineEntries, timelineFull is set and no further
//   entry is built.
// - withAdded: the timeline with those entries after its own; an entry whose id it already
//   holds, or one beyond the bound, is left out (timelineFull). For a timeline that changed
//   since growthOf ran.
// - withoutFinished: the timeline without the ads that are complete and end at or before the
//   window's start; null when there is none.
// Threads: pure functions over values; any thread. The entries' flags are atomic, so pruning
// may read them while the ticking thread writes them (only that thread writes them).
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/VQKeltraneSSAIAdManager.h"

namespace VQPathweaveFacade {

struct KeltraneTimelineState {
  KeltraneAdTimeline entries;
  std::set<std::string> ids;
};

struct KeltraneTimelineGrowth {
  KeltraneAdTimeline added;
  bool timelineFull = false;
};

KeltraneTimelineGrowth growthOf(const KeltraneTimelineState& timeline,
                                const std::vector<AdBreak>& adBreaks, int64_t windowEnd);

std::shared_ptr<const KeltraneTimelineState> withAdded(const KeltraneTimelineState& timeline,
                                                       const KeltraneAdTimeline& added,
                                                       bool& timelineFull);

std::shared_ptr<const KeltraneTimelineState> withoutFinished(
    const KeltraneTimelineState& timeline, int64_t windowStart);

}  // namespace VQPathweaveFacade
