// Session API: the playback and descriptive reports, each forwarded one to one to the probe.
#include <iostream>

#include "ExperienceProbe.h"
#include "MetricRecords.h"
#include "ObserverNotification.h"
#include "VQInstrumentation.h"
#include "VQPathweave.h"
#include "VQThreadLock.h"

namespace VQPathweaveSDK {

namespace {

// Asks for the instance anew on every report instead of keeping a pointer, so no copy held here
// can outlive the probe it came from. The callers use the result without a null check, so
// getInstance() has to return a live probe.
ExperienceProbe* probe() { return ExperienceProbe::getInstance(); }

// Builds the trace text for reports with a single value: the name "reportFrameLoss" with "3" gives
// " reportFrameLoss = [3] ". The brackets keep an empty value visible as "[]". Reports with
// several values put their text together themselves.
std::string valueTrace(const char* name, const std::string& value) {
  return std::string(" ") + name + " = [" + value + "] ";
}

}  // namespace

// The pattern for the simple reports below: open the instrumentation scope, trace if tracing is
// on, then hand the value to the probe. The value is not range-checked, so a zero or negative rate
// is forwarded as it came. There is no try block either, so an exception from the probe reaches
// the caller.
void VQPathweave::reportDownloadRate(int rate) {
  // Must stay a named local: it then lives until the method returns and spans both the trace and
  // the probe call. An unnamed temporary would be destroyed at the end of this statement.
  VQInstrumentation scope("reportDownloadRate");
  // The test stands outside the call because the argument would otherwise be built first, costing
  // several string allocations per report even with tracing off.
  if (tracing()) traceS(valueTrace("reportDownloadRate", std::to_string(rate)));
  probe()->reportDownloadRate(rate);
}

void VQPathweave::reportFrameLoss(int frames) {
  VQInstrumentation scope("reportFrameLoss");
  if (tracing()) traceS(valueTrace("reportFrameLoss", std::to_string(frames)));
  probe()->reportFrameLoss(frames);
}

void VQPathweave::reportWifiDataRate(int rate) {
  VQInstrumentation scope("reportWifiDataRate");
  if (tracing()) traceS(valueTrace("reportWifiDataRate", std::to_string(rate)));
  probe()->reportWifiDataRate(rate);
}

void VQPathweave::reportNetworkType(const VQConnectionInfo& type) {
  VQInstrumentation scope("reportNetworkType");
  // The cast gives std::to_string a number to print, so the trace shows the numeric value and not
  // a name. The probe still receives the typed value.
  if (tracing()) traceS(valueTrace("reportNetworkType", std::to_string(static_cast<int>(type))));
  probe()->reportNetworkType(type);
}

void VQPathweave::reportPlayerState(VQPlayerState state) {
  VQInstrumentation scope("reportPlayerState");
  if (tracing()) traceS(valueTrace("reportPlayerState", std::to_string(static_cast<int>(state))));
  probe()->reportPlayerState(state);
}

void VQPathweave::reportAdState(VQAdState state) {
  VQInstrumentation scope("reportAdState");
  // Tracing and forwarding both sit inside the try, so a std::exception from either is written out
  // and the caller sees a normal return. Anything thrown that does not derive from std::exception
  // still passes through.
  try {
    if (tracing()) traceS(valueTrace("reportAdState", std::to_string(static_cast<int>(state))));
    probe()->reportAdState(state);
  } catch (const std::exception& error) {
    writeException(error);
  }
}

void VQPathweave::reportWifiSignalStrenthPercentage(double percent) {
  VQInstrumentation scope("reportWifiSignalStrenthPercentage");
  // std::to_string prints a double with six decimals, so 72.5 is traced as "72.500000". The probe
  // gets the unrounded double.
  if (tracing()) traceS(valueTrace("reportWifiSignalStrenthPercentage", std::to_string(percent)));
  probe()->reportWifiSignalStrengthPercentage(percent);
}

void VQPathweave::reportPlaybackPosition(int positionMs) {
  VQInstrumentation scope("reportPlaybackPosition");
  if (tracing()) traceS(valueTrace("reportPlaybackPosition", std::to_string(positionMs)));
  // Widening to 64 bits loses nothing, but the int parameter already limits the position: with a
  // 32-bit int, 2147483647 ms is a little under 25 days.
  probe()->reportPlaybackPos(static_cast<int64_t>(positionMs));
}

void VQPathweave::reportAdPlaybackTime(int positionMs) {
  VQInstrumentation scope("reportAdPlaybackTime");
  if (tracing()) traceS(valueTrace("reportAdPlaybackTime", std::to_string(positionMs)));
  probe()->reportAdPlaybackTime(static_cast<long>(positionMs));
}

// No buffering state is kept here. A completion without a start, or two starts in a row, is passed
// on unchanged, and the same holds for the ad buffering pair below.
void VQPathweave::reportBufferingStarted() {
  VQInstrumentation scope("reportBufferingStarted");
  if (tracing()) traceS(" reportBufferingStarted ");
  probe()->reportBufferingStarted();
}

void VQPathweave::reportBufferingCompleted() {
  VQInstrumentation scope("reportBufferingCompleted");
  if (tracing()) traceS(" reportBufferingCompleted ");
  probe()->reportBufferingCompleted();
}

void VQPathweave::reportAdBufferingStarted() {
  VQInstrumentation scope("reportAdBufferingStarted");
  if (tracing()) traceS(" reportAdBufferingStarted ");
  probe()->reportAdBufferingStarted();
}

void VQPathweave::reportAdBufferingCompleted() {
  VQInstrumentation scope("reportAdBufferingCompleted");
  if (tracing()) traceS(" reportAdBufferingCompleted ");
  probe()->reportAdBufferingCompleted();
}

void VQPathweave::reportUserInitiatedPlayback() {
  VQInstrumentation scope("reportUserInitiatedPlayback");
  if (tracing()) traceS(" reportUserInitiatedPlayback ");
  probe()->reportUserInitiatedPlayback();
}

void VQPathweave::reportPlaybackRateChange() {
  VQInstrumentation scope("reportPlaybackRateChange");
  if (tracing()) traceS(" reportPlaybackRateChange ");
  probe()->reportPlaybackRateChange();
}

void VQPathweave::reportPlayerSeekStarted() {
  VQInstrumentation scope("reportPlayerSeekStarted");
  if (tracing()) traceS(" reportPlayerSeekStarted ");
  probe()->reportPlayerSeekStarted();
}

// The trace records only that the call was made; the text itself goes to the probe alone.
void VQPathweave::reportVolumeChange(const std::string& text) {
  VQInstrumentation scope("reportVolumeChange");
  if (tracing()) traceS(" reportVolumeChange ");
  probe()->reportVolumeChange(text);
}

void VQPathweave::reportWifiSSID(const std::string& ssid) {
  VQInstrumentation scope("reportWifiSSID");
  if (tracing()) traceE(valueTrace("reportWifiSSID", ssid));
  probe()->reportWifiSSID(ssid);
}

void VQPathweave::reportVideoQuality(const std::string& quality) {
  VQInstrumentation scope("reportVideoQuality");
  if (tracing()) traceE(valueTrace("reportVideoQuality", quality));
  probe()->reportVideoQuality(quality);
}

void VQPathweave::reportDeviceCapabilities(const std::string& capabilities) {
  VQInstrumentation scope("reportDeviceCapabilities");
  if (tracing()) traceE(valueTrace("reportDeviceCapabilities", capabilities));
  probe()->reportDeviceCapabilities(capabilities);
}

void VQPathweave::reportSDKVersion(const std::string& version) {
  VQInstrumentation scope("reportSDKVersion");
  if (tracing()) traceE(valueTrace("reportSDKVersion", version));
  probe()->reportSDKVersion(version);
}

void VQPathweave::reportDeviceID(const std::string& id) {
  VQInstrumentation scope("reportDeviceID");
  if (tracing()) traceE(valueTrace("reportDeviceID", id));
  probe()->reportDeviceID(id);
}

void VQPathweave::reportDeviceMarketingName(const std::string& name) {
  VQInstrumentation scope("reportDeviceMarketingName");
  if (tracing()) traceE(valueTrace("reportDeviceMarketingName", name));
  probe()->reportDeviceMarketingName(name);
}

void VQPathweave::reportChunkRequest(const VQChunkInformation& /*chunk*/) {
  // Chunk requests stop here; only the timing shows that one arrived.
  VQInstrumentation scope("reportChunkRequest");
}

void VQPathweave::reportCustomMetadata(const std::string& key, const std::string& value) {
  VQInstrumentation scope("reportCustomMetadata");
  if (tracing()) traceS(" reportCustomMetadata = [" + key + ":" + value + "] ");
  probe()->reportCustomMetadata(key, value);
}

void VQPathweave::reportMetricValue(const VQOverridableMetric& metric, const std::string& value) {
  VQInstrumentation scope("reportMetricValue");
  if (tracing()) {
    traceS(" reportMetricValue = [" + std::to_string(static_cast<int>(metric)) + ":" + value +
           "] ");
  }
  // The pointer is borrowed from the caller's string and is good only while that string lives
  // unchanged. As a C string it also ends at the first NUL character, whereas
  // reportStringDimension passes the whole std::string.
  probe()->reportMetricValue(metric, value.c_str());
}

void VQPathweave::reportStringDimension(const VQStringDimension& dimension,
                                        const std::string& value) {
  VQInstrumentation scope("reportStringDimension");
  if (tracing()) {
    traceS(" reportStringDimension = [" + std::to_string(static_cast<int>(dimension)) + ":" +
           value + "] ");
  }
  probe()->reportStringDimension(dimension, value);
}

void VQPathweave::reportPresentationSize(int width, int height) {
  VQInstrumentation scope("reportPresentationSize");
  if (tracing()) {
    traceS(" reportPresentationSize = [" + std::to_string(width) + ", " + std::to_string(height) +
           "] ");
  }
  // The probe takes the size as one text, so 1920 and 1080 become "1920x1080".
  // reportPlayerResolution, in contrast, hands over its two numbers separately.
  probe()->reportCBRResolution(std::to_string(width) + "x" + std::to_string(height));
}

void VQPathweave::reportNetworkInfo(long asn, const std::string& sourceHostName,
                                    const std::string& networkType,
                                    const std::string& networkOperator) {
  VQInstrumentation scope("reportNetworkInfo");
  if (tracing()) {
    traceS(" reportNetworkInfo = [asn: " + std::to_string(asn) + ", sourceHostName: " +
           sourceHostName + ", networkType: " + networkType + ", networkOperator: " +
           networkOperator + "] ");
  }
  probe()->reportNetworkInfo(asn, sourceHostName, networkType, networkOperator);
}

void VQPathweave::reportStreamInfo(const std::string& streamFormat, const std::string& mediaType,
                                   const std::string& sourceType) {
  VQInstrumentation scope("reportStreamInfo");
  if (tracing()) {
    traceS(" reportStreamInfo = [streamFormat: " + streamFormat + ", mediaType: " + mediaType +
           ", sourceType: " + sourceType + "] ");
  }
  probe()->reportStreamInfo(streamFormat, mediaType, sourceType);
}

void VQPathweave::reportEventAndDescription(const std::string& event,
                                            const std::string& description) {
  VQInstrumentation scope("reportEventAndDescription");
  if (tracing()) {
    traceS(" reportEventAndDescription = [eventName: " + event + ", description: " + description +
           "]");
  }
  probe()->reportEventAndDescription(event, description);
}

void VQPathweave::reportPlayerResolution(int width, int height) {
  VQInstrumentation scope("reportPlayerResolution");
  if (tracing()) {
    traceS(" reportPlayerResolution = [width: " + std::to_string(width) +
           ", hieght: " + std::to_string(height) + "]");
  }
  probe()->reportPlayerResolution(width, height);
}

void VQPathweave::reportCellularInformation(const VQCellInfo& /*info*/) {
  // Cellular information is accepted and deliberately not recorded.
  VQInstrumentation scope("reportCellularInformation");
  if (tracing()) traceS(" reportCellularInformation = ");
}

void VQPathweave::reportLocation(double latitude, double longitude) {
  VQInstrumentation scope("reportLocation");
  if (tracing()) {
    traceS(" reportLocation = [latitude- " + std::to_string(latitude) +
           "longitude- " + std::to_string(longitude) + "] ");
  }
  probe()->reportLocation(latitude, longitude);
}

// Copies the caller's ad description field by field into the record type the probe accepts, and
// only reads from info although the reference is not const. A field added to both types stays at
// the record's own initial value until it is copied here too. A std::exception is written out and
// not passed to the caller.
void VQPathweave::reportAdInfo(VQAdInfo& info) {
  VQInstrumentation scope("reportAdInfo");
  try {
    VQAdvertisementInformation record;
    record.adClient = info.adClient;
    record.adId = info.adId;
    record.adCreativeId = info.adCreativeId;
    record.adDuration = static_cast<int64_t>(info.adDuration);
    record.adPositionInPod = info.adPositionInPod;
    record.adPosition = info.adPosition;
    record.adType = info.adType;
    record.adCreativeType = info.adCreativeType;
    record.adServer = info.adServer;
    record.adResolution = info.adResolution;
    record.adUrl = info.adUrl;
    record.adTitle = info.adTitle;
    record.adBitrate = info.adBitrate;
    record.adPodIndex = info.adPodIndex;
    record.adPodLength = info.adPodLength;
    record.isBumper = info.isBumper;
    record.adScheduleTime = info.adScheduleTime;
    // The record is a local, so the pointer is valid only for the duration of this call and must
    // not be kept after it.
    probe()->reportAdInfo(&record);
  } catch (const std::exception& error) {
    writeException(error);
  }
}

void VQPathweave::reportAdError(const std::string& error, int positionMs) {
  VQInstrumentation scope("reportAdError");
  if (tracing()) traceS(" reportAdError = [" + error + ", " + std::to_string(positionMs) + "] ");
  probe()->reportAdError(error, static_cast<long>(positionMs));
}

void VQPathweave::reportError(const std::string& error, int positionMs) {
  VQInstrumentation scope("reportError");
  if (tracing()) traceS(" reportError = [" + error + ", " + std::to_string(positionMs) + "] ");
  probe()->reportError(error);
}

void VQPathweave::reportPlayerSeekCompleted(int positionMs) {
  VQInstrumentation scope("reportPlayerSeekCompleted");
  if (tracing()) {
    // seekPositionText is called only for the trace, so it must not have effects the report
    // depends on: with tracing off it never runs.
    traceS(" reportPlayerSeekCompleted = [" + std::to_string(positionMs) + "] " +
           seekPositionText(positionMs));
  }
  probe()->reportPlayerSeekCompleted(static_cast<int64_t>(positionMs));
}

// Forwards the current tracks, then derives change reports by comparing them with the names
// remembered from the previous call. initializeSession resets those names to "OFF" and "NA", so a
// first call with active subtitles "English" and audio "en" reports the changes OFF to English and
// NA to en. Repeating the same call reports no change, and a first call with subtitles off reports
// no subtitle change.
void VQPathweave::reportMediaTrackInfo(int isSubtitleActive, const std::string& subtitleTrack,
                                       const std::string& audioTrack, int isVDSActive) {
  VQInstrumentation scope("reportMediaTrackInfo");
  // Comes before the lock is taken, as in initializeSession. A refused call forwards nothing and
  // leaves the remembered names untouched.
  if (refusedWhileNotifying("reportMediaTrackInfo")) return;
  // The same lock is held by initializeSession while it resets the remembered names, so a session
  // start cannot slip between the comparison and the update below. The simple reports touch no
  // such state and do not take it.
  VQLockGuard guard(lock_);
  // Inactive subtitles count as a track named "OFF" whatever name the caller passed, so switching
  // them off is reported as a change like any other.
  const std::string subtitle = isSubtitleActive == 0 ? std::string("OFF") : subtitleTrack;
  probe()->reportMediaTrackInfo(isSubtitleActive, subtitle.c_str(), audioTrack.c_str(),
                                isVDSActive);
  // An empty name means the track is unknown, not changed: active subtitles without a name report
  // nothing and keep the old name for the next comparison.
  if (!subtitle.empty() && subtitle != previousSubtitleTrack_) {
    probe()->reportSubtitleTrackChange(previousSubtitleTrack_, subtitle);
    // Stored only after the report, which still needs the old name. If the report throws, the old
    // name stays and the next call finds the change again.
    previousSubtitleTrack_ = subtitle;
  }
  // Audio is compared independently of subtitles, so one call can report both changes, one, or
  // neither. It has no inactive state; an empty name simply skips the comparison.
  if (!audioTrack.empty() && audioTrack != previousAudioTrack_) {
    probe()->reportAudioTrackChange(previousAudioTrack_, audioTrack);
    previousAudioTrack_ = audioTrack;
  }
}

}  // namespace VQPathweaveSDK
