#include "ads/KeltraneAdEntry.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneAdTrackerInfo.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweaveFacade {
namespace {

using Type = KeltraneTrackingEventType;

// The words that name a beacon kind, in the order they are tried: "start" before the quartile
// words, so a name such as "restart" is a start beacon.
constexpr std::pair<std::string_view, Type> kEventWords[] = {
    {"impression", Type::impression},       {"start", Type::start},
    {"firstquartile", Type::firstQuartile}, {"midpoint", Type::midpoint},
    {"thirdquartile", Type::thirdQuartile}, {"complete", Type::complete},
};

constexpr double kFirstQuartileFactor = 0.25;
constexpr double kMidPointFactor = 0.5;
constexpr double kThirdQuartileFactor = 0.75;

// With k ids on the timeline (k at most the bound) an answer fills the other bound - k places
// from its first bound distinct ids, as k of them at most are known; one more shows whether an
// ad was left out for want of room.
constexpr std::size_t kUsableIdentities = kMaxAdTimelineEntries + 1;

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<Type> kindOf(const TrackingInfo& info) {
  return classifyTrackingEventName(lowerCased(info.event.value_or(std::string())));
}

// end + tolerance >= windowEnd, also where the sum would pass the largest value.
bool reachesWindowEnd(int64_t end, int64_t windowEnd) {
  if (end > std::numeric_limits<int64_t>::max() - kImpressionExtensionToleranceMs) return true;
  return end + kImpressionExtensionToleranceMs >= windowEnd;
}

// start + duration × factor truncated toward zero; false when the sum leaves the range. The
// product of any 64-bit duration and a factor below 1 fits, so only the sum can overflow.
bool quartileMark(int64_t start, int64_t duration, double factor, int64_t& mark) {
  const auto offset = static_cast<int64_t>(static_cast<double>(duration) * factor);
  return !__builtin_add_overflow(start, offset, &mark);
}

class KeltraneAdSieve : public AdMetadataSieve {
 public:
  std::optional<std::string> usableIdentity(const Ad& ad) const override {
    // Only the answer's last ad can be stretched, and the sieve keeps that one anyway.
    if (!adTimesOf(ad, false, -1)) return std::nullopt;
    return adIdOf(ad);
  }

  std::size_t usableIdentities() const override { return kUsableIdentities; }

  void sieveTracking(std::vector<TrackingInfo>& kept, TrackingInfo entry) const override {
    const std::optional<Type> kind = kindOf(entry);
    if (!kind) return;  // names no beacon: never used
    const auto first = std::find_if(kept.begin(), kept.end(), [&](const TrackingInfo& info) {
      return kindOf(info) == kind;
    });
    if (first == kept.end()) {
      kept.push_back(std::move(entry));
      return;
    }
    if (*kind != Type::impression) return;  // only the first of a kind is fired
    // After the first impression entry only the longest one can change the extension.
    const std::size_t firstIndex = static_cast<std::size_t>(first - kept.begin());
    int64_t longest = first->duration.value_or(-1);
    std::optional<std::size_t> longestIndex;
    for (std::size_t i = firstIndex + 1; i < kept.size(); ++i) {
      if (kindOf(kept[i]) == Type::impression) {
        longest = std::max(longest, kept[i].duration.value_or(-1));
        longestIndex = i;
      }
    }
    if (entry.duration.value_or(-1) <= longest) return;
    if (longestIndex) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(*longestIndex));
    kept.push_back(std::move(entry));
  }

  bool usableUrl(const std::string& url) const override {
    return VQPathweavePlatform::isRequestableUrl(url);
  }
};

}  // namespace

std::optional<KeltraneTrackingEventType> classifyTrackingEventName(std::string_view name) {
  for (const auto& [word, type] : kEventWords) {
    if (name.find(word) != std::string_view::npos) return type;
  }
  return std::nullopt;
}

std::string adIdOf(const Ad& ad) { return ad.id.value_or(kAdIdWhenAbsent); }

std::optional<KeltraneAdTimes> adTimesOf(const Ad& ad, bool lastOfAnswer, int64_t windowEnd) {
  KeltraneAdTimes times;
  times.start = ad.startTime.value_or(-1);
  times.duration = ad.duration.value_or(-1);
  if (times.start >= 0 &&
      __builtin_add_overflow(times.start, times.duration, &times.end)) {
    return std::nullopt;
  }
  // Only an ad with a start time is stretched: one without must not come to span position 0.
  if (times.start >= 0 && lastOfAnswer && ad.trackingEvents) {
    for (const TrackingInfo& info : *ad.trackingEvents) {
      const int64_t trackingDuration = info.duration.value_or(-1);
      if (times.duration < trackingDuration && kindOf(info) == Type::impression &&
          reachesWindowEnd(times.end, windowEnd)) {
        if (__builtin_add_overflow(times.start, trackingDuration, &times.end)) {
          return std::nullopt;
        }
        times.duration = trackingDuration;
      }
    }
  }
  if (!quartileMark(times.start, times.duration, kFirstQuartileFactor, times.firstQuartile) ||
      !quartileMark(times.start, times.duration, kMidPointFactor, times.midPoint) ||
      !quartileMark(times.start, times.duration, kThirdQuartileFactor, times.thirdQuartile)) {
    return std::nullopt;
  }
  return times;
}

std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad,
                                                        const KeltraneAdTimes& times) {
  KeltraneTrackingEventList events;
  if (ad.trackingEvents) {
    for (const TrackingInfo& info : *ad.trackingEvents) {
      const std::optional<Type> type = kindOf(info);
      if (!type) continue;
      std::shared_ptr<KeltraneTrackingEvent> event = KeltraneAdInternals::makeTrackingEvent();
      event->eventType = *type;
      event->urlArray = info.signalingUrls.value_or(std::vector<std::string>());
      events.push_back(std::move(event));
    }
  }
  return KeltraneAdInternals::makeAdInfo(
      adIdOf(ad), kAdServer, kAdClient, times.duration, times.start, times.end,
      times.firstQuartile, times.midPoint, times.thirdQuartile,
      std::make_shared<KeltraneAdTrackerInfo>(),
      times.start == 0 ? kPreRollPosition : kMidRollPosition, std::move(events), 0);
}

std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad, bool lastOfAnswer,
                                                        int64_t windowEnd) {
  const std::optional<KeltraneAdTimes> times = adTimesOf(ad, lastOfAnswer, windowEnd);
  return times ? makeTimelineEntry(ad, *times) : nullptr;
}

const AdMetadataSieve& keltraneAdSieve() {
  static const KeltraneAdSieve sieve;
  return sieve;
}

}  // namespace VQPathweaveFacade
