// ExperienceProbe: the measurement state machine of the core.
//
// What it is for: the session API forwards every player, ad and descriptive report of the
// application here; the probe keeps the view's timing (load start, start latency, pauses,
// seeks, stalls, play duration), has MetricsStorage fill event and statistics records and hands
// each record to one of three probe senders, which hold records until the session is
// registered. A one-shot VQAsyncTimer drives the periodic statistics (or, while paused, ping)
// record.
//
// Threads: application threads call every report and, through the session start, reset();
// the registrar thread calls the registration hooks (onSessionRegistered,
// onPresentationInformationReceived, onKDXModeFinalized); the timer's notifier thread calls
// TimeOutOccurred.
//
// Locking (read this before adding an operation):
// - probeLock_ (recursive) guards every instance member and the static members that are not
//   atomic. Every public operation begins with `ProbeGuard guard(*this);` before it touches
//   state. It is recursive because operations re-enter each other: the automatic restart
//   under command index -200 runs reset(), the registration hooks and the player reports from
//   inside reportPlayerState(), and the descriptive reports call sendStatsNow/notifyCPEvent.
// - The statistics timer is never cancelled while probeLock_ is held, because a tick that is
//   already running waits for probeLock_ in TimeOutOccurred. retireStatsTimer() (stop and
//   reset) instead moves the armed timer to retiredTimers_, installs a fresh one and bumps
//   statsGeneration_; when the outermost ProbeGuard of the thread leaves, it releases the lock
//   and only then cancels and destroys the retired timers. reset() and a stop therefore still
//   return only after a running tick has delivered its callback, and that tick, finding its
//   timer retired (context is not the current slot), builds nothing and does not re-arm.
// - Lock order: session API lock, then probeLock_, then a sender's lock, then the store's
//   threadSafeLock_ (a leaf), the JSON mutex and the postman's queue lock. The store's lock is
//   taken only for direct reads/writes of its public members and is released before any store
//   operation, sender or notifyCPEvent is called. Nothing calls into the probe while holding a
//   sender or store lock.
//
// Promises: the report operations return nothing and never throw: an exception inside one is
// written as "Exception: " + text to standard output (writeException) and the operation ends
// with the members as far as they had got. Registration hooks for an index other than
// activeCmd_ change nothing. Every time comes from VQClock::nowMs() (timeNow()).
//
// Source files: ExperienceProbe.cpp (singleton, reset, registration hooks, record producers,
// statistics tick), ExperienceProbePlayer.cpp (player state machine), ExperienceProbeAd.cpp
// (ad state machine) and ExperienceProbeReports.cpp (descriptive and track reports).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AsyncTimeObserver.h"
#include "MetricRecords.h"
#include "VQAsyncTimer.h"
#include "VQPathweaveTypes.h"

class EPProbeSender;

// Texts of the customer registration refusals (written by registerCustomerInformation).
extern const std::string Registration_InvalidArgPlayerNameOrCustIdMissing;
extern const std::string Registration_InvalidArgComponentMissing;

class ExperienceProbe : public AsyncTimeObserver {
 public:
  using VQPlayerState = VQPathweaveSDK::VQPlayerState;
  using VQAdState = VQPathweaveSDK::VQAdState;

  // Command index the constructor resets with.
  static constexpr int64_t kInitialCmd = -1;
  // Delay the timer object is created with; every Start gives its own delay.
  static constexpr unsigned int kInitialTimerDelayMs = 10;
  // Share of the content duration at or beyond which a stop counts as "COMPLETE".
  static constexpr int64_t kCompletePercent = 95;
  // Mode text written into the store when a session's records are released or restarted.
  static constexpr const char* kKDXModeDisabled = "KDXModeDisabled";

  // The instance; the first call creates it (thread-safe) and it is never destroyed.
  static ExperienceProbe* getInstance();

  // ---- session command and registration hooks (ExperienceProbe.cpp) ----
  // Starts a new session command: releases what a registered session still holds, drops what
  // an unregistered one holds, stops the senders, cancels the statistics timer (waiting for a
  // running tick), resets the store and every per-view member. `describeNewStream`, when
  // given, runs right after the store's reset and before the probe's lock is released: it puts
  // the new stream's identity into the store, so no report of another thread can build a
  // record of the new session from a store that does not yet know it.
  void reset(int64_t cmdId, const std::function<void()>& describeNewStream = {});
  // Registration outcome for cmdId; ignored unless cmdId == activeCmd_. Success starts the
  // senders (held "ONLOAD"/"ERROR" records first) and arms the statistics timer when playback
  // is already active; failure makes the player-state reports of the session no-ops.
  void onSessionRegistered(bool success, int64_t cmdId);
  void onPresentationInformationReceived(int64_t cmdId);
  void onKDXModeFinalized(int64_t cmdId);
  bool readyToSendBeacons() const;

