// The delegate the facade gives each ad tracker it makes: the tracker holds its delegate
// strongly, and the facade holds the tracker, so handing the tracker the facade itself would
// make a cycle that keeps both alive for ever. The bridge is what the tracker holds; it holds
// the facade weakly and passes each ad event on while the facade exists.
//
// Threads: called on the thread that reports the playhead position, like any tracker delegate.
// Locking: none of its own; the weak reference is set once, at construction.
// Failure: an event that arrives after the facade has gone is dropped silently; the bridge adds
// no exception of its own.
#pragma once

#include <memory>

#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIDelegate.h"
#include "api/VQPathweaveEnums.h"

namespace VQPathweaveFacade {

class KeltraneAdEventBridge : public VQKeltraneSSAIDelegate {
 public:
  explicit KeltraneAdEventBridge(std::weak_ptr<VQKeltraneSSAIDelegate> target);

  void notifyKeltraneSSAIAdEvent(VQPathweavePlatform::VQAdState state,
                                 const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) override;

 private:
  const std::weak_ptr<VQKeltraneSSAIDelegate> target_;
};

}  // namespace VQPathweaveFacade
