// GenericVQWrapper: the object through which a media application drives the library. Most
// operations forward one call to the platform class VQPathweavePlatform::VQPathweave: the
// registration and process-wide data to its class methods, the playback reports to its shared
// instance (the facade's "core instance"). On top of that the facade registers customer and
// player in one call, starts a session with the device facts, the device id, the network type
// of a one-shot probe and the asset's content metadata, filters buffering reports through two
// flags (buffering during an ad is reported as ad buffering), turns plain values into reports,
// and owns the current ad-insertion tracker, whose ad events it reports to the core and hands
// on to the application's listener.
//
// Instances: GenericVQWrapper::shared() is made on its first call (thread-safe) and never
// released; an application may make further instances, each with its own flags. A session start
// always runs its core part on the shared instance, which is the observer of every session
// start (and does nothing with the outcome); the device reports of a session start go through
// the calling instance. Ad events reach an instance owned by a std::shared_ptr for as long as
// it is owned; an instance owned otherwise (a plain member or local) receives them until its
// destructor runs.
//
// The core instance: obtained from the platform class at the first operation that needs it
// (obtainCoreInstance) and kept, also when absent; every call on an absent core instance is
// skipped silently while the rest of the operation runs. Obtaining it is safe from several
// threads at once (the network-type manager's thread may ask the shared instance while the
// application does).
//
// Ad tracking: setupKeltraneSSAI makes a new tracker and replaces the previous one, ending its
// ad state and its tracking (its request would only feed a timeline nobody reads). The tracker
// holds its delegate strongly and the facade holds the tracker, so the tracker's delegate is a
// small bridge of the library's own that holds the facade weakly: no cycle, nothing leaks.
// A delegate that the application sets on a tracker of its own stays held as the tracker holds
// it. The listener (keltraneGenericAdDelegate) is held weakly: once it is gone its call is
// skipped and everything else of the event still happens. updatePlaybackPosition keeps its own
// reference to the tracker for the whole tick, so a listener may replace the tracker from
// inside it.
//
// Threads: the application calls an instance from one thread at a time: the flags are single
// atomic values, but a buffering or ad-event step reads and writes several of them in turn.
// Ad events run on the thread that reports the playhead (updatePlaybackPosition), which also
// calls the listener there. The trace switch is process-wide and atomic. shared() and the type-
// level operations may be called from any thread.
// Locking: one leaf mutex per instance guards the listener and tracker references; it is held
// only to copy or swap them, never while the platform class, a tracker or the listener is
// called. The core instance is obtained under a once-flag, with no lock of the facade held. The
// device-facts provider's and the network probe's leaf locks are taken only to copy a pointer.
// Below the facade the platform class and the core take their own locks (api/VQPathweave.h).
// Failure: nothing is reported back but the version texts and isAdPlaying. Registration and
// session-start outcomes reach only the observer operation, which does nothing; a network probe
// that cannot run reports the type 0 (CELLULAR). An exception thrown by the application's
// listener is caught, reported on standard error, and ends only that listener call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "VQExport.h"
#include "ads/KeltraneGenericAdProtocol.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "ads/VQKeltraneSSAIDelegate.h"
#include "api/VQPathweave.h"
#include "api/VQPathweaveEnums.h"
#include "api/VQPathweaveModels.h"
#include "api/VQPathweaveObserver.h"
#include "info/VQAssetInformation.h"
#include "info/VQRegistrationInformation.h"

