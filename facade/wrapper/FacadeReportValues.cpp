/*
 * Converts plain values into the forms the facade reports, by four functions that do not call one
 * another. The HDR text is driven by a table of bits and names, while the ad event handling starts
 * from a result that means "do nothing" and lets a switch add to it. The caller carries out the
 * returned handling; nothing is reported from here.
 */
#include "wrapper/FacadeReportValues.h"

#include "device/DeviceFacts.h"

namespace VQPathweaveFacade {
namespace {

using VQPathweavePlatform::VQAdState;

// A fragment without a known duration is reported with this one.
constexpr int64_t kUnknownFragmentDuration = -1;

struct HDRModeName {
  int64_t bit;
  const char* name;
};

// The order of the entries is the order of the names in the text, so moving a row changes what is
// reported.
constexpr HDRModeName kHDRModeNames[] = {
    {HDRMode::kHLG, "HLG"},
    {HDRMode::kHDR10, "HDR10"},
    {HDRMode::kDolbyVision, "DolbyVision"},
};

constexpr char kStandardDynamicRange[] = "SDR";

}  // namespace

// For 5 (1 + 4) the loop adds "HLG", skips HDR10, then adds a comma and "DolbyVision", giving
// "HLG,DolbyVision". For 8 no row matches, the text stays empty and "SDR" is returned.
std::string hdrCapabilitiesText(int64_t availableHDRModes) {
  std::string text;
  for (const HDRModeName& mode : kHDRModeNames) {
    if ((availableHDRModes & mode.bit) == 0) continue;
    if (!text.empty()) text += ',';
    text += mode.name;
  }
  return text.empty() ? std::string(kStandardDynamicRange) : text;
}

VQPathweavePlatform::VQChunkInformation chunkInformationFromValues(
    int64_t bitrate, const std::optional<int64_t>& fragmentDuration,
    const std::optional<std::string>& url) {
  VQPathweavePlatform::VQChunkInformation chunk;
  chunk.setBitrate(bitrate);
  // Only an absent duration becomes -1; a present 0 is passed on as 0.
  chunk.setDuration(fragmentDuration.value_or(kUnknownFragmentDuration));
  chunk.setResourceURL(url);
  return chunk;
}

VQPathweavePlatform::VQAdInfo adInfoForCore(const VQKeltraneSSAIAdInfo& entry) {
  VQPathweavePlatform::VQAdInfo info;
  info.setAdClient(entry.getAdClient());
  info.setAdId(entry.getAdId());
  info.setAdPosition(entry.getAdPosition());
  info.setAdDuration(entry.getAdDuration());
  info.setAdServer(entry.getAdServer());
  info.setAdType(VQPathweavePlatform::LINEAR);
  return info;
}

AdEventHandling adEventHandling(VQAdState state) {
  AdEventHandling handling;
  switch (state) {
    case VQPathweavePlatform::AD_REQUEST:
      // A request leaves the ad-playing flag unchanged, since adPlaying keeps its default.
      handling.listenerEvent = VQKeltraneSSAIAdSate::request;
      break;
    case VQPathweavePlatform::AD_PLAYING:
      // The one state that also asks for the playback time.
      handling.reportsPlaybackTime = true;
      handling.listenerEvent = VQKeltraneSSAIAdSate::adPlaying;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    case VQPathweavePlatform::AD_COMPLETE:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adCompleted;
      // The one state that clears the flag; an ad that ends without it leaves the flag as the
      // earlier events set it.
      handling.adPlaying = AdPlayingChange::Cleared;
      break;
    case VQPathweavePlatform::AD_IMPRESSION:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adImpression;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    case VQPathweavePlatform::AD_PLAY:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adStarted;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    case VQPathweavePlatform::AD_PLAYED_FIRST_QUARTILE:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adFirstQuartile;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    case VQPathweavePlatform::AD_PLAYED_SECOND_QUARTILE:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adMidpoint;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    case VQPathweavePlatform::AD_PLAYED_THIRD_QUARTILE:
      handling.listenerEvent = VQKeltraneSSAIAdSate::adThirdQuartile;
      handling.adPlaying = AdPlayingChange::Set;
      break;
    default:
      // Returns before reportsState is set, so the caller gets the untouched defaults: no report,
      // no listener event and no flag change.
      return handling;
  }
  handling.reportsState = true;
  return handling;
}

}  // namespace VQPathweaveFacade
