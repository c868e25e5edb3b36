// VQPathweavePlatform::VQPathweave: the application-facing class of the platform layer. Static
// members carry the process-wide settings, the registration and the descriptive data; the one
// shared instance (getInstance) carries the session start and every playback and ad report.
//
// Each method converts its arguments and calls exactly one function of the flat C API (or none:
// reportCellularInformation and reportLocation do nothing). Conversions: an absent text becomes
// a null text, which the flat API treats as empty (an absent subscriber id makes updateSubscriber
// do nothing); model objects become the flat API's plain structures for the length of the call;
// integers the flat API takes as 32 bits saturate at the 32-bit limits; booleans pass as 0 or 1;
// enumeration values go through the getC... mappers. A value outside what its mapper accepts
// (the full 64-bit value is checked) drops the report with one warning line on standard error
// and never ends the process; getCAdType accepts any value, and a session start with an unknown
// mode still starts, with the only mode there is.
//
// Session starts and observers: initializeSession hands the platform class's completion callback
// to the flat API and then records the given observer under the returned index in the
// process-wide table g_ObserverDict, which holds it strongly until its one completion has been
// delivered or it is the oldest of 64. A completion that arrives before the start has recorded its observer is held
// and delivered by initializeSession itself, on the starting thread, once the index is known.
//
// Threads: every method runs on its caller's thread, from any thread. The completion callback
// runs on the core's registrar thread (or the thread of a start that displaced the completed
// one) with the core's session lock held; see VQPathweaveObserver.h for what an observer may
// call from there. Locks: only g_ObserverDict's leaf mutex, never held across a flat-API call
// or an observer call, so the lock order is: core session lock, then g_ObserverDict's lock.
// Failures: nothing is reported back except the session command index (-1 when the flat API
// refused the start), the version text and the registration status. No exception leaves the
// completion callback: one thrown by an observer is caught and reported on standard error.
//
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "VQExport.h"
#include "api/VQPathweaveEnums.h"
#include "api/VQPathweaveModels.h"
#include "api/VQPathweaveObserver.h"

namespace VQPathweavePlatform {

// Cellular information for reportCellularInformation; no field of it is read.
struct VQCellInfo {};

class VQ_EXPORT VQPathweave {
 public:
  // ---- shared instance: made on the first call (thread-safe), never released
  static VQPathweave* getInstance();

  // ---- status, registration and process-wide settings
  static std::optional<std::string> getVersion();  // none when the flat API gives no text
  static bool getRegistrationStatus();
  static void setQuaymarkEndpoint(const OptionalText& endpoint, const OptionalText& jwtToken,
                                  const OptionalText& profileID, const OptionalText& cId);
  static void setPelloraEndpoint(const OptionalText& endpoint, const OptionalText& pelloraAPIKey,
                                 const OptionalText& pelloraSessionID, const OptionalText& cId);
  static void registerVQPathweave(const OptionalText& playerName, const OptionalText& custID,
                                  const OptionalText& component, const OptionalText& subsID,
                                  const OptionalText& domainName,
                                  const OptionalText& subscriberType, const OptionalText& tag,
                                  bool hashSubID);
  static void updateSubscriber(const OptionalText& subscriberID, const OptionalText& type,
                               const OptionalText& tag);
  static void reportDeviceInfo(const OptionalText& brandName, const OptionalText& deviceModel,
                               const OptionalText& osName, const OptionalText& osVersion,
                               const OptionalText& telOperator, int64_t screenWidth,
                               int64_t screenHeight, const OptionalText& type);
  static void reportExperimentName(const OptionalText& experimentName);
  static void reportSubPropertyID(const OptionalText& subPropertyId);
  static void reportBasePlayerInfo(const OptionalText& basePlayerName,
                                   const OptionalText& basePlayerVersion);
  static void reportAppData(const OptionalText& appName, const OptionalText& version);
  static void reportPlayerInfo(const OptionalText& brandName, const OptionalText& model,
                               const OptionalText& version);
  static void disableManifestsFetch(bool disable);
  static void disableVRTBuffering(bool disable);

