/*
 * Carries the application's calls to the platform class along two routes. Playback reports go
 * through coreInstance(), which obtains the platform object on first need and then keeps answering
 * with the same pointer, while process-wide settings go to static platform methods and work
 * without that object. The report methods return nothing, so a call skipped for want of a core
 * instance looks to the caller like a delivered one. weakSelf() supplies the reference through
 * which setupKeltraneSSAI lets a tracker's events find their way back to this object.
 */
#include "wrapper/GenericVQWrapper.h"

#include <utility>

#include "wrapper/FacadeTexts.h"
#include "wrapper/FacadeTrace.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::VQPathweave;

// The character's value is never read. The anchor exists for its reference count, which weakSelf()
// borrows, so it must be a separate allocation for each instance.
GenericVQWrapper::GenericVQWrapper() : lifetimeAnchor_(std::make_shared<const char>('\0')) {}

// Members go in reverse order of declaration, so lifetimeAnchor_, declared last, gives up its
// count before the tracker reference and the flags are destroyed. Keep it last when adding
// members. The core instance is a plain pointer that this class does not own, so nothing deletes
// it here.
GenericVQWrapper::~GenericVQWrapper() = default;

const std::shared_ptr<GenericVQWrapper>& GenericVQWrapper::shared() {
  // Never released: the network-type manager's thread and the registrar's observer call may
  // still reach it while the process ends.
  static const std::shared_ptr<GenericVQWrapper>* const kShared =
      new std::shared_ptr<GenericVQWrapper>(std::make_shared<GenericVQWrapper>());
  // The reference stays valid for the life of the process because the shared_ptr itself is on the
  // heap too, not just the object. Callers need no copy of it.
  return *kShared;
}

// An override must not call an operation that needs the core instance: it runs inside
// coreInstance()'s call_once, and entering the same once-flag again from there would never finish
// properly.
VQPathweave* GenericVQWrapper::obtainCoreInstance() { return VQPathweave::getInstance(); }

VQPathweave* GenericVQWrapper::coreInstance() {
  // An exception leaving a call_once callable leaves the flag unset, and the next report would ask
  // the source again. Catching it inside makes the failure count as the one attempt.
  std::call_once(coreInstanceOnce_, [this] {
    try {
      vqPathweave_ = obtainCoreInstance();
    } catch (...) {
      // A subclass whose source failed: the instance is absent, and stays so.
      vqPathweave_ = nullptr;
    }
  });
  // Reading without a lock is sound here: call_once returns only after the winning thread's write
  // is complete and visible to this one.
  return vqPathweave_;
}

std::weak_ptr<GenericVQWrapper> GenericVQWrapper::weakSelf() {
  // Empty when no shared_ptr has ever owned this object, for example a plain local, and also while
  // a constructor is still running.
  std::weak_ptr<GenericVQWrapper> owned = weak_from_this();
  if (!owned.expired()) return owned;
  // The aliasing constructor shares the anchor's count but points to this object. The count goes
  // from 1 to 2 for the temporary and back to 1 once the weak reference is made. When the
  // destructor releases the anchor it reaches 0, and a later lock() yields null instead of a
  // dangling pointer.
  return std::shared_ptr<GenericVQWrapper>(lifetimeAnchor_, this);
}

void GenericVQWrapper::sessionInitializationCompleted(
    VQPathweavePlatform::VQPathweaveInitializationStatus /*status*/,
    const std::string& /*description*/, int64_t /*cmdId*/, bool /*fernwickPermission*/) {
  // The facade starts sessions for the application and has nothing to do with their outcome.
}

bool GenericVQWrapper::isLive() const { return isLive_; }

// Changes the facade's flag alone; the core is not told.
void GenericVQWrapper::setIsLive(bool isLive) { isLive_ = isLive; }

// A class-level query, so asking for the version does not obtain the core instance.
std::optional<std::string> GenericVQWrapper::getCoreSDKVersion() {
  return VQPathweave::getVersion();
}

