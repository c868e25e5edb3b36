#include "ads/KeltraneAdEntry.h"

#include <limits>
#include <utility>
#include <vector>

#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneAdTrackerInfo.h"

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
constexpr std::string_view kImpressionWord = "impression";

constexpr double kFirstQuartileFactor = 0.25;
constexpr double kMidPointFactor = 0.5;
constexpr double kThirdQuartileFactor = 0.75;

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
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

}  // namespace

std::optional<KeltraneTrackingEventType> classifyTrackingEventName(std::string_view name) {
  for (const auto& [word, type] : kEventWords) {
    if (name.find(word) != std::string_view::npos) return type;
  }
  return std::nullopt;
}

std::shared_ptr<VQKeltraneSSAIAdInfo> makeTimelineEntry(const Ad& ad, bool lastOfAnswer,
                                                        int64_t windowEnd) {
  const int64_t start = ad.startTime.value_or(-1);
  int64_t duration = ad.duration.value_or(-1);
  int64_t end = -1;
  if (start >= 0 && __builtin_add_overflow(start, duration, &end)) return nullptr;

  KeltraneTrackingEventList events;
  if (ad.trackingEvents) {
    for (const TrackingInfo& info : *ad.trackingEvents) {
      const std::string name = lowerCased(info.event.value_or(std::string()));
      const int64_t trackingDuration = info.duration.value_or(-1);
      if (start >= 0 && lastOfAnswer && name.find(kImpressionWord) != std::string::npos &&
          duration < trackingDuration && reachesWindowEnd(end, windowEnd)) {
        if (__builtin_add_overflow(start, trackingDuration, &end)) return nullptr;
        duration = trackingDuration;
      }
      const std::optional<Type> type = classifyTrackingEventName(name);
      if (!type) continue;
      std::shared_ptr<KeltraneTrackingEvent> event = KeltraneAdInternals::makeTrackingEvent();
      event->eventType = *type;
      event->urlArray = info.signalingUrls.value_or(std::vector<std::string>());
      events.push_back(std::move(event));
    }
  }

  int64_t firstQuartile = 0;
  int64_t midPoint = 0;
  int64_t thirdQuartile = 0;
  if (!quartileMark(start, duration, kFirstQuartileFactor, firstQuartile) ||
      !quartileMark(start, duration, kMidPointFactor, midPoint) ||
      !quartileMark(start, duration, kThirdQuartileFactor, thirdQuartile)) {
    return nullptr;
  }
  return KeltraneAdInternals::makeAdInfo(
      ad.id.value_or(kAdIdWhenAbsent), kAdServer, kAdClient, duration, start, end, firstQuartile,
      midPoint, thirdQuartile, std::make_shared<KeltraneAdTrackerInfo>(),
      start == 0 ? kPreRollPosition : kMidRollPosition, std::move(events), 0);
}

}  // namespace VQPathweaveFacade
