// The application's ad-event listener: the facade hands each ad event of the tracker on to the
// object registered as its keltraneGenericAdDelegate.
//
// The facade holds the listener weakly (std::weak_ptr): it never keeps the listener alive, and
// once the listener is gone the facade skips the call.
// Threads: called on the thread that reports the playhead position, after the facade's reports
// to the core, one event at a time.
// Contract: adInfo is a copy of the timeline entry made for this call (never null); it shares
// the entry's progress flags and beacons. An implementation must not throw.
#pragma once

#include <memory>

#include "VQExport.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIAdSate.h"

namespace VQPathweaveFacade {

class VQ_EXPORT KeltraneGenericAdProtocol {
 public:
  virtual ~KeltraneGenericAdProtocol() = default;

  virtual void notifyKeltraneSSAIAdEvent(VQKeltraneSSAIAdSate eventName,
                                         const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) = 0;
};

}  // namespace VQPathweaveFacade