std::string GenericVQWrapper::getKeltraneSSAIVersion() { return kKeltraneSSAIVersion; }

void GenericVQWrapper::enableLogTrace(bool logStTrace) {
  // Set before the core is asked for, so the facade's switch changes even when there is no core
  // instance. Being process-wide, it also affects registrations made through other instances.
  setFacadeTrace(logStTrace);
  if (VQPathweave* core = coreInstance()) core->enableLogTrace(logStTrace);
}

// ---- calls on the core instance, each skipped when there is none

void GenericVQWrapper::reportSDKVersion(const std::string& sdkVersion) {
  if (VQPathweave* core = coreInstance()) core->reportSDKVersion(sdkVersion);
}

void GenericVQWrapper::reportCustomMetadata(const std::string& key, const std::string& value) {
  if (VQPathweave* core = coreInstance()) core->reportCustomMetadata(key, value);
}

void GenericVQWrapper::reportVideoQuality(const std::string& videoQuality) {
  if (VQPathweave* core = coreInstance()) core->reportVideoQuality(videoQuality);
}

void GenericVQWrapper::reportDeviceMarketingName(const std::string& deviceMarketingName) {
  if (VQPathweave* core = coreInstance()) core->reportDeviceMarketingName(deviceMarketingName);
}

// The position is passed on as given; the check for negative values in updatePlaybackPosition does
// not apply here.
void GenericVQWrapper::reportError(const std::string& error, int64_t playbackPosMilliSec) {
  if (VQPathweave* core = coreInstance()) core->reportError(error, playbackPosMilliSec);
}

void GenericVQWrapper::reportStringDimension(VQPathweavePlatform::VQStringDimension dimension,
                                             const std::string& value) {
  if (VQPathweave* core = coreInstance()) core->reportStringDimension(dimension, value);
}

void GenericVQWrapper::reportMediaTrackInfo(bool isSubtitleActive,
                                            const std::string& subtitleTrack,
                                            const std::string& audioTrack, bool isVDSActive) {
  if (VQPathweave* core = coreInstance()) {
    core->reportMediaTrackInfo(isSubtitleActive, subtitleTrack, audioTrack, isVDSActive);
  }
}

void GenericVQWrapper::reportNetworkType(VQPathweavePlatform::VQConnectionInfo connInfo) {
  if (VQPathweave* core = coreInstance()) core->reportNetworkType(connInfo);
}

void GenericVQWrapper::reportStreamInfo(const std::string& streamFormat,
                                        const std::string& mediaType,
                                        const std::string& sourceType) {
  if (VQPathweave* core = coreInstance()) {
    core->reportStreamInfo(streamFormat, mediaType, sourceType);
  }
}

void GenericVQWrapper::reportPlayerResolution(int64_t width, int64_t height) {
  if (VQPathweave* core = coreInstance()) core->reportPlayerResolution(width, height);
}

void GenericVQWrapper::reportLocation(double latitude, double longitude) {
  if (VQPathweave* core = coreInstance()) core->reportLocation(latitude, longitude);
}

// Forwards the chunk unfiltered. The overload taking plain values is the one that drops bitrates
// of 0 or less.
void GenericVQWrapper::reportChunkRequest(
    const VQPathweavePlatform::VQChunkInformation& chunkInfo) {
  if (VQPathweave* core = coreInstance()) core->reportChunkRequest(chunkInfo);
}

void GenericVQWrapper::setPresentationInformation(
    const VQPathweavePlatform::VQPresentationInfo& presentationInfo) {
  // Writes the member directly, so a subclass that overrides setIsLive is not called for this
  // change.
  isLive_ = presentationInfo.isLive();
  if (VQPathweave* core = coreInstance()) core->setPresentationInformation(presentationInfo);
}

void GenericVQWrapper::reportDownloadRate(int64_t downloadRate) {
  if (VQPathweave* core = coreInstance()) core->reportDownloadRate(downloadRate);
}

