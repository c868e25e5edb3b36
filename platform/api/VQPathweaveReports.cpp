// The instance's playback, presentation and ad reports: one flat-API call each.
#include "api/FlatConversions.h"
#include "api/VQPathweave.h"
#include "vqpathweave_c.h"

namespace VQPathweavePlatform {

// ---- presentation, renditions and chunks

void VQPathweave::setPresentationInformation(const VQPresentationInfo& presentationInfo) {
  // The converted presentation is a named local because get() hands out a pointer into it: plain
  // has to stay in scope until the flat call has returned, and the pointer must not be kept beyond
  // that.
  const PlainPresentation plain(presentationInfo);
  c_setPresentationInformation(plain.get());
}

void VQPathweave::reportRenditionInformation(const VQRenditionInfo& renditionInfo) {
  // The flat function receives the address of this local, so the structure is valid only until the
  // call returns.
  const _VQCRenditionInfo plain = plainRendition(renditionInfo);
  c_reportRenditionInformation(&plain);
}

void VQPathweave::reportChunkRequest(const VQChunkInformation& chunkInfo) {
  const _VQCChunkInfo plain = plainChunk(chunkInfo);
  c_reportChunkRequest(&plain);
}

void VQPathweave::reportABRSwitch(int64_t fromBitrate, int64_t toBitrate) {
  // Each bitrate saturates on its own, so a switch from 3000000000 to 4000000000 arrives as
  // 2147483647 to 2147483647 and no longer shows a change.
  c_reportABRSwitch(toFlatInt(fromBitrate), toFlatInt(toBitrate));
}

// ---- playback reports

void VQPathweave::reportDownloadRate(int64_t rate) { c_reportDownloadRate(toFlatInt(rate)); }

void VQPathweave::reportCustomMetadata(const OptionalText& key, const OptionalText& value) {
  // Key and value are converted independently; an absent key does not stop the call, it goes on as
  // a null text.
  c_reportCustomMetadata(textOrNull(key), textOrNull(value));
}

void VQPathweave::reportPlaybackPosition(int64_t position) {
  // The 32-bit limit is 2147483647 ms, a little under 25 days. A larger position, such as a
  // wall-clock time of 1700000000000 ms, is reported as that limit.
  c_reportPlaybackPosition(toFlatInt(position));
}

void VQPathweave::reportNetworkType(VQConnectionInfo type) {
  // The enumeration has a 64-bit underlying type, so a cast can put any integer in it. The mapper
  // tests it before narrowing: 4294967303, whose low 32 bits are 7, is refused and not taken for
  // WIFI.
  const std::optional<int32_t> mapped = getCConnectionInfo(type);
  // This return must come before the dereference below, since reading an empty optional is
  // undefined. The range text is a plain literal, so it has to be changed by hand together with
  // the mapper's bounds.
  if (!mapped) return warnDroppedReport("reportNetworkType", "network type", type, "0 to 8");
  c_reportNetworkType(*mapped);
}

void VQPathweave::reportMetricValue(VQOverridableMetric metric, const OptionalText& value) {
  // UNSUPPORTED_METRIC (1) lies inside the accepted range and is passed on like the other metrics.
  const std::optional<int32_t> mapped = getCOverridableMetric(metric);
  if (!mapped) return warnDroppedReport("reportMetricValue", "metric", metric, "0 to 3");
  c_reportMetricValue(*mapped, textOrNull(value));
}

void VQPathweave::reportStringDimension(VQStringDimension dimension, const OptionalText& value) {
  const std::optional<int32_t> mapped = getCStringDimension(dimension);
  if (!mapped) return warnDroppedReport("reportStringDimension", "dimension", dimension, "0");
  c_reportDimensionString(*mapped, textOrNull(value));
}

void VQPathweave::reportPlayerState(VQPlayerState state) {
  // Handing an unknown state on would be worse than dropping it: the flat API reads any value
  // it does not know as playing, and so would send a false start.
  const std::optional<int32_t> mapped = getCPlayerState(state);
  // The warning is given the platform's value, not the core's, which is why its range reads 1 to
  // 3.
  if (!mapped) return warnDroppedReport("reportPlayerState", "player state", state, "1 to 3");
  // The mapped value is one lower than the platform's: PLAYING (1) goes out as 0, STOPPED (3) as
  // 2.
  c_reportPlayerState(*mapped);
}

void VQPathweave::reportMediaTrackInfo(bool isSubtitleActive, const OptionalText& subtitleTrack,
                                       const OptionalText& audioTrack, bool isVDSActive) {
  // Both texts have the same type, so the compiler would not notice a swap: subtitle comes first,
  // then audio.
  c_reportMediaTrackInfo(toFlatFlag(isSubtitleActive), textOrNull(subtitleTrack),
                         textOrNull(audioTrack), toFlatFlag(isVDSActive));
}

// No state is kept here, so a repeated start, or a completion without a start, is forwarded as it
// comes.
void VQPathweave::reportBufferingStarted() { c_reportBufferingStarted(); }

void VQPathweave::reportBufferingCompleted() { c_reportBufferingCompleted(); }

void VQPathweave::reportAdBufferingStarted() { c_reportAdBufferingStarted(); }

void VQPathweave::reportAdBufferingCompleted() { c_reportAdBufferingCompleted(); }

void VQPathweave::reportViewSessionID(const OptionalText& viewSessionId) {
  c_reportViewSessionID(textOrNull(viewSessionId));
}

void VQPathweave::reportAppSessionID(const OptionalText& appSessionId) {
  c_reportAppSessionID(textOrNull(appSessionId));
}

void VQPathweave::reportPreload(bool preload) { c_reportPreload(preload); }

void VQPathweave::reportUserInitiatedPlayback() { c_reportUserInitiatedPlayback(); }

void VQPathweave::reportFrameLoss(int64_t frames) { c_reportFrameLoss(toFlatInt(frames)); }

void VQPathweave::reportError(const OptionalText& error, int64_t position) {
  c_reportError(textOrNull(error), toFlatInt(position));
}

void VQPathweave::reportPlayerSeekCompleted(int64_t position) {
  c_reportPlayerSeekCompleted(toFlatInt(position));
}

void VQPathweave::reportPresentationSize(int64_t width, int64_t height) {
  c_reportPresentationSize(toFlatInt(width), toFlatInt(height));
}

void VQPathweave::reportCellularInformation(const VQCellInfo& /*info*/) {}

void VQPathweave::reportLocation(double /*latitude*/, double /*longitude*/) {}

void VQPathweave::reportWifiSSID(const OptionalText& ssid) { c_reportWifiSSID(textOrNull(ssid)); }

void VQPathweave::reportVideoQuality(const OptionalText& videoQuality) {
  c_reportVideoQuality(textOrNull(videoQuality));
}

void VQPathweave::reportDeviceCapabilities(const OptionalText& capabilities) {
  c_reportDeviceCapabilities(textOrNull(capabilities));
}

void VQPathweave::reportSDKVersion(const OptionalText& sdkVersion) {
  c_reportSDKVersion(textOrNull(sdkVersion));
}

void VQPathweave::reportDeviceID(const OptionalText& deviceID) {
  c_reportDeviceID(textOrNull(deviceID));
}

void VQPathweave::reportDeviceMarketingName(const OptionalText& marketingName) {
  c_reportDeviceMarketingName(textOrNull(marketingName));
}

void VQPathweave::reportVolumeChange(const OptionalText& volume) {
  c_reportVolumeChange(textOrNull(volume));
}

void VQPathweave::reportPlaybackRateChange() { c_reportPlaybackRateChange(); }

void VQPathweave::reportPlayerSeekStarted() { c_reportPlayerSeekStarted(); }

void VQPathweave::reportNetworkInfo(int64_t asn, const OptionalText& sourceHostName,
                                    const OptionalText& networkType,
                                    const OptionalText& networkOperator) {
  // asn skips toFlatInt, unlike the other integers. AS numbers run up to 4294967295, and
  // saturating would turn 4200000000 into 2147483647.
  c_reportNetworkInfo(asn, textOrNull(sourceHostName), textOrNull(networkType),
                      textOrNull(networkOperator));
}

void VQPathweave::reportStreamInfo(const OptionalText& streamFormat, const OptionalText& mediaType,
                                   const OptionalText& sourceType) {
  c_reportStreamInfo(textOrNull(streamFormat), textOrNull(mediaType), textOrNull(sourceType));
}

void VQPathweave::reportEventAndDescription(const OptionalText& event,
                                            const OptionalText& description) {
  c_reportEventAndDescription(textOrNull(event), textOrNull(description));
}

void VQPathweave::reportPlayerResolution(int64_t width, int64_t height) {
  c_reportPlayerResolution(toFlatInt(width), toFlatInt(height));
}

void VQPathweave::reportWifiSignalStrenthPercentage(double percentage) {
  // The percentage is forwarded unchanged, with no range test or rounding at this level.
  c_reportWifiSignalStrenthPercentage(percentage);
}

void VQPathweave::reportWifiDataRate(int64_t rate) { c_reportWifiDataRate(toFlatInt(rate)); }

// ---- ad reports

void VQPathweave::reportAdState(VQAdState state) {
  // The ad states are contiguous, so a range test covers them. A state added after AD_ENDED would
  // be dropped until the mapper's upper bound is moved.
  const std::optional<int32_t> mapped = getCAdState(state);
  if (!mapped) return warnDroppedReport("reportAdState", "ad state", state, "1 to 15");
  c_reportAdState(*mapped);
}

void VQPathweave::reportAdInfo(const VQAdInfo& adInfo) {
  // The ad type is mapped apart from the other fields and cannot drop the report: an untouched
  // VQAdInfo has type 0, which goes out as 2, non-linear, without a warning.
  const _VQCAdInfo plain = plainAdInfo(adInfo, getCAdType(adInfo.adType()));
  c_reportAdInfo(&plain);
}

void VQPathweave::reportAdPlaybackTime(int64_t position) {
  c_reportAdPlaybackTime(toFlatInt(position));
}

void VQPathweave::reportAdError(const OptionalText& error, int64_t playbackPos) {
  c_reportAdError(textOrNull(error), toFlatInt(playbackPos));
}

void VQPathweave::enableLogTrace(bool enable) { c_enableLogTrace(toFlatFlag(enable)); }

}  // namespace VQPathweavePlatform
