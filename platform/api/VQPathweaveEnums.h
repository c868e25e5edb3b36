// Enumerations of the platform layer's application-facing class.
//
// Values are platform integers (signed 64-bit) with the platform layer's own numbering: the
// player state counts from 1 (the core counts from 0); every other enumeration has the core's
// values. The class's getC... mappers turn them into the flat API's 32-bit values.
#pragma once

#include <cstdint>

namespace VQPathweavePlatform {

enum VQPlayerState : int64_t { PLAYING = 1, PAUSED = 2, STOPPED = 3 };

enum VQAdState : int64_t {
  AD_REQUEST = 1,
  AD_PLAYING = 2,
  AD_PAUSED = 3,
  AD_SKIPPED = 4,
  AD_COMPLETE = 5,
  AD_ERROR = 6,
  AD_BLOCK = 7,
  AD_IMPRESSION = 8,
  AD_PLAY = 9,
  AD_CLICK = 10,
  AD_RESUMED = 11,
  AD_PLAYED_FIRST_QUARTILE = 12,
  AD_PLAYED_SECOND_QUARTILE = 13,
  AD_PLAYED_THIRD_QUARTILE = 14,
  AD_ENDED = 15
};

enum VQConnectionInfo : int64_t {
  CELLULAR = 0,
  CELLULAR_2G = 1,
  CELLULAR_3G = 2,
  CELLULAR_4G = 3,
  CELLULAR_LTE = 4,
  CELLULAR_5G = 5,
  NOT_REACHABLE = 6,
  WIFI = 7,
  WIRED_NETWORK = 8
};

enum VQKDXMode : int64_t { KDX_MODE_DISABLED = 0 };

enum VQOverridableMetric : int64_t {
  LATENCY = 0,
  UNSUPPORTED_METRIC = 1,
  MANIFEST_URL = 2,
  DRM_PROTECTION = 3
};

enum VQStringDimension : int64_t { CDN = 0 };

enum VQAdType : int64_t { LINEAR = 1, NON_LINEAR = 2 };

enum VQPathweaveInitializationStatus : int64_t {
  STATUS_NONE = 0,
  REGISTERED = 1,
  REGISTRATION_FAILED = 2,
  OLDER_SESSION = 3
};

}  // namespace VQPathweavePlatform
