// Session API: the session start.

#include "ExperienceProbe.h"
#include "MetricsStorage.h"
#include "ObserverNotification.h"
#include "VQInstrumentation.h"
#include "VQLogOutput.h"
#include "VQLogger.h"
#include "VQPathweave.h"
#include "VQPathweaveSessionRegistrar.h"
#include "VQiOSHttpCurl.h"

namespace VQPathweaveSDK {

namespace {

constexpr int kStartFailed = -1;

// playerName/customerID/VQPathweave<sdk>/platform/component/<os>v<osVersion>/model
std::string userAgentText(const AsyncSDKInitialisationEntry& entry, const std::string& os) {
  return entry.playerName + "/" + entry.customerID + "/VQPathweave" + entry.sdkVersion + "/" +
         entry.platform + "/" + entry.component + "/" + os + "v" + entry.osVersion + "/" +
         entry.model;
}

}  // namespace

bool VQPathweave::isSuperseded(const AsyncSDKInitialisationEntry& entry) {
  return entry.cmdIdx != sdkInitCmdIdx_.load();
}

bool VQPathweave::downloadCancelled(const AsyncSDKInitialisationEntry& entry) {
  return shuttingDown_.load() || isSuperseded(entry);
}

int VQPathweave::initializeSession(VQKDXMode mode, const char* registrationURI,
                                   const std::string& manifestURL, const char* metaURL,
                                   const VQContentMetadata& metadata,
                                   VQPathweaveObserver* observer) {
  VQInstrumentation scope("initializeSession");
  try {
    if (tracing()) {
      traceS(" initializeSession mode=" + std::to_string(static_cast<int>(mode)) +
             ", manifestURL=" + manifestURL + ", metaURL=" + textOrEmpty(metaURL) +
             ", assetID=" + textOrEmpty(metadata.assetID) +
             ", assetName=" + textOrEmpty(metadata.assetName) +
             (observer != nullptr ? ", observer is set" : ", observer is NOT set") +
             "vId=" + textOrEmpty(metadata.videoId));
    }
    if (refusedWhileNotifying("initializeSession")) return kStartFailed;
    VQLockGuard guard(lock_);

    previousSubtitleTrack_ = "OFF";
    previousAudioTrack_ = "NA";
    presentationInfoExternalSet_ = false;
    presentationInfoInternalSet_ = false;
    presentationInfoExternal_.Reset();
    presentationInfoInternal_.Reset();
    presentationInfoConcluded_.Reset();

    // The previous session's downloads end here for good, also one of them that the registrar
    // thread is just about to begin (the cancel of every running GET below would miss it, and
    // it would hold up the new registration for its whole time-out).
    if (currentEntry_ != nullptr && currentEntry_->downloads != nullptr) {
      currentEntry_->downloads->cancel();
    }
    currentEntry_.reset();
    // The new index is in force before any download is cancelled below, so a registration of
    // an older session that is cut short sees itself superseded and makes no further attempt.
    const int index = ++sdkInitCmdIdx_;
    currentEntry_ = std::make_unique<AsyncSDKInitialisationEntry>(index);
    AsyncSDKInitialisationEntry& entry = *currentEntry_;
    entry.downloads = std::make_shared<VQRequestCancel>();

    MetricsStorage* store = MetricsStorage::instance();
    std::string subscriberID, subscriberType, subscriberTag, domainName;
    entry.registrationURI = textOrEmpty(registrationURI);
    MetricsStorage::getCustomerInfo(entry.customerID, subscriberID, subscriberType,
                                    subscriberTag);
    entry.platform = store->getPlayerPlatform();
    entry.component = store->getPlayerComponent();
    entry.sdkVersion = store->getSDKVersion();
    MetricsStorage::getPlayerDomainInfo(entry.playerName, domainName);
    entry.observer = observer;
    entry.callback = &VQPathweave::sdkSessionRegistrationCallback;
    entry.downloadsCancelled = &VQPathweave::downloadCancelled;
    entry.mode = mode;
    entry.manifestURL = manifestURL;
    entry.metaURL = textOrEmpty(metaURL);
    entry.assetId = textOrEmpty(metadata.assetID);
    entry.assetName = textOrEmpty(metadata.assetName);
    entry.videoId = textOrEmpty(metadata.videoId);
    entry.contentType = textOrEmpty(metadata.contentType);
    entry.drmProtection = textOrEmpty(metadata.drmProtection);
    entry.episodeNumber = textOrEmpty(metadata.episodeNumber);
    entry.genre = textOrEmpty(metadata.genre);
    entry.season = textOrEmpty(metadata.season);
    entry.seriesTitle = textOrEmpty(metadata.seriesTitle);

    // The probe resets the store under its own lock and has the new stream described before
    // it lets go of it: a report from another thread then builds its record either for the
    // previous view or for the new session with its identity, never from an empty store
    // (such a record would fail the payload's gate and be lost).
    ExperienceProbe::getInstance()->reset(index, [store, &entry] {
      store->setStreamInfo(entry.manifestURL, entry.metaURL, entry.assetId, entry.assetName,
                           entry.videoId);
      store->setAssetInfo(entry.assetId, entry.assetName, entry.videoId);
      store->setAssetMetadata(entry.contentType, entry.drmProtection, entry.episodeNumber,
                              entry.genre, entry.season, entry.seriesTitle);
    });
    VQiOSHttpCurl::cancelNetworkGetReqs();

    std::string os, screenWidth, screenHeight;
    MetricsStorage::getDeviceInfo(entry.brand, entry.model, os, entry.osVersion,
                                  entry.netOperator, screenWidth, screenHeight);
    entry.scrnRes = screenWidth + "x" + screenHeight;
    entry.userAgent = userAgentText(entry, os);

    VQPathweaveSessionRegistrar::instance(kRegistrarQueueLimit)->RegisterSession(entry);
    return entry.cmdIdx;
  } catch (const std::exception& error) {
    const std::string text = "Unhandled Exception - initializeSession ";
    writeTagged(text + error.what(), false);
    VQLogger::e(StackTraceLogTag, text);
    return kStartFailed;
  } catch (...) {
    const std::string text = "Unhandled Exception - initializeSession ";
    writeTagged(text, false);
    VQLogger::e(StackTraceLogTag, text);
    return kStartFailed;
  }
}

}  // namespace VQPathweaveSDK
