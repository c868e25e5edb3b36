/*
 * Converts beacon types to text and back by searching one table in both directions, so the two
 * conversions cannot disagree. The JSON functions go through the text ones.
 */
#include "ads/KeltraneTrackingEvent.h"

#include <array>
#include <utility>

namespace VQPathweaveFacade {
namespace {

using EventTypeText = std::pair<KeltraneTrackingEventType, std::string_view>;

// A new enum case needs a row here and a larger array size; without its row rawValue would answer
// "unknown" for it.
constexpr std::array<EventTypeText, 7> kEventTypeTexts = {{
    {KeltraneTrackingEventType::impression, "impression"},
    {KeltraneTrackingEventType::start, "start"},
    {KeltraneTrackingEventType::firstQuartile, "firstQuartile"},
    {KeltraneTrackingEventType::midpoint, "midpoint"},
    {KeltraneTrackingEventType::thirdQuartile, "thirdQuartile"},
    {KeltraneTrackingEventType::complete, "complete"},
    {KeltraneTrackingEventType::unknown, "unknown"},
}};

}  // namespace

std::string_view rawValue(KeltraneTrackingEventType type) {
  for (const EventTypeText& entry : kEventTypeTexts) {
    if (entry.first == type) return entry.second;
  }
  // Only a value cast from outside the seven cases gets here.
  return "unknown";
}

std::optional<KeltraneTrackingEventType> keltraneTrackingEventTypeFromRawValue(
    std::string_view text) {
  for (const EventTypeText& entry : kEventTypeTexts) {
    if (entry.second == text) return entry.first;
  }
  return std::nullopt;
}

Json::Value toJson(KeltraneTrackingEventType type) {
  const std::string_view text = rawValue(type);
  // Built from a begin and end pointer, because a string_view does not promise a terminating null
  // character.
  return Json::Value(text.data(), text.data() + text.size());
}

std::optional<KeltraneTrackingEventType> keltraneTrackingEventTypeFromJson(
    const Json::Value& value) {
  if (!value.isString()) return std::nullopt;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return std::nullopt;
  // The length comes from the pointers, so an embedded null character counts: "start" followed by
  // a null and "x" is seven characters long and matches nothing.
  return keltraneTrackingEventTypeFromRawValue(std::string_view(begin, end - begin));
}

}  // namespace VQPathweaveFacade
