#include "wrapper/KeltraneAdEventBridge.h"

#include <utility>

namespace VQPathweaveFacade {

KeltraneAdEventBridge::KeltraneAdEventBridge(std::weak_ptr<VQKeltraneSSAIDelegate> target)
    : target_(std::move(target)) {}

void KeltraneAdEventBridge::notifyKeltraneSSAIAdEvent(
    VQPathweavePlatform::VQAdState state, const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) {
  // The strong reference lasts for the call, so the facade cannot go while it handles the event.
  if (const std::shared_ptr<VQKeltraneSSAIDelegate> target = target_.lock()) {
    target->notifyKeltraneSSAIAdEvent(state, adInfo);
  }
}

}  // namespace VQPathweaveFacade
