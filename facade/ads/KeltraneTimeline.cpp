/*
 * Builds new timeline values from old ones and leaves its input untouched. growthOf turns an
 * answer's ads into entries, withAdded appends such entries to a copy of a timeline, and
 * withoutFinished copies a timeline without its finished ads. Each result keeps ids and entries
 * matched, since the duplicate checks look only at ids.
 */
#include "ads/KeltraneTimeline.h"

#include <unordered_set>
#include <utility>

#include "ads/KeltraneAdEntry.h"
#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneAdTiming.h"

namespace VQPathweaveFacade {
namespace {

const Ad* lastAdOf(const std::vector<AdBreak>& adBreaks) {
  if (adBreaks.empty()) return nullptr;
  const AdBreak& lastBreak = adBreaks.back();
  // An empty last break gives null even when earlier breaks hold ads, so then no ad counts as the
  // last one.
  return lastBreak.ads && !lastBreak.ads->empty() ? &lastBreak.ads->back() : nullptr;
}

// Both conditions are needed: an ad ending at 30000 stays at window start 29999, and also at 30000
// while its complete flag is false.
bool isFinished(const VQKeltraneSSAIAdInfo& entry, int64_t windowStart) {
  return windowStart >= KeltraneAdInternals::endTime(entry) &&
         KeltraneAdInternals::adTrackerInfo(entry)->isAdCompleteSent;
}

}  // namespace

KeltraneTimelineGrowth growthOf(const KeltraneTimelineState& timeline,
                                const std::vector<AdBreak>& adBreaks, int64_t windowEnd) {
  KeltraneTimelineGrowth growth;
  const Ad* lastAd = lastAdOf(adBreaks);
  const std::size_t size = timeline.entries.size();
  // The comparison keeps the unsigned subtraction from wrapping to a huge room when the timeline
  // is already at or over the bound.
  const std::size_t room = size < kMaxAdTimelineEntries ? kMaxAdTimelineEntries - size : 0;
  std::unordered_set<std::string> addedIds;
  for (const AdBreak& adBreak : adBreaks) {
    if (!adBreak.ads) continue;
    for (const Ad& ad : *adBreak.ads) {
      std::string id = adIdOf(ad);
      if (timeline.ids.count(id) > 0 || addedIds.count(id) > 0) continue;
      // The last ad is recognised by address, which works because the loops take references into
      // the same adBreaks; a copied ad would never match.
      const std::optional<KeltraneAdTimes> times = adTimesOf(ad, &ad == lastAd, windowEnd);
      if (!times) continue;
      if (growth.added.size() >= room) {
        growth.timelineFull = true;
        return growth;
      }
      growth.added.push_back(makeTimelineEntry(ad, *times));
      // The id is recorded only once an entry exists, so an ad without times does not block a
      // later one with the same id.
      addedIds.insert(std::move(id));
    }
  }
  return growth;
}

std::shared_ptr<const KeltraneTimelineState> withAdded(const KeltraneTimelineState& timeline,
                                                       const KeltraneAdTimeline& added,
                                                       bool& timelineFull) {
  auto next = std::make_shared<KeltraneTimelineState>(timeline);
  for (const auto& entry : added) {
    // Checked before the bound, so a duplicate never sets timelineFull. The flag is only ever
    // raised here; the caller must initialise it.
    if (next->ids.count(entry->getAdId()) > 0) continue;
    if (next->entries.size() >= kMaxAdTimelineEntries) {
      timelineFull = true;
      continue;
    }
    next->ids.insert(entry->getAdId());
    next->entries.push_back(entry);
  }
  return next;
}

std::shared_ptr<const KeltraneTimelineState> withoutFinished(
    const KeltraneTimelineState& timeline, int64_t windowStart) {
  std::size_t first = 0;
  const KeltraneAdTimeline& entries = timeline.entries;
  while (first < entries.size() && !isFinished(*entries[first], windowStart)) ++first;
  // Nothing is copied when no ad is finished.
  if (first == entries.size()) return nullptr;
  auto next = std::make_shared<KeltraneTimelineState>();
  next->ids = timeline.ids;
  // For A, B, C with only B finished, first is 1: A is copied here, then the loop drops B with its
  // id and keeps C.
  next->entries.assign(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(first));
  for (std::size_t i = first; i < entries.size(); ++i) {
    if (isFinished(*entries[i], windowStart)) {
      next->ids.erase(entries[i]->getAdId());
    } else {
      next->entries.push_back(entries[i]);
    }
  }
  return next;
}

}  // namespace VQPathweaveFacade