void GenericVQWrapper::reportABRSwitch(int64_t prevBitrate, int64_t newBitrate) {
  if (VQPathweave* core = coreInstance()) core->reportABRSwitch(prevBitrate, newBitrate);
}

void GenericVQWrapper::reportFrameLoss(int64_t lossCnt) {
  if (VQPathweave* core = coreInstance()) core->reportFrameLoss(lossCnt);
}

void GenericVQWrapper::reportPresentationSize(int64_t width, int64_t height) {
  if (VQPathweave* core = coreInstance()) core->reportPresentationSize(width, height);
}

void GenericVQWrapper::reportPlayerSeekCompleted(int64_t seekEndPos) {
  if (VQPathweave* core = coreInstance()) core->reportPlayerSeekCompleted(seekEndPos);
}

void GenericVQWrapper::reportPlayerSeekStarted() {
  if (VQPathweave* core = coreInstance()) core->reportPlayerSeekStarted();
}

// Player states leave the buffering and ad flags untouched; those follow the buffering calls and
// the tracker's ad events.
void GenericVQWrapper::reportPlayerState(VQPathweavePlatform::VQPlayerState playerState) {
  if (VQPathweave* core = coreInstance()) core->reportPlayerState(playerState);
}

void GenericVQWrapper::reportAppSessionID(const std::string& appSessionId) {
  if (VQPathweave* core = coreInstance()) core->reportAppSessionID(appSessionId);
}

void GenericVQWrapper::reportViewSessionID(const std::string& viewSessionId) {
  if (VQPathweave* core = coreInstance()) core->reportViewSessionID(viewSessionId);
}

void GenericVQWrapper::reportUserInitiatedPlayback() {
  if (VQPathweave* core = coreInstance()) core->reportUserInitiatedPlayback();
}

// ---- class calls, which need no core instance

void GenericVQWrapper::reportAppData(const std::string& appName, const std::string& appVersion) {
  VQPathweave::reportAppData(appName, appVersion);
}

void GenericVQWrapper::reportExperimentName(const std::string& experimentName) {
  VQPathweave::reportExperimentName(experimentName);
}

void GenericVQWrapper::reportSubPropertyID(const std::string& subPropertyId) {
  VQPathweave::reportSubPropertyID(subPropertyId);
}

// All four arguments are strings, so two swapped ones still compile. Keep the order the same here
// and in the platform call.
void GenericVQWrapper::setQuaymarkEndpointDetails(const std::string& url,
                                                  const std::string& qmtoken,
                                                  const std::string& qmid,
                                                  const std::string& cid) {
  VQPathweave::setQuaymarkEndpoint(url, qmtoken, qmid, cid);
}

void GenericVQWrapper::setPelloraEndpointDetails(const std::string& url,
                                                 const std::string& plapikey,
                                                 const std::string& plsession,
                                                 const std::string& cid) {
  VQPathweave::setPelloraEndpoint(url, plapikey, plsession, cid);
}

void GenericVQWrapper::disableManifestsFetch(bool disable) {
  VQPathweave::disableManifestsFetch(disable);
}

void GenericVQWrapper::updateSubscriber(const std::string& subscriberId,
                                        const std::string& subscriberType,
                                        const std::string& subscriberMetadata) {
  VQPathweave::updateSubscriber(subscriberId, subscriberType, subscriberMetadata);
}

void GenericVQWrapper::reportMetricValue(VQPathweavePlatform::VQOverridableMetric metricToOverride,
                                         const std::string& value) {
  // Being static, this has no instance of its own and, unlike its neighbours, needs a core
  // instance. A subclass object's obtainCoreInstance() is therefore not consulted unless that
  // object is the shared one.
  if (VQPathweave* core = shared()->coreInstance()) {
    core->reportMetricValue(metricToOverride, value);
  }
}

void GenericVQWrapper::reportBasePlayerInfo(const std::string& basePlayerName,
                                            const std::string& basePlayerVersion) {
  VQPathweave::reportBasePlayerInfo(basePlayerName, basePlayerVersion);
}

}  // namespace VQPathweaveFacade
