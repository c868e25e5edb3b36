// The getC... mappers: the platform layer's enumeration values onto the flat API's, and the
// core's initialisation status back up. Each range is tested on the full 64-bit value.
#include "api/VQPathweave.h"

namespace VQPathweavePlatform {

namespace {

std::optional<int32_t> within(int64_t value, int64_t first, int64_t last) {
  if (value < first || value > last) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

int32_t VQPathweave::getCAdType(int64_t adType) { return adType == LINEAR ? 1 : 2; }

std::optional<int32_t> VQPathweave::getCAdState(int64_t adState) {
  return within(adState, AD_REQUEST, AD_ENDED);
}

std::optional<int32_t> VQPathweave::getCPlayerState(int64_t state) {
  // The core counts its player states from 0.
  const std::optional<int32_t> value = within(state, PLAYING, STOPPED);
  if (!value) return std::nullopt;
  return *value - 1;
}

std::optional<int32_t> VQPathweave::getCKDXMode(int64_t mode) {
  return within(mode, KDX_MODE_DISABLED, KDX_MODE_DISABLED);
}

std::optional<int32_t> VQPathweave::getCConnectionInfo(int64_t type) {
  return within(type, CELLULAR, WIRED_NETWORK);
}

std::optional<int32_t> VQPathweave::getCOverridableMetric(int64_t metric) {
  return within(metric, LATENCY, DRM_PROTECTION);
}

std::optional<int32_t> VQPathweave::getCStringDimension(int64_t dimension) {
  return within(dimension, CDN, CDN);
}

std::optional<VQPathweaveInitializationStatus> VQPathweave::getObjCInitialisationStatus(
    int32_t status) {
  if (status < STATUS_NONE || status > OLDER_SESSION) return std::nullopt;
  return static_cast<VQPathweaveInitializationStatus>(status);
}

}  // namespace VQPathweavePlatform
