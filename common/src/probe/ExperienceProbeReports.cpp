// ExperienceProbe descriptive and track reports: customer registration, rendition switches
// with their compact description, track, volume, rate and CDN events, overridden metrics, the
// playback position with the customer progress marks, and the plain forwarders to the store.
// Instance operations run under the probe lock (ExperienceProbe.h); the static ones touch only
// the store, which locks itself, and the atomic registration flag.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <json/json.h>

#include "ExperienceProbe.h"
#include "JSONifyPWMetricsRecord.h"
#include "MetricsStorage.h"
#include "VQLogOutput.h"
#include "VQLogger.h"

namespace {
constexpr const char* kRenditionChange = "RENDITION_CHANGE";
// The five one-letter keys name the members of the rendition description. A member is present when
// its value changed, so a switch from 800000 to 1600000 at an unchanged resolution carries "B" as
// "800000@1600000" and no "R".
constexpr const char* kBitrateKey = "B";
constexpr const char* kResolutionKey = "R";
constexpr const char* kAudioCodecKey = "A";
constexpr const char* kVideoCodecKey = "V";
constexpr const char* kFrameRateKey = "F";
constexpr const char* kValueJoin = "@";
// Takes the place of an empty previous resolution. It contains the separator, so it passes the
// check in reportRenditionChange and splits into width 0 and height 0.
constexpr const char* kNoResolution = "0x0";
constexpr const char* kNoCodec = "NA";
constexpr char kResolutionSeparator = 'x';

constexpr const char* kLatencyAfterStart =
    "reportMetricValue for Latency in unsupported state, latency value already communicated "
    "to backend.";
constexpr const char* kUnsupportedMetric =
    "reportMetricValue - overridable metric UNSUPPORTED_METRIC is not supported";

constexpr int64_t kPercentBase = 100;

// An empty previous value is not replaced by a placeholder: "" and "fr" give "Prev: , New: fr".
std::string previousAndNew(const std::string& previous, const std::string& next) {
  return "Prev: " + previous + ", New: " + next;
}

// The integer at the start of text; 0 when there is none, clamped to the 32-bit range.
int32_t leadingInt32(const std::string& text) {
  // strtoll stops at the first character that is not part of the number, so "720p" gives 720. Text
  // beyond the long long range saturates there, and the clamp has to come before the cast, which
  // would otherwise drop the high bits.
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Width and height of a "<w>x<h>" text, split at the first "x".
void splitResolution(const std::string& text, int32_t& width, int32_t& height) {
  // For "1280x720" the separator is at 4, giving 1280 and 720. Without a separator, find returns
  // npos, the whole text is read as the width, and at + 1 wraps to 0 so the height reads the same
  // text; the caller therefore checks for the separator first.
  const std::size_t at = text.find(kResolutionSeparator);
  width = leadingInt32(text.substr(0, at));
  height = leadingInt32(text.substr(at + 1));
}

// floor(total * percent / 100) without overflowing for any positive total.
int64_t percentOf(int64_t total, int64_t percent) {
  // Splitting total into hundreds and remainder keeps the products small as long as percent is at
  // most 100. For 12345 and 25: 123 * 25 = 3075, 45 * 25 / 100 = 11, together 3086, the floor of
  // 3086.25.
  return total / kPercentBase * percent + total % kPercentBase * percent / kPercentBase;
}

// One customer progress mark: the flag in the store that says it went out, its threshold,
// its customer event and whether a statistics record precedes it.
struct ProgressMark {
  // A pointer to member lets one loop in reportPlaybackPos test and set a different store flag for
  // each row of the table.
  bool MetricsStorage::*sent;
  int64_t percent;
  const char* event;
  const char* description;
  // When true, sendStatsNow() runs before the customer event of this mark.
  bool statsFirst;
};

// Rows stand in ascending order of percent, and the loop sends them in that order. If the position
// jumps past several thresholds, the marks passed go out lowest first.
constexpr ProgressMark kProgressMarks[] = {
    {&MetricsStorage::progressMark10Sent_, 10, "progressmark", "10% content viewed", false},
    {&MetricsStorage::progressMark25Sent_, 25, "firstquartile", "25% content viewed", false},
    {&MetricsStorage::progressMark50Sent_, 50, "midpoint", "50% content viewed", false},
    {&MetricsStorage::progressMark75Sent_, 75, "thirdquartile", "75% content viewed", false},
    {&MetricsStorage::progressMark95Sent_, 95, "complete", "95% content viewed", true},
    {&MetricsStorage::progressMark99Sent_, 99, "ENDED", "Playback ended", true},
};
// Has to match the percent of the first row, since reportPlaybackPos finds the mark with the extra
// "played > 0" condition by this value.
constexpr int64_t kFirstMarkPercent = 10;

// The store lock is held just for this read. The caller can then send statistics and notify the
// customer without this lock being held across those calls.
bool markSent(MetricsStorage* store, bool MetricsStorage::*flag) {
  MetricsStorage::ScopedLock lock;
  return store->*flag;
}

void setMarkSent(MetricsStorage* store, bool MetricsStorage::*flag) {
  MetricsStorage::ScopedLock lock;
  store->*flag = true;
}
}  // namespace

// The guard is created inside the try block, so unwinding releases it before a handler runs.
// Reports can nest: reportRenditionChange already holds a guard when it calls the shift reports,
// which come through here again, so ProbeGuard must stay re-entrant on one thread.
void ExperienceProbe::runCatching(const std::function<void()>& body) {
  try {
    ProbeGuard guard(*this);
    body();
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

// ---- customer registration ----

bool ExperienceProbe::registerCustomerInformation(
    const std::string& playerName, const std::string& customerId, const std::string& component,
    const std::string& subscriberId, const std::string& domainName,
    const std::string& subscriberType, const std::string& subscriberTag, int hashSubscriberId) {
  // Both argument checks come before the first write, so a rejected call leaves the store and the
  // registration flag as they were, including a flag raised by an earlier successful call.
  if (playerName.empty() || customerId.empty()) {
    vqlog::writeLine(std::string(Registration_InvalidArgPlayerNameOrCustIdMissing) + "\n");
    return false;
  }
  if (component.empty()) {
    vqlog::writeLine(std::string(Registration_InvalidArgComponentMissing) + "\n");
    return false;
  }
  MetricsStorage::setCustomerInfo(customerId, subscriberId, subscriberType, subscriberTag,
                                  hashSubscriberId);
  MetricsStorage::instance()->setComponentType(component);
  MetricsStorage::setPlayerDomainInfo(playerName, domainName);
  // Raised last, after the store has taken the values. If one of the setters throws, the flag is
  // not raised by this call.
  isCustInfoRegistered_ = true;
  return true;
}

bool ExperienceProbe::getRegistrationStatus() { return isCustInfoRegistered_; }

// ---- rendition switch ----

std::string ExperienceProbe::doubleToString(double value) {
  // to_string writes six decimals, so 29.97 arrives as "29.970000" and leaves as "29.97". For 30.0
  // the zeros go first, leaving "30.", and then the point goes too, giving "30".
  std::string text = std::to_string(value);
  if (text.find('.') == std::string::npos) return text;  // "inf", "nan"
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Compares the two segments property by property. A property counts as changed when its new value
// is known and differs from the old one; a new value that is missing is ignored. The result tells
// whether at least one property changed, which is also the condition for the event.
bool ExperienceProbe::reportRenditionChange(SegmentInfo previous, SegmentInfo next) {
  ProbeGuard guard(*this);
  Json::Value description(Json::objectValue);
  PlaybackInfo change;
  bool changed = false;

  const int64_t prevBitrate = previous.cbrBitrate;
  const int64_t nextBitrate = next.cbrBitrate;
  // A shift needs two known bitrates. The first known bitrate, coming from the unset value -1, is
  // described as a change below but is not counted as an up-shift.
  if (prevBitrate > 0 && nextBitrate > 0) {
    if (nextBitrate < prevBitrate) reportQualityDownShift();
    if (nextBitrate > prevBitrate) reportQualityUpShift();
  }
  if (nextBitrate > 0 && nextBitrate != prevBitrate) {
    // An unset previous bitrate of -1 is written as 0, so -1 to 800000 gives "0@800000".
    const int64_t from = std::max<int64_t>(prevBitrate, 0);
    description[kBitrateKey] = std::to_string(from) + kValueJoin + std::to_string(nextBitrate);
    change.prevBitrate = from;
    change.bitrate = nextBitrate;
    changed = true;
  }

  if (!next.res.empty() && next.res != previous.res) {
    const std::string from = previous.res.empty() ? kNoResolution : previous.res;
    // The numeric sizes are filled when both texts have the separator. With a text such as "720p"
    // they keep their initial values, while the description below still carries both texts.
    if (from.find(kResolutionSeparator) != std::string::npos &&
        next.res.find(kResolutionSeparator) != std::string::npos) {
      splitResolution(next.res, change.resWidth, change.resHeight);
      splitResolution(from, change.prevResWidth, change.prevResHeight);
    }
    description[kResolutionKey] = from + kValueJoin + next.res;
    changed = true;
  }

  if (!next.aCodec.empty() && next.aCodec != previous.aCodec) {
    // From an empty codec to "aac" this gives "NA@aac".
    description[kAudioCodecKey] =
        (previous.aCodec.empty() ? kNoCodec : previous.aCodec) + kValueJoin + next.aCodec;
    changed = true;
  }
  if (!next.vCodec.empty() && next.vCodec != previous.vCodec) {
    description[kVideoCodecKey] =
        (previous.vCodec.empty() ? kNoCodec : previous.vCodec) + kValueJoin + next.vCodec;
    changed = true;
  }

  // A NaN previous rate compares unequal and is written as 0, like a missing one.
  if (next.fps > 0.0 && (std::isnan(previous.fps) || next.fps != previous.fps)) {
    const double from = std::isnan(previous.fps) ? 0.0 : std::max(previous.fps, 0.0);
    description[kFrameRateKey] = doubleToString(from) + kValueJoin + doubleToString(next.fps);
    changed = true;
  }

  // Runs before the event goes out, and also when nothing changed; the store then receives a
  // PlaybackInfo in which no bitrate or size was filled in.
  MetricsStorage::instance()->setRenditionChange(change);
  if (changed) {
    std::string text;
    JSONifyPWMetricsRecord::safeWriteString(description, text);
    notifyEvent(kRenditionChange, text.c_str());
  }
  return changed;
}

// ---- track, volume, rate and CDN events ----

void ExperienceProbe::reportSubtitleTrackChange(std::string previous, std::string next) {
  // The two names are not compared, so equal names still send an event. The temporary text lives
  // until notifyEvent returns, which keeps its c_str() pointer valid during the call. There is no
  // catch here, so an exception reaches the caller.
  ProbeGuard guard(*this);
  notifyEvent("SUBTITLE_CHANGE", previousAndNew(previous, next).c_str());
}

void ExperienceProbe::reportAudioTrackChange(std::string previous, std::string next) {
  ProbeGuard guard(*this);
  notifyEvent("AUDIO_CHANGE", previousAndNew(previous, next).c_str());
}

void ExperienceProbe::reportVolumeChange(const std::string& text) {
  ProbeGuard guard(*this);
  notifyEvent("VOLUME_CHANGE", text.c_str());
}

void ExperienceProbe::reportPlaybackRateChange() {
  ProbeGuard guard(*this);
  notifyEvent("RATE_CHANGE", "Playback Rate Changed");
}

void ExperienceProbe::reportStringDimension(VQPathweaveSDK::VQStringDimension dimension,
                                            const std::string& value) {
  runCatching([&] {
    // Other dimensions are ignored. An empty CDN is ignored as well, so it neither clears the
    // stored one nor makes the next report look like the first.
    if (dimension != VQPathweaveSDK::CDN || value.empty()) return;
    MetricsStorage::instance()->setCDN(value);
    // The first CDN of a session is no change.
    if (!cdn_.empty() && cdn_ != value)
      notifyEvent("CDN_CHANGE", previousAndNew(cdn_, value).c_str());
    // Updated after the event, whose text still needs the old value. The reports "a", "a", "b"
    // send one event, "Prev: a, New: b".
    cdn_ = value;
  });
}

// ---- overridden metrics ----

void ExperienceProbe::reportMetricValue(VQPathweaveSDK::VQOverridableMetric metric,
                                        const char* value) {
  runCatching([&] {
    // A null value becomes empty text, so the manifest URL and DRM cases pass "" to the store. The
    // latency case tests the pointer itself instead.
    const std::string text = value ? value : "";
    switch (metric) {
      case VQPathweaveSDK::LATENCY:
        // Applied at the next "START"; one already sent keeps the latency it carried.
        if (startSent_) VQLogger::d(logTag, kLatencyAfterStart);
        // Null keeps an earlier override; an empty string replaces it.
        if (value != nullptr) latencyOverride_ = text;
        break;
      case VQPathweaveSDK::UNSUPPORTED_METRIC:
        VQLogger::e(logTag, kUnsupportedMetric);
        break;
      case VQPathweaveSDK::MANIFEST_URL:
        MetricsStorage::instance()->updateManifestURL(text);
        break;
      case VQPathweaveSDK::DRM_PROTECTION:
        MetricsStorage::instance()->updateDrmProtection(text);
        break;
      default:
        break;
    }
  });
}

// ---- playback position and customer progress marks ----

void ExperienceProbe::reportPlaybackPos(int64_t positionMs) {
  // Stores the position, sends the customer marks it has reached, then re-arms completion if
  // needed. An exception in an earlier step skips the later ones.
  runCatching([&] {
    MetricsStorage* store = MetricsStorage::instance();
    // Has to come first, since the marks below are judged by the position read back from the
    // store.
    store->setPlaybackTime(positionMs);
    // With routing off, no mark is judged or flagged. A mark passed meanwhile goes out on a later
    // report with routing on, if the position is still at or past its threshold.
    if (customerRoutingOn()) {
      const int64_t total = store->getTotalDuration();
      const int64_t played = store->playbackTime();
      for (const ProgressMark& mark : kProgressMarks) {
        // Without a positive duration there is no threshold to compute. A total of 0 would make
        // thresholds of 0, which position 0 already meets.
        if (total <= 0) break;
        // The flag stays set when the viewer seeks back, so playing over the same threshold again
        // does not repeat the mark.
        if (markSent(store, mark.sent)) continue;
        // With a total of 200000, the 25 percent mark needs 50000; 49999 is too early. For a total
        // of 5 the 10 percent threshold rounds down to 0, and the second condition keeps that mark
        // from going out at position 0.
        const bool reached = played >= percentOf(total, mark.percent) &&
                             (mark.percent != kFirstMarkPercent || played > 0);
        if (!reached) continue;
        if (mark.statsFirst) sendStatsNow();
        notifyCPEvent(mark.event, mark.description);
        // Set after the notification returns. If that call throws, the flag stays clear and the
        // next position report tries this mark again.
        setMarkSent(store, mark.sent);
      }
    }
    // A view that completed can complete again once it has played on.
    if (!needToSendComplete && completePosition_ > 0 && positionMs != completePosition_)
      needToSendComplete = true;
  });
}

void ExperienceProbe::reportEventAndDescription(const std::string& event,
                                                const std::string& description) {
  runCatching([&] { notifyEvent(event, description.c_str()); });
}

// ---- plain forwarders ----

bool ExperienceProbe::updateSubscriber(const std::string& id, const std::string& type,
                                       const std::string& tag) {
  // Runs without the probe lock and without a catch, so an exception reaches the caller. The true
  // result is fixed and does not tell whether the store accepted the values.
  MetricsStorage::updateSubscriber(id, type, tag);
  return true;
}

bool ExperienceProbe::reportDeviceInfo(const char* brand, const char* model, const char* osName,
                                       const char* osVersion, const char* telecomOperator,
                                       const char* screenWidth, const char* screenHeight,
                                       const char* deviceType) {
  try {
    // Constructing a std::string from a null pointer is undefined, so null arguments become empty
    // text first.
    auto text = [](const char* value) { return std::string(value ? value : ""); };
    MetricsStorage::setDeviceInfo(text(brand), text(model), text(osName), text(osVersion),
                                  text(telecomOperator), text(screenWidth), text(screenHeight),
                                  text(deviceType));
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
  // Also returned after a caught exception, which has been written by then; the caller cannot tell
  // the two apart.
  return true;
}

bool ExperienceProbe::reportExperimentName(const std::string& name) {
  MetricsStorage::instance()->setExperimentName(name);
  return true;
}

bool ExperienceProbe::reportSubPropertyId(const std::string& id) {
  MetricsStorage::instance()->setSubPropertyId(id);
  return true;
}

bool ExperienceProbe::reportViewSessionId(const std::string& id) {
  MetricsStorage::setViewSessionId(id);
  return true;
}

bool ExperienceProbe::reportAppSessionId(const std::string& id) {
  MetricsStorage::setAppSessionId(id);
  return true;
}

bool ExperienceProbe::reportBasePlayerInfo(const std::string& name, const std::string& version) {
  MetricsStorage::setBasePlayerInfo(name, version);
  return true;
}

bool ExperienceProbe::reportPlayerInfo(const char* brand, const char* model,
                                       const char* version) {
  try {
    MetricsStorage::setPlayerInfo(brand, model, version);
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
  return true;
}

bool ExperienceProbe::reportPreload(bool preload) {
  // Holds the lock but does not catch, unlike the reports that use runCatching.
  ProbeGuard guard(*this);
  MetricsStorage::instance()->setPreload(preload);
  return true;
}

void ExperienceProbe::reportMediaTrackInfo(int subtitleActive, const char* subtitleTrack,
                                           const char* audioTrack, int vdsActive) {
  // This report and the ones after it, down to reportPlayerResolution, return nothing and go
  // through runCatching, so a failure in the store is written and not passed to the caller.
  runCatching([&] {
    MetricsStorage::instance()->setMediaTrackInfo(subtitleActive, subtitleTrack, audioTrack,
                                                  vdsActive);
  });
}

void ExperienceProbe::reportDownloadRate(int rate) {
  runCatching([&] { MetricsStorage::instance()->setDownloadRate(rate); });
}

void ExperienceProbe::reportCustomMetadata(const std::string& key, const std::string& value) {
  runCatching([&] { MetricsStorage::instance()->setCustomMetadata(key, value); });
}

void ExperienceProbe::reportNetworkType(VQPathweaveSDK::VQConnectionInfo type) {
  runCatching([&] { MetricsStorage::instance()->setNetworkType(type); });
}

void ExperienceProbe::reportFrameLoss(int frames) {
  runCatching([&] { MetricsStorage::instance()->reportFrameLoss(frames); });
}

void ExperienceProbe::reportCBRResolution(const std::string& resolution) {
  runCatching([&] { MetricsStorage::instance()->setCBRResolution(resolution); });
}

void ExperienceProbe::reportLocation(double latitude, double longitude) {
  runCatching([&] { MetricsStorage::instance()->setLocation(latitude, longitude); });
}

void ExperienceProbe::reportWifiSSID(const std::string& ssid) {
  runCatching([&] { MetricsStorage::instance()->setWifiSSID(ssid); });
}

void ExperienceProbe::reportWifiSignalStrengthPercentage(double percent) {
  runCatching([&] { MetricsStorage::instance()->setWifiSignalStrengthPercentage(percent); });
}

void ExperienceProbe::reportWifiDataRate(int rate) {
  runCatching([&] { MetricsStorage::instance()->setWifiDataRate(rate); });
}

void ExperienceProbe::reportAppData(const std::string& name, const std::string& version) {
  runCatching([&] { MetricsStorage::instance()->setAppData(name, version); });
}

void ExperienceProbe::reportVideoQuality(const std::string& quality) {
  runCatching([&] { MetricsStorage::instance()->setVideoQuality(quality); });
}

void ExperienceProbe::reportDeviceCapabilities(const std::string& capabilities) {
  runCatching([&] { MetricsStorage::instance()->setDeviceCapabilities(capabilities); });
}

void ExperienceProbe::reportSDKVersion(const std::string& version) {
  runCatching([&] { MetricsStorage::instance()->setSDKVersion(version); });
}

void ExperienceProbe::reportDeviceID(const std::string& id) {
  runCatching([&] { MetricsStorage::instance()->setDeviceID(id); });
}

void ExperienceProbe::reportDeviceMarketingName(const std::string& name) {
  runCatching([&] { MetricsStorage::instance()->setDeviceMarketingName(name); });
}

void ExperienceProbe::reportNetworkInfo(long asn, const std::string& sourceHostName,
                                        const std::string& networkType,
                                        const std::string& networkOperator) {
  runCatching([&] {
    MetricsStorage::instance()->setNetworkInfo(asn, sourceHostName, networkType,
                                               networkOperator);
  });
}

void ExperienceProbe::reportStreamInfo(const std::string& streamFormat,
                                       const std::string& mediaType,
                                       const std::string& sourceType) {
  runCatching([&] {
    MetricsStorage::instance()->setAdditionalStreamInfo(streamFormat, mediaType, sourceType);
  });
}

void ExperienceProbe::reportPlayerResolution(int width, int height) {
  runCatching([&] { MetricsStorage::instance()->setPlayerResolution(width, height); });
}

void ExperienceProbe::onChunkRequest(const SegmentInfo& segment) {
  // No catch here: an exception from addChunkInfo releases the guard and goes on to the caller.
  ProbeGuard guard(*this);
  MetricsStorage::instance()->addChunkInfo(segment);
}

// reportRenditionChange already calls this when both bitrates are known and the new one is higher.
// A caller that reports the same switch both ways counts it twice.
void ExperienceProbe::reportQualityUpShift() {
  runCatching([&] { MetricsStorage::instance()->reportUpSwitch(); });
}

void ExperienceProbe::reportQualityDownShift() {
  // A failure here is caught inside, so a rendition report that called this goes on with its
  // description.
  runCatching([&] { MetricsStorage::instance()->reportDownSwitch(); });
}
