// GenericVQWrapper: the buffering flags and the reports made from plain values.
#include "device/DeviceFacts.h"
#include "wrapper/FacadeReportValues.h"
#include "wrapper/FacadeTexts.h"
#include "wrapper/GenericVQWrapper.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::VQPathweave;

void GenericVQWrapper::reportBufferingStarted() {
  // Read once, so that the flag chosen and the report sent agree even if an ad event changes
  // isAdStreaming_ in between.
  const bool duringAd = isAdStreaming_;
  std::atomic<bool>& open = duringAd ? isAdBuffering_ : isContentBuffering_;
  if (open) return;
  if (VQPathweave* core = coreInstance()) {
    if (duringAd) {
      core->reportAdBufferingStarted();
    } else {
      core->reportBufferingStarted();
    }
  }
  // Set without a core instance too, so starts and completions still pair up. Example: a content
  // start, then an ad begins and a second start arrives, leaving both flags open; the first
  // completion closes the content one, the second the ad one.
  open = true;
}

void GenericVQWrapper::reportBufferingCompleted() {
  if (isContentBuffering_) {
    if (VQPathweave* core = coreInstance()) core->reportBufferingCompleted();
    isContentBuffering_ = false;
    return;
  }
  if (!isAdBuffering_) return;
  // An ad buffering whose ad has ended meanwhile is closed without a report.
  if (isAdStreaming_) {
    if (VQPathweave* core = coreInstance()) core->reportAdBufferingCompleted();
  }
  // Cleared whether or not a report went out; left set, it would swallow the next ad's buffering
  // start.
  isAdBuffering_ = false;
}

void GenericVQWrapper::reportDeviceCapabilities() {
  const std::string text = hdrCapabilitiesText(currentDeviceFacts()->availableHDRModes());
  if (VQPathweave* core = coreInstance()) core->reportDeviceCapabilities(text);
}

void GenericVQWrapper::reportFallbackEvent(const std::string& fallbackManifestURL,
                                           const std::string& description) {
  VQPathweave* core = coreInstance();
  if (!core) return;
  // Compares the text exactly, so "na" or an empty string is still reported as a URL.
  if (fallbackManifestURL != kNoFallbackURL) {
    core->reportMetricValue(VQPathweavePlatform::MANIFEST_URL, fallbackManifestURL);
  }
  core->reportEventAndDescription(kFallbackAttemptEvent, description);
}

void GenericVQWrapper::reportChunkRequest(int64_t bitrate,
                                          const std::optional<int64_t>& fragmentDuration,
                                          const std::optional<std::string>& url) {
  // Returns before the core is asked for: 0 and -1 stop here, 1 goes through.
  if (bitrate <= 0) return;
  if (VQPathweave* core = coreInstance()) {
    core->reportChunkRequest(chunkInformationFromValues(bitrate, fragmentDuration, url));
  }
}

}  // namespace VQPathweaveFacade
