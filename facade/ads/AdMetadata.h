// The ad-insertion service's metadata document as the ad tracker reads it: the ad breaks with
// their ads, start times, durations and tracking beacons, and, for live streams, the window
// of the stream the answer covers. Times are ms on the time line of the reported playhead
// positions.
//
// Plain values; lists keep document order. Every member is optional: each type's decoding
// constructor `init` reads what it can and leaves the rest absent.
// - A member is read only under its exact key (case matters); other keys are ignored.
// - A member of another JSON type, null, or a nested value that fails is absent.
// - An integer member is read only from a number written as plain digits within the signed
//   64-bit range, exactly; a fraction or an exponent (even 1.0 or 1e3) or a value beyond the
//   range leaves it absent. Numbers are never turned into texts.
// - A list fails as a whole when one element fails (a non-object in a list of objects, null,
//   a non-string in signalingUrls); an object element never fails by itself.
// - `init` gives no value only when the JSON value is not an object.
// Each type's `Keys` enumeration names its JSON keys in table order; rawValue gives the key.
// Threads: plain values and pure functions; any thread may call them.
// Failure: init never throws apart from memory exhaustion. Decoding a whole response body is
// decodeAdMetadata (ads/AdMetadataDecoder.h).
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VQPathweaveFacade {

struct TrackingInfo {
  enum class Keys { event, startTime, duration, signalingUrls };

  std::optional<std::string> event;  // kind of beacon ("impression", "start", ...)
  std::optional<int64_t> startTime;
  std::optional<int64_t> duration;
  std::optional<std::vector<std::string>> signalingUrls;  // the beacon URLs

  static std::optional<TrackingInfo> init(const Json::Value& from);
};

struct Ad {
  enum class Keys { id, startTime, startDateTime, duration, trackingEvents, clickTracking };

  std::optional<std::string> id;
  std::optional<int64_t> startTime;
  std::optional<int64_t> startDateTime;
  std::optional<int64_t> duration;
  std::optional<std::vector<TrackingInfo>> trackingEvents;
  std::optional<std::string> clickTracking;

  static std::optional<Ad> init(const Json::Value& from);
};

struct AdBreak {
  enum class Keys { id, startTime, duration, ads };

  std::optional<std::string> id;
  std::optional<int64_t> startTime;
  std::optional<int64_t> duration;
  std::optional<std::vector<Ad>> ads;

  static std::optional<AdBreak> init(const Json::Value& from);
};

struct DataRange {
  enum class Keys { start, end };

  std::optional<int64_t> start;  // window start, inclusive
  std::optional<int64_t> end;    // window end, exclusive

  static std::optional<DataRange> init(const Json::Value& from);
};

struct AdMetadata {
  enum class Keys { adBreaks, dataRange };

  std::optional<std::vector<AdBreak>> adBreaks;
  std::optional<DataRange> dataRange;

  static std::optional<AdMetadata> init(const Json::Value& from);
};

std::string_view rawValue(TrackingInfo::Keys key);
std::string_view rawValue(Ad::Keys key);
std::string_view rawValue(AdBreak::Keys key);
std::string_view rawValue(DataRange::Keys key);
std::string_view rawValue(AdMetadata::Keys key);

}  // namespace VQPathweaveFacade