  // ---- player state machine (ExperienceProbePlayer.cpp) ----
  void reportUserInitiatedPlayback();
  void reportPlayerState(VQPlayerState state);
  void reportBufferingStarted();
  void reportBufferingCompleted();
  void reportPlayerSeekStarted();
  void reportPlayerSeekCompleted(int64_t positionMs);
  void reportError(const std::string& error);
  // Stalls during a seek count as ordinary stalls when set (forwarded to the store).
  static void disableVRTBuffering(bool disable);

  // ---- record production and statistics tick (ExperienceProbe.cpp) ----
  // One event (or, for "AD_" names other than "AD_BREAK...", ad-event) record to the
  // immediate or the gated sender; a null description counts as "".
  void notifyEvent(const std::string& name, const char* description);
  // One customer event record named "_" + contentProvider_ + "_" + event.
  void notifyCPEvent(const std::string& event, const char* description);
  void setContentProvider(const std::string& code);
  // True when name contains "ONLOAD" or "ERROR" anywhere.
  bool isASAPEvent(const std::string& name) const;
  // Play duration in ms: 0 before "START", frozen while a pause, ad pause, seek or stall is
  // open and from a stop until the next "START", never negative.
  int64_t getPlaybackDuration();
  static int64_t timeNow();
  // Arms the statistics timer when registered, playing and not armed; returns whether armed.
  bool StartStatisticsSender();
  // Timer callback: one statistics (or ping) record, then re-arms. A tick of a retired timer
  // (after a stop or reset) does nothing.
  void TimeOutOccurred(AsyncTimeoutStatus status, const void* context) override;
  // One statistics record at once (no ping, no customer update, regardless of playback).
  void sendStatsNow();
  // At library shutdown: disarms the statistics timer and returns once a running tick has
  // delivered, so no tick reaches objects that process exit is destroying.
  void stopStatisticsTimer();

  // ---- ad state machine (ExperienceProbeAd.cpp) ----
  // Section owned by the ad state machine's file; its author may extend it.
  // The report operations catch everything ("Exception: " line). Ad reports run in every
  // player state; after "AD_COMPLETE" only a request or an impression is taken. The kept
  // record advertisementInformation_ lives for the process; reportAdInfo attaches it to the
  // store, whose reset detaches it. Ad play time counts each span once (the running interval
  // restarts at every computation); an ad record carries the play time since the previous one,
  // counted from 0 again by a new ad and by reset.
  void reportAdState(VQAdState state);
  void reportAdInfo(VQAdvertisementInformation* info);
  void reportAdPlaybackTime(long positionMs);
  void reportAdError(const std::string& error, long positionMs);
  void reportAdBufferingStarted();
  void reportAdBufferingCompleted();
  int getInternalAdState(VQAdState state);
  void resetAdInfoIfInitialState(VQAdState state);
  void reportAdInterval(long nowMs);
  double getAdInterval(long nowMs);
  void sendAdPlayingEvent(long nowMs, bool force);

