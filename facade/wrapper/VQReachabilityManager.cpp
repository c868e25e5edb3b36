#include "wrapper/VQReachabilityManager.h"

#include <optional>
#include <string>
#include <utility>

#include "VQExitSequence.h"
#include "VQLogOutput.h"
#include "device/DeviceFacts.h"
#include "reachability/NSNotificationCenter.h"
#include "reachability/SCNetworkReachability.h"
#include "wrapper/GenericVQWrapper.h"
#include "wrapper/NetworkProbe.h"
#include "wrapper/NetworkTypeClassification.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::kReachabilityChangedNotification;
using VQPathweavePlatform::NSNotification;
using VQPathweavePlatform::NSNotificationCenter;
using VQPathweavePlatform::SCNetworkReachability;

namespace {

constexpr char kNoMonitorWarning[] =
    "VQReachabilityManager: no network monitor could be made; network-type changes are not "
    "reported\n";

std::shared_ptr<SCNetworkReachability> makeMonitorOrNone() {
  try {
    return makeGeneralPathMonitor(*currentDeviceFacts());
  } catch (...) {
    // Only memory exhaustion gets here: the manager then has no monitor, as when the platform
    // gives none.
    return nullptr;
  }
}

void warnNoMonitor() {
  if (vqlog::allows(vqlog::kWarningLevel)) vqlog::writeLine(kNoMonitorWarning);
}

}  // namespace

VQReachabilityManager::VQReachabilityManager() : VQReachabilityManager(makeMonitorOrNone()) {}

VQReachabilityManager::VQReachabilityManager(std::shared_ptr<SCNetworkReachability> reachability)
    : reachability_(std::move(reachability)) {}

VQReachabilityManager::~VQReachabilityManager() {
  if (!reachability_) return;
  // The stop first: it waits for a handler running on the monitor's thread, which the
  // centre's removal does not.
  reachability_->stopNotifier();
  try {
    NSNotificationCenter::defaultCenter().removeObserver(this);
  } catch (...) {
    // Only memory exhaustion gets here; with the notifier stopped nothing posts to this one.
  }
}

const std::shared_ptr<VQReachabilityManager>& VQReachabilityManager::shared() {
  // Never released: the monitor's thread may still post to it while the process ends. Its
  // monitor stops first in the exit's order, before anything the reports reach goes.
  static const std::shared_ptr<VQReachabilityManager>* const kShared = [] {
    auto* made =
        new std::shared_ptr<VQReachabilityManager>(std::make_shared<VQReachabilityManager>());
    VQReachabilityManager* manager = made->get();
    vqexit::registerStopStep(vqexit::ExitStage::NetworkMonitor, [manager] {
      // Without a monitor there is nothing to stop (and no warning to write at exit).
      if (manager->reachability_) manager->stopMonitoring();
      return vqexit::StopResult::Ended;
    });
    return made;
  }();
  return *kShared;
}

void VQReachabilityManager::startMonitoring() {
  if (!reachability_) {
    warnNoMonitor();
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  try {
    // One registration however often the application starts: a second one would report
    // every change once more.
    if (!registered_) {
      NSNotificationCenter::defaultCenter().addObserver(
          this, [this](const NSNotification& notification) { reachabilityChanged(notification); },
          kReachabilityChangedNotification, reachability_.get());
      registered_ = true;
    }
    // A notifier that cannot start is dropped (one warning says monitoring is unavailable):
    // the registration stays, and nothing arrives until a later start succeeds.
    startNotifierOrWarn(*reachability_);
  } catch (...) {
    // Only memory exhaustion gets here; it ends like a notifier that cannot start.
  }
}

void VQReachabilityManager::stopMonitoring() {
  if (!reachability_) {
    warnNoMonitor();
    return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  reachability_->stopNotifier();
  try {
    NSNotificationCenter::defaultCenter().removeObserver(this, kReachabilityChangedNotification,
                                                         reachability_.get());
  } catch (...) {
    // Only memory exhaustion gets here; with the notifier stopped nothing is posted anyway.
  }
  registered_ = false;
}

void VQReachabilityManager::reachabilityChanged(const NSNotification& notification) {
  // Once the process has begun to end, the core may be draining or gone: nothing is reported.
  if (vqexit::exitHasBegun()) return;
  // Registered for the manager's own monitor only, so this is that monitor.
  const std::shared_ptr<SCNetworkReachability> monitor =
      notification.objectAs<SCNetworkReachability>();
  if (!monitor) return;
  const std::optional<VQPathweavePlatform::VQConnectionInfo> type =
      classifyNetworkType(*monitor, *currentDeviceFacts());
  // A monitor that has lost the network's state claims none; no type is made up for it.
  if (type) GenericVQWrapper::shared()->reportNetworkType(*type);
}

}  // namespace VQPathweaveFacade
