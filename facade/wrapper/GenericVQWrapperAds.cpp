// GenericVQWrapper: the ad-insertion tracker and its ad events.
#include <exception>
#include <utility>

#include "VQLogOutput.h"
#include "ads/KeltraneAdInternals.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "wrapper/FacadeReportValues.h"
#include "wrapper/FacadeTexts.h"
#include "wrapper/GenericVQWrapper.h"
#include "wrapper/KeltraneAdEventBridge.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::VQPathweave;

namespace {

// The application's listener runs inside the application's own position report; a throw from
// it must not cut the tracker's tick short.
void notifyListener(KeltraneGenericAdProtocol& listener, VQKeltraneSSAIAdSate event,
                    const std::shared_ptr<VQKeltraneSSAIAdInfo>& copy) {
  try {
    listener.notifyKeltraneSSAIAdEvent(event, copy);
  } catch (const std::exception& error) {
    vqlog::writeLine(std::string("GenericVQWrapper: the ad listener threw: ") + error.what() +
                     "\n");
  } catch (...) {
    vqlog::writeLine("GenericVQWrapper: the ad listener threw\n");
  }
}

}  // namespace

bool GenericVQWrapper::isAdPlaying() { return isAdStreaming_; }

std::weak_ptr<KeltraneGenericAdProtocol> GenericVQWrapper::keltraneGenericAdDelegate() const {
  std::lock_guard<std::mutex> guard(referencesLock_);
  return keltraneGenericAdDelegate_;
}

void GenericVQWrapper::setKeltraneGenericAdDelegate(
    std::weak_ptr<KeltraneGenericAdProtocol> listener) {
  std::lock_guard<std::mutex> guard(referencesLock_);
  keltraneGenericAdDelegate_ = std::move(listener);
}

std::shared_ptr<VQKeltraneSSAIAdManager> GenericVQWrapper::keltraneAdManager() const {
  std::lock_guard<std::mutex> guard(referencesLock_);
  return keltraneAdManager_;
}

void GenericVQWrapper::setKeltraneAdManager(std::shared_ptr<VQKeltraneSSAIAdManager> adManager) {
  std::shared_ptr<VQKeltraneSSAIAdManager> previous;
  bool replaced = false;
  {
    std::lock_guard<std::mutex> guard(referencesLock_);
    previous = std::exchange(keltraneAdManager_, std::move(adManager));
    replaced = previous != keltraneAdManager_;
  }
  // The tracker that goes sends no further event, its ad's "complete" included: the ad ends
  // here, or every later buffering would count as ad buffering.
  if (replaced) isAdStreaming_ = false;
  // `previous` may be the last reference: the tracker goes here, outside the lock.
}

void GenericVQWrapper::setupKeltraneSSAI(const std::string& streamURL, bool isLive) {
  auto tracker = std::make_shared<VQKeltraneSSAIAdManager>();
  const std::shared_ptr<VQKeltraneSSAIAdManager> replaced = keltraneAdManager();
  setKeltraneAdManager(tracker);
  // Nobody reads the replaced tracker's timeline any more: its metadata request ends now, and
  // no retry of it starts, so it holds back no other tracker's request on the shared client.
  if (replaced && replaced != tracker) replaced->resetTracking();
  tracker->setDelegate(std::make_shared<KeltraneAdEventBridge>(weakSelf()));
  tracker->setup(streamURL, isLive);
}

void GenericVQWrapper::updatePlaybackPosition(int64_t currentPosition) {
  if (currentPosition < 0) return;
  if (VQPathweave* core = coreInstance()) core->reportPlaybackPosition(currentPosition);
  // Held for the whole tick: a listener may replace or drop the facade's tracker meanwhile.
  const std::shared_ptr<VQKeltraneSSAIAdManager> tracker = keltraneAdManager();
  if (tracker) tracker->reportPlaybackPosition(currentPosition);
}

void GenericVQWrapper::notifyKeltraneSSAIAdEvent(
    VQPathweavePlatform::VQAdState state, const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) {
  if (!adInfo) return;
  const std::shared_ptr<VQKeltraneSSAIAdInfo> copy = KeltraneAdInternals::copyAdInfo(*adInfo);
  VQPathweave* core = coreInstance();
  if (core) core->reportAdInfo(adInfoForCore(*copy));

  const AdEventHandling handling = adEventHandling(state);
  if (core && handling.reportsPlaybackTime) {
    core->reportAdPlaybackTime(copy->getAdCurrentPlybackTime());
  }
  if (core && handling.reportsState) core->reportAdState(state);
  if (handling.adPlaying == AdPlayingChange::Set) isAdStreaming_ = true;
  if (handling.adPlaying == AdPlayingChange::Cleared) isAdStreaming_ = false;

  if (!handling.listenerEvent) {
    vqlog::writeOutputLine(std::string(kOtherEventsLine) + "\n");
    return;
  }
  if (const std::shared_ptr<KeltraneGenericAdProtocol> listener =
          keltraneGenericAdDelegate().lock()) {
    notifyListener(*listener, *handling.listenerEvent, copy);
  }
}

}  // namespace VQPathweaveFacade