  // ---- descriptive and track reports (ExperienceProbeReports.cpp) ----
  // Section owned by the descriptive reports' file; its author may extend or adjust it.
  // Catching ("Exception: " line): reportStringDimension, reportMetricValue,
  // reportPlaybackPos, reportEventAndDescription, reportDeviceInfo, reportPlayerInfo and the
  // instance forwarders except reportPreload and onChunkRequest. The others (registration,
  // rendition, track, volume and rate reports, the other static forwarders) pass exceptions to
  // the caller, the session API. Each customer progress mark goes out once while the store
  // keeps its flag.
  static bool registerCustomerInformation(const std::string& playerName,
                                          const std::string& customerId,
                                          const std::string& component,
                                          const std::string& subscriberId,
                                          const std::string& domainName,
                                          const std::string& subscriberType,
                                          const std::string& subscriberTag, int hashSubscriberId);
  static bool getRegistrationStatus();
  bool reportRenditionChange(SegmentInfo previous, SegmentInfo next);
  void reportSubtitleTrackChange(std::string previous, std::string next);
  void reportAudioTrackChange(std::string previous, std::string next);
  void reportVolumeChange(const std::string& text);
  void reportPlaybackRateChange();
  void reportStringDimension(VQPathweaveSDK::VQStringDimension dimension,
                             const std::string& value);
  void reportMetricValue(VQPathweaveSDK::VQOverridableMetric metric, const char* value);
  void reportPlaybackPos(int64_t positionMs);
  void reportEventAndDescription(const std::string& event, const std::string& description);
  static std::string doubleToString(double value);
  // Plain forwarders to the store.
  static bool updateSubscriber(const std::string& id, const std::string& type,
                               const std::string& tag);
  static bool reportDeviceInfo(const char* brand, const char* model, const char* osName,
                               const char* osVersion, const char* telecomOperator,
                               const char* screenWidth, const char* screenHeight,
                               const char* deviceType);
  static bool reportExperimentName(const std::string& name);
  static bool reportSubPropertyId(const std::string& id);
  static bool reportViewSessionId(const std::string& id);
  static bool reportAppSessionId(const std::string& id);
  static bool reportBasePlayerInfo(const std::string& name, const std::string& version);
  static bool reportPlayerInfo(const char* brand, const char* model, const char* version);
  bool reportPreload(bool preload);
  void reportMediaTrackInfo(int subtitleActive, const char* subtitleTrack,
                            const char* audioTrack, int vdsActive);
  void reportDownloadRate(int rate);
  void reportCustomMetadata(const std::string& key, const std::string& value);
  void reportNetworkType(VQPathweaveSDK::VQConnectionInfo type);
  void reportFrameLoss(int frames);
  void reportCBRResolution(const std::string& resolution);
  void reportLocation(double latitude, double longitude);
  void reportWifiSSID(const std::string& ssid);
  void reportWifiSignalStrengthPercentage(double percent);
  void reportWifiDataRate(int rate);
  void reportAppData(const std::string& name, const std::string& version);
  void reportVideoQuality(const std::string& quality);
  void reportDeviceCapabilities(const std::string& capabilities);
  void reportSDKVersion(const std::string& version);
  void reportDeviceID(const std::string& id);
  void reportDeviceMarketingName(const std::string& name);
  void reportNetworkInfo(long asn, const std::string& sourceHostName,
                         const std::string& networkType, const std::string& networkOperator);
  void reportStreamInfo(const std::string& streamFormat, const std::string& mediaType,
                        const std::string& sourceType);
  void reportPlayerResolution(int width, int height);
  void onChunkRequest(const SegmentInfo& segment);
  void reportQualityUpShift();
  void reportQualityDownShift();

  // ---- test hooks ----
  // Which of the three senders a record was handed to.
  enum class SenderRole { Immediate, Gated, Statistics };
  // Called (under probeLock_) with every record just before it is handed to a sender. Only for
  // tests; pass an empty function to remove it.
  using RecordObserver = std::function<void(SenderRole role, const MetricBundle& record)>;
  static void setRecordObserver(RecordObserver observer);
  int64_t activeCommand() const;
  bool statisticsTimerArmed() const;
  EPProbeSender* sender(SenderRole role) const;

 private:
  ExperienceProbe();
  ~ExperienceProbe() = default;
  ExperienceProbe(const ExperienceProbe&) = delete;
  ExperienceProbe& operator=(const ExperienceProbe&) = delete;

  // Takes probeLock_ for its scope; the outermost guard of a thread cancels and destroys the
  // retired statistics timers after releasing the lock (see the locking notes above).
  class ProbeGuard {
   public:
    explicit ProbeGuard(const ExperienceProbe& probe);
    ~ProbeGuard();
    ProbeGuard(const ProbeGuard&) = delete;
    ProbeGuard& operator=(const ProbeGuard&) = delete;

   private:
    ExperienceProbe& probe_;
  };

  // One arming target of the statistics timer. generation comes first: the timer's log lines
  // print the integer at the start of the context object.
  struct StatsTimerSlot {
    StatsTimerSlot(int64_t gen, AsyncTimeObserver* observer)
        : generation(gen), timer(observer, kInitialTimerDelayMs) {}
    int64_t generation;
    VQAsyncTimer timer;
  };

  // "Exception: " + text + line end on standard output.
  static void writeException(const std::exception& error);
  static void writeUnknownException();

  // Shared by reset and the stop sequence: disarms the timer without waiting (see above).
  void retireStatsTimer();
  // Every per-view member takes its value after reset.
  void resetViewState();
  // Hands a record to a sender, telling the test observer first. The record goes to the sender
  // as it is, without a copy: the caller is done with it.
  void handOver(SenderRole role, MetricBundle&& record, uint64_t number);
  // Builds an event record with `build` (into eventRecord_ unless it is in use) and hands it over.
  template <typename Build>
  void buildAndHandOver(SenderRole role, uint64_t number, Build&& build);
  // Reads the store's customerRoutingEnabled_ under its lock.
  static bool customerRoutingOn();

  // Player state machine steps (ExperienceProbePlayer.cpp).
  void startSequence(int64_t now);
  void resumeSequence(int64_t now);
  void pauseSequence(int64_t now);
  void stopSequence(int64_t now);
  void autoRestart();
  void replayViewInSession();
  bool isLastState(VQPlayerState state) const;
  // Call before opening a pause, seek or stall (the ad pause included).
  void refreshPlaybackDuration();

