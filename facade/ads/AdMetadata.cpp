/*
 * Maps the metadata types' key enumerators to their JSON names and decodes each type from a
 * jsoncpp value. Each init wraps its value in a JsonTreeSource and hands it to the matching
 * AdMetadataReading function, so the decoding rules live there and not here.
 */
#include "ads/AdMetadata.h"

#include "ads/AdMetadataReading.h"
#include "ads/JsonTreeSource.h"

namespace VQPathweaveFacade {

std::string_view rawValue(TrackingInfo::Keys key) {
  switch (key) {
    case TrackingInfo::Keys::event: return "event";
    case TrackingInfo::Keys::startTime: return "startTime";
    case TrackingInfo::Keys::duration: return "duration";
    case TrackingInfo::Keys::signalingUrls: return "signalingUrls";
  }
  // Reached only by a value cast from outside the enumeration: the switch covers every enumerator
  // and has no default, so a compiler can warn when a new key lacks a case.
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

// The decoding constructors read a jsoncpp value by the same rules as a response body.
std::optional<TrackingInfo> TrackingInfo::init(const Json::Value& from) {
  JsonTreeSource source(from);
  return AdMetadataReading::readTrackingInfo(source, nullptr);
}

std::optional<Ad> Ad::init(const Json::Value& from) {
  JsonTreeSource source(from);
  return AdMetadataReading::readAd(source, nullptr);
}

std::optional<AdBreak> AdBreak::init(const Json::Value& from) {
  JsonTreeSource source(from);
  // readAdBreak returns a result object; only its adBreak member, empty when `from` is not an
  // object, is handed on.
  return AdMetadataReading::readAdBreak(source, nullptr, nullptr).adBreak;
}

std::optional<DataRange> DataRange::init(const Json::Value& from) {
  JsonTreeSource source(from);
  return AdMetadataReading::readDataRange(source);
}

std::optional<AdMetadata> AdMetadata::init(const Json::Value& from) {
  JsonTreeSource source(from);
  // No sieve is passed, so the lists keep every element, as with decodeAdMetadata called without
  // one.
  return AdMetadataReading::readAdMetadata(source, nullptr);
}

}  // namespace VQPathweaveFacade
