// The ad tracker's delegate interface: the receiver of the ad events that a playhead tick
// raises. GenericVQWrapper implements it; any class may.
//
// The tracker holds its delegate strongly (std::shared_ptr), so the delegate lives at least as
// long as the tracker.
// Threads: called on the thread that reports the playhead position, one event at a time, in
// the tracker's order, while the tracker holds none of its locks; an implementation may call
// back into the tracker's public operations.
// Contract: adInfo is the timeline entry itself (the same object on every call for that ad),
// never null; state is one of the VQAdState values the tracker produces (2, 5, 8, 9, 12, 13,
// 14). An implementation must not throw: the call runs inside the application's report.
#pragma once

#include <memory>

#include "VQExport.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "api/VQPathweaveEnums.h"

namespace VQPathweaveFacade {

class VQ_EXPORT VQKeltraneSSAIDelegate {
 public:
  virtual ~VQKeltraneSSAIDelegate() = default;

  virtual void notifyKeltraneSSAIAdEvent(VQPathweavePlatform::VQAdState state,
                                         const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) = 0;
};

}  // namespace VQPathweaveFacade