  // ---- lock state ----
  mutable std::recursive_mutex probeLock_;
  int lockDepth_ = 0;  // nesting of ProbeGuard on the owning thread; under probeLock_
  std::vector<std::unique_ptr<StatsTimerSlot>> retiredTimers_;  // under probeLock_
  int64_t statsGeneration_ = 0;                                 // bumped at each retirement
  // The record every event report is built into and handed over from: its texts and lists keep
  // their storage from one event to the next (a new record allocated most of its texts anew).
  // Under probeLock_; a record built while it is in use (none is today) gets one of its own.
  MetricBundle eventRecord_;
  bool eventRecordInUse_ = false;  // under probeLock_

  // ---- static members ----
  static int64_t activeCmd_;
  static EPProbeSender* eventProbeSenderASAP_;
  static EPProbeSender* eventProbeSenderGated_;
  static EPProbeSender* statsProbeSender_;
  static std::string contentProvider_;
  static std::atomic<bool> isCustInfoRegistered_;  // written by a static operation
  static VQAdvertisementInformation* advertisementInformation_;  // the record: store's lock
  static int64_t kAdKeepAliveInterval_;
  static uint64_t eventId_;
  static uint64_t statsId_;
  static const std::string logTag;
  static RecordObserver recordObserver_;

  // ---- instance members (value after reset) ----
  bool playbackActive_ = false;
  bool isPaused_ = false;
  bool startSent_ = false;
  int64_t pauseStartTime_ = -1;
  int64_t lastPauseDuration_ = -1;
  int64_t seekStartTime_ = -1;
  int64_t lastSeekDuration_ = 0;  // kept by reset
  int64_t lastPlaybackDuration_ = 0;
  int64_t totalPauseDuration_ = 0;
  int64_t totalSeekDuration_ = 0;
  std::optional<std::string> latencyOverride_;
  bool statsTimerRunning_ = false;
  std::unique_ptr<StatsTimerSlot> statsTimer_;
  bool sessionInitFailed_ = false;
  bool userRequestedPlayback_ = false;
  int64_t loadStartTime_ = -1;
  int64_t startLatency_ = -1;
  bool streamingSessionRegistered_ = false;
  std::string cdn_;
  int64_t bufferingStartTime_ = -1;
  int64_t completePosition_ = -1;
  bool needToSendComplete = true;
  std::optional<VQPlayerState> lastPlayerState_;
  bool inSeek_ = false;
  int64_t playbackStartTime_ = 0;
  // Set by a stop, cleared by the next "START": the view's play duration stays at the stop's.
  bool playDurationHeld_ = false;
  // The store's stall sum ("CIRR", ms) at this view's "START": the sum covers the session, the
  // play duration subtracts only the stalls since.
  int64_t stallsBeforeView_ = 0;

  // ---- ad state machine members (ExperienceProbeAd.cpp; under probeLock_) ----
  int64_t adBufferingStartTime_ = -1;
  int64_t adImpressionTime_ = 0;     // kept by reset
  int64_t adPauseStartTime_ = -1;
  int64_t adStartLatency_ = 0;       // kept by reset
  int64_t adBufferingToDiscount_ = 0;  // kept by reset
  int64_t adPauseToDiscount_ = -1;   // kept by reset
  // Ad play time counted since the last ad-event record; the next ad record carries it as
  // its interval. Cleared by each ad record, by the start of a new ad (a request, or an
  // impression that follows neither a request, an impression nor a play start) and by reset,
  // so a new ad or session never inherits play time no record reported.
  double adIntervalSinceRecord_ = 0.0;

  // The kept ad record is shared with the store's ad-event builder: every read or write of
  // its fields goes through these, which hold the store's lock for the edit only. An edit must
  // not call the store. advertisementInformation_ (the pointer) is under probeLock_.
  void ensureAdRecord();
  bool editAdRecord(const std::function<void(VQAdvertisementInformation&)>& edit);
  // Decides "pre", "mid" or "post" when the kept record has no position yet.
  void decideAdPosition();
  // One ad-event record; the running interval starts counting anew for the next one.
  void emitAdEvent(const std::string& name, const char* description);
  // Closes an open ad stall (ad end): its length is reported and taken off the next interval.
  void closeAdStall();

  // ---- descriptive reports members (ExperienceProbeReports.cpp; under probeLock_) ----
  // cdn_, latencyOverride_, completePosition_ and needToSendComplete above are shared with it.
  // Runs body under the probe lock; an exception ends it with the "Exception: " line.
  void runCatching(const std::function<void()>& body);
};