  // ---- mappers: platform value in, flat-API value out; none when outside the accepted values
  static int32_t getCAdType(int64_t adType);                     // 1 for 1, else 2
  static std::optional<int32_t> getCAdState(int64_t adState);    // 1..15 unchanged
  static std::optional<int32_t> getCPlayerState(int64_t state);  // 1..3, minus 1
  static std::optional<int32_t> getCKDXMode(int64_t mode);       // 0
  static std::optional<int32_t> getCConnectionInfo(int64_t type);       // 0..8 unchanged
  static std::optional<int32_t> getCOverridableMetric(int64_t metric);  // 0..3 unchanged
  static std::optional<int32_t> getCStringDimension(int64_t dimension);  // 0
  static std::optional<VQPathweaveInitializationStatus> getObjCInitialisationStatus(
      int32_t status);  // 0..3 unchanged

  // ---- session start
  // Returns the session command index, or -1 when the flat API refused the start (no observer is
  // recorded then). A null observer is not recorded; its start's completion is dropped.
  int64_t initializeSession(VQKDXMode mode, const OptionalText& registrationUri,
                            const OptionalText& manifest, const OptionalText& metaURL,
                            const std::optional<VQContentMetadata>& contentMetadata,
                            std::shared_ptr<VQPathweaveObserver> observer);

  // ---- presentation, renditions and chunks
  void setPresentationInformation(const VQPresentationInfo& presentationInfo);
  void reportRenditionInformation(const VQRenditionInfo& renditionInfo);
  void reportChunkRequest(const VQChunkInformation& chunkInfo);
  void reportABRSwitch(int64_t fromBitrate, int64_t toBitrate);

  // ---- playback reports (positions and durations in milliseconds)
  void reportDownloadRate(int64_t rate);
  void reportCustomMetadata(const OptionalText& key, const OptionalText& value);
  void reportPlaybackPosition(int64_t position);
  void reportNetworkType(VQConnectionInfo type);
  void reportMetricValue(VQOverridableMetric metric, const OptionalText& value);
  void reportStringDimension(VQStringDimension dimension, const OptionalText& value);
  void reportPlayerState(VQPlayerState state);
  void reportMediaTrackInfo(bool isSubtitleActive, const OptionalText& subtitleTrack,
                            const OptionalText& audioTrack, bool isVDSActive);
  void reportBufferingStarted();
  void reportBufferingCompleted();
  void reportAdBufferingStarted();
  void reportAdBufferingCompleted();
  void reportViewSessionID(const OptionalText& viewSessionId);
  void reportAppSessionID(const OptionalText& appSessionId);
  void reportPreload(bool preload);
  void reportUserInitiatedPlayback();
  void reportFrameLoss(int64_t frames);
  void reportError(const OptionalText& error, int64_t position);
  void reportPlayerSeekCompleted(int64_t position);
  void reportPresentationSize(int64_t width, int64_t height);
  void reportCellularInformation(const VQCellInfo& info);     // does nothing
  void reportLocation(double latitude, double longitude);  // does nothing
  void reportWifiSSID(const OptionalText& ssid);
  void reportVideoQuality(const OptionalText& videoQuality);
  void reportDeviceCapabilities(const OptionalText& capabilities);
  void reportSDKVersion(const OptionalText& sdkVersion);
  void reportDeviceID(const OptionalText& deviceID);
  void reportDeviceMarketingName(const OptionalText& marketingName);
  void reportVolumeChange(const OptionalText& volume);
  void reportPlaybackRateChange();
  void reportPlayerSeekStarted();
  void reportNetworkInfo(int64_t asn, const OptionalText& sourceHostName,
                         const OptionalText& networkType, const OptionalText& networkOperator);
  void reportStreamInfo(const OptionalText& streamFormat, const OptionalText& mediaType,
                        const OptionalText& sourceType);
  void reportEventAndDescription(const OptionalText& event, const OptionalText& description);
  void reportPlayerResolution(int64_t width, int64_t height);
  void reportWifiSignalStrenthPercentage(double percentage);
  void reportWifiDataRate(int64_t rate);

  // ---- ad reports
  void reportAdState(VQAdState state);
  void reportAdInfo(const VQAdInfo& adInfo);
  void reportAdPlaybackTime(int64_t position);
  void reportAdError(const OptionalText& error, int64_t playbackPos);

  // The switch is process-wide, though it is set through the instance.
  void enableLogTrace(bool enable);

 private:
  VQPathweave() = default;
  VQPathweave(const VQPathweave&) = delete;
  VQPathweave& operator=(const VQPathweave&) = delete;
};

}  // namespace VQPathweavePlatform
