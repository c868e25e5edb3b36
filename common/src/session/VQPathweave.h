// VQPathweaveSDK::VQPathweave: the core's session API, the one entry point through which every
// registration, session start and playback report reaches the measurement core.
//
// Each operation converts its arguments, writes an optional API trace line (tag
// "VQPathweaveIntgr.StackTrace", only while enableLogTrace(true) is in force), times itself
// with a VQInstrumentation scope and forwards to one operation of ExperienceProbe,
// MetricsStorage or EPMsgPostman. The trace never shows a secret (API key, token) and shows the
// subscriber id in its hashed form when the application asked for hashing.
//
// Threads: every operation runs on its caller's thread; sdkSessionRegistrationCallback runs on
// the registrar's worker thread (statuses 0 and 1) or on a session-starting thread (status 2).
// Locks: the session lock lock_ (non-recursive) is held by initializeSession, by three sections
// of the registration callback (never during the playlist download), by
// setPresentationInformation, reportRenditionInformation, reportMediaTrackInfo and the lookup
// half of reportABRSwitch. It is the outermost lock: nothing takes it while holding another of
// the core's locks. The observer is notified with lock_ held, so those five operations refuse
// a call from inside a notification on the notifying thread (one warning line, then
// initializeSession returns -1 and the others return at once) instead of waiting for the lock
// for ever. The switches are atomic flags, readable from any thread.
// Failures: status, registration and descriptive-information calls catch every exception,
// write "Unhandled Exception - <name>" after the trace tag to standard error and return
// false / nothing; initializeSession returns -1 on failure. Null texts count as empty texts.
//
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "VQExport.h"
#include "VQPathweaveObserver.h"
#include "VQPathweaveTypes.h"
#include "VQThreadAnnotations.h"

// Installed for applications, this header stands alone: the session-start entry, the
// registrar's status and the session lock are the core's own and only declared here.
class VQ_CAPABILITY("mutex") VQThreadLock;

namespace VQPathweaveSDK {

struct AsyncSDKInitialisationEntry;
enum VQPathweaveSessionRegistrationStatus : int;

class VQ_EXPORT VQPathweave {
 public:
  // Cell information for reportCellularInformation; no field of it is read.
  struct VQCellInfo {};

  // Session starts that may wait in the registrar's queue before older ones are discarded.
  static constexpr int kRegistrarQueueLimit = 1;
  static const std::string StackTraceLogTag;

  // Observer descriptions of the three outcomes of a session start.
  static constexpr const char* kRegisteredText = "Registration of VQPathweaver SDK Successfull.";
  static constexpr const char* kFailedText = "Registration of VQPathweaver SDK Failed.";
  static constexpr const char* kOlderSessionText = "Completion belongs to older session";

  // ---- lifetime
  // The one object, created on the first call and destroyed at process exit.
  static VQPathweave* getInstance();

  // ---- run-time switches
  static void enableLogTrace(bool enable);
  static void disableManifestsFetch(bool disable);
  static void disableVRTBuffering(bool disable);

  // ---- status and registration
  static const char* getVersion();  // "2"
  static bool getRegistrationStatus();
  // False when player name, customer id or component is empty (nothing is stored then).
  static bool registerVQPathweave(const std::string& playerName, const std::string& customerID,
                                  const std::string& component, const char* subscriberID,
                                  const char* domainName, const char* subscriberType,
                                  const char* subscriberTag, int hashSubscriberID);
  static void updateSubscriber(const std::string& subscriberID, const std::string& subscriberType,
                               const std::string& subscriberTag);

  // ---- customer endpoints (no trace, no timing); each returns 1
  static int setPelloraEndpoint(const std::string& endpointURL, const std::string& apiKey,
                                const std::string& sessionID, const std::string& cId);
  static int setQuaymarkEndpoint(const std::string& endpointURL, const std::string& jwtToken,
                                 const std::string& profileID, const std::string& cId);