namespace VQPathweaveFacade {

class VQ_EXPORT GenericVQWrapper : public VQPathweavePlatform::VQPathweaveObserver,
                                   public VQKeltraneSSAIDelegate,
                                   public std::enable_shared_from_this<GenericVQWrapper> {
 public:
  using VQPathweave = VQPathweavePlatform::VQPathweave;

  GenericVQWrapper();
  ~GenericVQWrapper() override;
  GenericVQWrapper(const GenericVQWrapper&) = delete;
  GenericVQWrapper& operator=(const GenericVQWrapper&) = delete;

  // The process-wide instance: made on the first call from any thread, never released.
  static const std::shared_ptr<GenericVQWrapper>& shared();

  // ---- the observer of every session start made through the shared instance: does nothing
  void sessionInitializationCompleted(VQPathweavePlatform::VQPathweaveInitializationStatus status,
                                      const std::string& description, int64_t cmdId,
                                      bool fernwickPermission) override;

  // Live flag of the last presentation information; cleared by each session start.
  virtual bool isLive() const;
  virtual void setIsLive(bool isLive);

  // ---- versions
  virtual std::optional<std::string> getCoreSDKVersion();  // the platform class's text
  virtual std::string getKeltraneSSAIVersion();            // "6"

  // ---- descriptive reports
  virtual void reportSDKVersion(const std::string& sdkVersion);
  // The device's HDR modes as "HLG", "HDR10", "DolbyVision" joined by commas, or "SDR".
  virtual void reportDeviceCapabilities();
  virtual void reportCustomMetadata(const std::string& key, const std::string& value);
  virtual void reportVideoQuality(const std::string& videoQuality);
  virtual void reportDeviceMarketingName(const std::string& deviceMarketingName);
  // A non-empty id is reported and from then on the vendor identifier never is; the empty text
  // reports the vendor identifier, unless the application has given its own id before.
  virtual void reportDeviceID(const std::string& deviceID);
  virtual void reportAppData(const std::string& appName, const std::string& appVersion);
  // Sets the process-wide trace switch, then the core's own switch.
  virtual void enableLogTrace(bool logStTrace);
  virtual void reportError(const std::string& error, int64_t playbackPosMilliSec);
  virtual void reportStringDimension(VQPathweavePlatform::VQStringDimension dimension,
                                     const std::string& value);
  virtual void reportMediaTrackInfo(bool isSubtitleActive, const std::string& subtitleTrack,
                                    const std::string& audioTrack, bool isVDSActive);
  virtual void reportNetworkType(VQPathweavePlatform::VQConnectionInfo connInfo);
  virtual void reportStreamInfo(const std::string& streamFormat, const std::string& mediaType,
                                const std::string& sourceType);
  virtual void reportPlayerResolution(int64_t width, int64_t height);
  // Unless the URL is exactly "NA", the URL as the manifest URL metric; then the event
  // "FALLBACK_ATTEMPT" with the description.
  virtual void reportFallbackEvent(const std::string& fallbackManifestURL,
                                   const std::string& description);
  virtual void reportLocation(double latitude, double longitude);  // the platform ignores it

  // ---- chunks, presentation and playback reports (positions and durations in ms)
  virtual void reportChunkRequest(const VQPathweavePlatform::VQChunkInformation& chunkInfo);
  // A chunk with this bitrate, the fragment duration (-1 when absent) and the URL; reported
  // only when the bitrate is above 0.
  virtual void reportChunkRequest(int64_t bitrate, const std::optional<int64_t>& fragmentDuration,
                                  const std::optional<std::string>& url);
  // isLive takes the presentation's live flag, also without a core instance.
  virtual void setPresentationInformation(
      const VQPathweavePlatform::VQPresentationInfo& presentationInfo);
  virtual void reportDownloadRate(int64_t downloadRate);
  // While an ad plays a start is an ad buffering start; each kind of buffering reaches the core
  // once until it completes. A completion closes an open content buffering first, else an
  // open ad buffering (reported only while the ad still plays).
  virtual void reportBufferingStarted();
  virtual void reportBufferingCompleted();
  virtual void reportABRSwitch(int64_t prevBitrate, int64_t newBitrate);
  virtual void reportFrameLoss(int64_t lossCnt);
  virtual void reportPresentationSize(int64_t width, int64_t height);
  virtual void reportPlayerSeekCompleted(int64_t seekEndPos);
  virtual void reportPlayerSeekStarted();
  virtual void reportPlayerState(VQPathweavePlatform::VQPlayerState playerState);

  // ---- registration and session
  // Writes the trace line when the trace switch is on, then registers customer and player,
  // reports the player and then the base player, whatever the registration's outcome.
  virtual void registerForVQSDK(const VQRegistrationInformation& registrationInformation);
  virtual void reportExperimentName(const std::string& experimentName);
  virtual void reportSubPropertyID(const std::string& subPropertyId);
  virtual void reportAppSessionID(const std::string& appSessionId);
  virtual void reportViewSessionID(const std::string& viewSessionId);
  virtual void reportUserInitiatedPlayback();
  // Clears the buffering, ad-playing and live flags, reports the device facts, the marketing
  // name and the device id, then starts the session on the shared instance with the network
  // type of a one-shot probe and the asset's content metadata. Call registerForVQSDK first.
  virtual void initialiseSession(const std::string& registrationUri,
                                 const VQAssetInformation& assetInformation);

  // ---- ad tracking
  // A position below 0 is ignored; otherwise the core and then the current tracker get it.
  virtual void updatePlaybackPosition(int64_t currentPosition);
  virtual void setQuaymarkEndpointDetails(const std::string& url, const std::string& qmtoken,
                                          const std::string& qmid, const std::string& cid);
  virtual void setPelloraEndpointDetails(const std::string& url, const std::string& plapikey,
                                         const std::string& plsession, const std::string& cid);
  // Whether an ad plays, as the tracker's ad events say.
  virtual bool isAdPlaying();
  virtual std::weak_ptr<KeltraneGenericAdProtocol> keltraneGenericAdDelegate() const;
  virtual void setKeltraneGenericAdDelegate(std::weak_ptr<KeltraneGenericAdProtocol> listener);
  virtual std::shared_ptr<VQKeltraneSSAIAdManager> keltraneAdManager() const;
  // Replacing the tracker (with another or with none) ends the ad it was playing, if any:
  // isAdPlaying() is false until the next tracker's ad events say otherwise.
  virtual void setKeltraneAdManager(std::shared_ptr<VQKeltraneSSAIAdManager> adManager);
  // A new tracker for the stream, replacing the facade's previous one, whose tracking ends
  // (resetTracking: its metadata request is cancelled, no retry of it runs); call after
  // initialiseSession for a stream with inserted ads.
  virtual void setupKeltraneSSAI(const std::string& streamURL, bool isLive);

  // ---- the tracker's delegate operation: reports the ad to the core, then by state the ad
  // state (with the ad's playback time for "playing"), the ad-playing flag and the listener's
  // event; other states write "Other events" on standard output. A null entry is ignored.
  void notifyKeltraneSSAIAdEvent(VQPathweavePlatform::VQAdState state,
                                 const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) override;

  // ---- type-level operations
  static void disableManifestsFetch(bool disable);
  static void updateSubscriber(const std::string& subscriberId, const std::string& subscriberType,
                               const std::string& subscriberMetadata);
  // On the core instance of the shared instance (made now when it does not exist yet).
  static void reportMetricValue(VQPathweavePlatform::VQOverridableMetric metricToOverride,
                                const std::string& value);
  static void reportBasePlayerInfo(const std::string& basePlayerName,
                                   const std::string& basePlayerVersion);

 protected:
  // Asked once per instance, at the first operation that needs the core instance: the platform
  // class's shared instance. A subclass may give another one, or none; what it gives is kept.
  virtual VQPathweave* obtainCoreInstance();

 private:
  // The core instance, obtained on the first call; null when absent.
  VQPathweave* coreInstance();
  // The core part of a session start; runs on the shared instance.
  void startCoreSession(VQPathweavePlatform::VQKDXMode mode, const std::string& registrationUri,
                        const std::string& manifestURL, const std::optional<std::string>& metaURL,
                        const VQAssetInformation& asset);
  // What the tracker's bridge holds: the owning shared_ptr's weak reference, or, for an
  // instance no shared_ptr owns, one that ends with this object.
  std::weak_ptr<GenericVQWrapper> weakSelf();

  std::once_flag coreInstanceOnce_;
  VQPathweave* vqPathweave_ = nullptr;  // written once under coreInstanceOnce_

  std::atomic<bool> isDeviceIdSetByClient_{false};
  std::atomic<bool> isContentBuffering_{false};
  std::atomic<bool> isAdBuffering_{false};
  std::atomic<bool> isAdStreaming_{false};
  std::atomic<bool> isLive_{false};

  mutable std::mutex referencesLock_;
  // Both guarded by referencesLock_.
  std::weak_ptr<KeltraneGenericAdProtocol> keltraneGenericAdDelegate_;
  std::shared_ptr<VQKeltraneSSAIAdManager> keltraneAdManager_;

  // Gives an instance that no shared_ptr owns a weak reference that expires with it.
  const std::shared_ptr<const char> lifetimeAnchor_;
};

}  // namespace VQPathweaveFacade
