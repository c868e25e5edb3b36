#include "ads/AdMetadata.h"

#include <limits>
#include <utility>

namespace VQPathweaveFacade {
namespace {

// The member stored under `key`, or null when there is none.
template <typename KeyType>
const Json::Value* member(const Json::Value& object, KeyType key) {
  const std::string_view text = rawValue(key);
  return object.find(text.data(), text.data() + text.size());
}

std::optional<std::string> textOf(const Json::Value& value) {
  if (!value.isString()) return std::nullopt;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return std::nullopt;
  return std::string(begin, end);
}

// jsoncpp keeps a number written as plain digits as a signed or unsigned 64-bit integer when
// it fits, and as a double otherwise (fraction, exponent, or beyond 64 bits). Only the first
// two are read, so no value passes through a double: a double that happens to be whole may
// stand for a text with a fraction, or for a value beyond the range.
std::optional<int64_t> integerOf(const Json::Value& value) {
  if (value.type() == Json::intValue) return value.asInt64();
  if (value.type() == Json::uintValue &&
      value.asUInt64() <= static_cast<Json::UInt64>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(value.asUInt64());
  }
  return std::nullopt;
}

// A list decodes as a whole: one element that fails makes the whole list absent.
template <typename Element, typename Decode>
std::optional<std::vector<Element>> listOf(const Json::Value& value, Decode decode) {
  if (!value.isArray()) return std::nullopt;
  std::vector<Element> list;
  list.reserve(value.size());
  for (const Json::Value& element : value) {
    std::optional<Element> decoded = decode(element);
    if (!decoded) return std::nullopt;
    list.push_back(std::move(*decoded));
  }
  return list;
}

template <typename KeyType>
std::optional<std::string> readText(const Json::Value& object, KeyType key) {
  const Json::Value* found = member(object, key);
  return found ? textOf(*found) : std::nullopt;
}

template <typename KeyType>
std::optional<int64_t> readInteger(const Json::Value& object, KeyType key) {
  const Json::Value* found = member(object, key);
  return found ? integerOf(*found) : std::nullopt;
}

template <typename Element, typename KeyType>
std::optional<std::vector<Element>> readObjectList(const Json::Value& object, KeyType key) {
  const Json::Value* found = member(object, key);
  if (!found) return std::nullopt;
  return listOf<Element>(*found, [](const Json::Value& element) {
    return Element::init(element);
  });
}

template <typename KeyType>
std::optional<std::vector<std::string>> readTextList(const Json::Value& object, KeyType key) {
  const Json::Value* found = member(object, key);
  if (!found) return std::nullopt;
  return listOf<std::string>(*found, textOf);
}

}  // namespace

std::string_view rawValue(TrackingInfo::Keys key) {
  switch (key) {
    case TrackingInfo::Keys::event: return "event";
    case TrackingInfo::Keys::startTime: return "startTime";
    case TrackingInfo::Keys::duration: return "duration";
    case TrackingInfo::Keys::signalingUrls: return "signalingUrls";
  }
  return "";
}

std::string_view rawValue(Ad::Keys key) {
  switch (key) {
    case Ad::Keys::id: return "id";
    case Ad::Keys::startTime: return "startTime";
    case Ad::Keys::startDateTime: return "startDateTime";
    case Ad::Keys::duration: return "duration";
    case Ad::Keys::trackingEvents: return "trackingEvents";
    case Ad::Keys::clickTracking: return "clickTracking";
  }
  return "";
}

std::string_view rawValue(AdBreak::Keys key) {
  switch (key) {
    case AdBreak::Keys::id: return "id";
    case AdBreak::Keys::startTime: return "startTime";
    case AdBreak::Keys::duration: return "duration";
    case AdBreak::Keys::ads: return "ads";
  }
  return "";
}

std::string_view rawValue(DataRange::Keys key) {
  switch (key) {
    case DataRange::Keys::start: return "start";
    case DataRange::Keys::end: return "end";
  }
  return "";
}

std::string_view rawValue(AdMetadata::Keys key) {
  switch (key) {
    case AdMetadata::Keys::adBreaks: return "adBreaks";
    case AdMetadata::Keys::dataRange: return "dataRange";
  }
  return "";
}

std::optional<TrackingInfo> TrackingInfo::init(const Json::Value& from) {
  if (!from.isObject()) return std::nullopt;
  TrackingInfo info;
  info.event = readText(from, Keys::event);
  info.startTime = readInteger(from, Keys::startTime);
  info.duration = readInteger(from, Keys::duration);
  info.signalingUrls = readTextList(from, Keys::signalingUrls);
  return info;
}

std::optional<Ad> Ad::init(const Json::Value& from) {
  if (!from.isObject()) return std::nullopt;
  Ad ad;
  ad.id = readText(from, Keys::id);
  ad.startTime = readInteger(from, Keys::startTime);
  ad.startDateTime = readInteger(from, Keys::startDateTime);
  ad.duration = readInteger(from, Keys::duration);
  ad.trackingEvents = readObjectList<TrackingInfo>(from, Keys::trackingEvents);
  ad.clickTracking = readText(from, Keys::clickTracking);
  return ad;
}

std::optional<AdBreak> AdBreak::init(const Json::Value& from) {
  if (!from.isObject()) return std::nullopt;
  AdBreak adBreak;
  adBreak.id = readText(from, Keys::id);
  adBreak.startTime = readInteger(from, Keys::startTime);
  adBreak.duration = readInteger(from, Keys::duration);
  adBreak.ads = readObjectList<Ad>(from, Keys::ads);
  return adBreak;
}

std::optional<DataRange> DataRange::init(const Json::Value& from) {
  if (!from.isObject()) return std::nullopt;
  DataRange range;
  range.start = readInteger(from, Keys::start);
  range.end = readInteger(from, Keys::end);
  return range;
}

std::optional<AdMetadata> AdMetadata::init(const Json::Value& from) {
  if (!from.isObject()) return std::nullopt;
  AdMetadata metadata;
  metadata.adBreaks = readObjectList<AdBreak>(from, Keys::adBreaks);
  const Json::Value* range = member(from, Keys::dataRange);
  if (range) metadata.dataRange = DataRange::init(*range);
  return metadata;
}

}  // namespace VQPathweaveFacade