  // ---- descriptive information
  // Texts may be null; a width or height of -1 is passed on as a null text.
  static void reportDeviceInfo(const char* brand, const char* deviceModel,
                               const std::string& osName, const char* osVersion,
                               const char* telecomOperator, int screenWidth, int screenHeight,
                               const char* deviceType);
  static void reportExperimentName(const std::string& name);
  static void reportSubPropertyID(const std::string& subPropertyId);
  void reportViewSessionID(const std::string& viewSessionId);
  void reportAppSessionID(const std::string& appSessionId);
  void reportPreload(bool preload);
  static void reportBasePlayerInfo(const std::string& name, const std::string& version);
  static void reportPlayerInfo(const char* brand, const char* model, const char* version);
  static void reportAppData(const std::string& appName, const std::string& appVersion);

  // ---- session start
  // Returns the new session command index (1 for the first start), or -1 when it failed.
  int initializeSession(VQKDXMode mode, const char* registrationURI,
                        const std::string& manifestURL, const char* metaURL,
                        const VQContentMetadata& metadata, VQPathweaveObserver* observer);

  // ---- registration outcome and presentation
  static void sdkSessionRegistrationCallback(VQPathweaveSessionRegistrationStatus status,
                                             const AsyncSDKInitialisationEntry& entry);
  void setPresentationInformation(const VQPresentationInfo& info);
  static void ConcludePresentationInformation() VQ_REQUIRES(lock_);
  static const char* GetStreamFormat();           // "HLS" or ""
  void reportRenditionInformation(const VQRenditionInfo& rendition);
  void reportABRSwitch(int prevBitrate, int newBitrate);
  static std::string getAcodec(std::string& codecs);
  static std::string getVcodec(std::string& codecs);

  // ---- playback reports
  void reportDownloadRate(int rate);
  void reportFrameLoss(int frames);
  void reportWifiDataRate(int rate);
  void reportNetworkType(const VQConnectionInfo& type);
  void reportPlayerState(VQPlayerState state);
  void reportAdState(VQAdState state);
  void reportWifiSignalStrenthPercentage(double percent);
  void reportPlaybackPosition(int positionMs);
  void reportAdPlaybackTime(int positionMs);
  void reportBufferingStarted();
  void reportBufferingCompleted();
  void reportAdBufferingStarted();
  void reportAdBufferingCompleted();
  void reportUserInitiatedPlayback();
  void reportPlaybackRateChange();
  void reportPlayerSeekStarted();
  void reportVolumeChange(const std::string& text);
  void reportWifiSSID(const std::string& ssid);
  void reportVideoQuality(const std::string& quality);
  void reportDeviceCapabilities(const std::string& capabilities);
  void reportSDKVersion(const std::string& version);
  void reportDeviceID(const std::string& id);
  void reportDeviceMarketingName(const std::string& name);
  void reportChunkRequest(const VQChunkInformation& chunk);
  void reportCustomMetadata(const std::string& key, const std::string& value);
  void reportMetricValue(const VQOverridableMetric& metric, const std::string& value);
  void reportStringDimension(const VQStringDimension& dimension, const std::string& value);
  void reportPresentationSize(int width, int height);
  void reportNetworkInfo(long asn, const std::string& sourceHostName,
                         const std::string& networkType, const std::string& networkOperator);
  void reportStreamInfo(const std::string& streamFormat, const std::string& mediaType,
                        const std::string& sourceType);
  void reportEventAndDescription(const std::string& event, const std::string& description);
  void reportPlayerResolution(int width, int height);
  void reportCellularInformation(const VQCellInfo& info);
  void reportLocation(double latitude, double longitude);
  void reportAdInfo(VQAdInfo& info);
  void reportAdError(const std::string& error, int positionMs);
  void reportError(const std::string& error, int positionMs);
  void reportPlayerSeekCompleted(int positionMs);
  // Runs under lock_; reports subtitle and audio track changes against the previous report.
  static void reportMediaTrackInfo(int isSubtitleActive, const std::string& subtitleTrack,
                                   const std::string& audioTrack, int isVDSActive);

  // ---- public helpers
  // Splits at the first "x": the decimal numbers before and after it become width and height.
  // Without an "x", or with "x" last, both stay untouched; a side without leading digits (or
  // out of range) becomes -1. Never throws.
  static void parseResolutionParams(const std::string& text, int& width, int& height);
  // Resolves the URL's host to an IPv4 address and stores it in the metrics store.
  void getIpAddressByHostName(const std::string& url);

  // The hours:minutes:seconds text of a positive position ("" for 0 or less).
  static std::string seekPositionText(int64_t positionMs);

 private:
  VQPathweave();
  ~VQPathweave();
  VQPathweave(const VQPathweave&) = delete;
  VQPathweave& operator=(const VQPathweave&) = delete;

  // Trace writers (callers test logSTrace first so that nothing is composed when it is off).
  // S form: standard error and VQLogger::s; E form: standard error only. Each line, the tag
  // with its message, goes to standard error in one write (writeTagged).
  VQ_HIDDEN static void traceS(const std::string& message, bool lineEnd = true);
  VQ_HIDDEN static void traceE(const std::string& message);
  VQ_HIDDEN static void writeTagged(const std::string& message, bool lineEnd);
  VQ_HIDDEN static bool tracing() { return logSTrace.load(); }
  // Null texts count as empty texts.
  VQ_HIDDEN static std::string textOrEmpty(const char* text) {
    return text == nullptr ? std::string() : text;
  }
  // Exception form A: "Unhandled Exception - <name>" on standard error (no line end) and to
  // the logger; `asError` picks VQLogger::e over VQLogger::s.
  VQ_HIDDEN static void unhandledException(const std::string& name, bool asError);
  // Exception form B: "Exception: <text>" on standard output.
  VQ_HIDDEN static void writeException(const std::exception& error);
  // How the subscriber id may appear in a trace line.
  VQ_HIDDEN static std::string traceableSubscriberId(const std::string& subscriberID);

  // Registration callback steps.
  VQ_HIDDEN static void notify(const AsyncSDKInitialisationEntry& entry,
                               VQPathweaveInitializationStatus status);
  VQ_HIDDEN static bool isSuperseded(const AsyncSDKInitialisationEntry& entry);
  // Superseded, or the session API is shutting down: no further download attempt is made.
  VQ_HIDDEN static bool downloadCancelled(const AsyncSDKInitialisationEntry& entry);
  VQ_HIDDEN static void readPlaylistPresentation(const AsyncSDKInitialisationEntry& entry);
  VQ_HIDDEN static int dimensionOrUnset(const std::string& text);

  std::unique_ptr<AsyncSDKInitialisationEntry> currentEntry_;
  VQRenditionInfo lastRendition_;

  // Written under lock_, read by the registrar too.
  VQ_HIDDEN static std::atomic<int> sdkInitCmdIdx_;
  VQ_HIDDEN static std::atomic<bool> logSTrace;
  VQ_HIDDEN static std::atomic<bool> disableManifestFetch;
  VQ_HIDDEN static std::atomic<bool> hashSubscriberID_;  // as last registered, for the trace
  VQ_HIDDEN static std::atomic<bool> shuttingDown_;      // set by the destructor
  VQ_HIDDEN static VQPresentationInfo presentationInfoExternal_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static VQPresentationInfo presentationInfoInternal_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static VQPresentationInfo presentationInfoConcluded_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static bool presentationInfoExternalSet_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static bool presentationInfoInternalSet_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static std::string previousSubtitleTrack_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static std::string previousAudioTrack_ VQ_GUARDED_BY(lock_);
  VQ_HIDDEN static VQThreadLock& lock_;
};

}  // namespace VQPathweaveSDK
