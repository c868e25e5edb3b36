#include "wrapper/VQReachabilityManager.h"

#include <string>
#include <system_error>
#include <utility>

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
  // Never released: the monitor's thread may still post to it while the process ends.
  static const std::shared_ptr<VQReachabilityManager>* const kShared =
      new std::shared_ptr<VQReachabilityManager>(std::make_shared<VQReachabilityManager>());
  return *kShared;
}

void VQReachabilityManager::startMonitoring() {
  if (!reachability_) {
    warnNoMonitor();
    return;
  }
  try {
    NSNotificationCenter::defaultCenter().addObserver(
        this, [this](const NSNotification& notification) { reachabilityChanged(notification); },
        kReachabilityChangedNotification, reachability_.get());
    // A notifier that cannot start is dropped: the registration stays, and nothing arrives.
    std::error_code dropped;
    reachability_->startNotifier(dropped);
  } catch (...) {
    // Only memory exhaustion gets here; it ends like a notifier that cannot start.
  }
}

void VQReachabilityManager::stopMonitoring() {
  if (!reachability_) {
    warnNoMonitor();
    return;
  }
  reachability_->stopNotifier();
  try {
    NSNotificationCenter::defaultCenter().removeObserver(this, kReachabilityChangedNotification,
                                                         reachability_.get());
  } catch (...) {
    // Only memory exhaustion gets here; with the notifier stopped nothing is posted anyway.
  }
}

void VQReachabilityManager::reachabilityChanged(const NSNotification& notification) {
  // Registered for the manager's own monitor only, so this is that monitor.
  const std::shared_ptr<SCNetworkReachability> monitor =
      notification.objectAs<SCNetworkReachability>();
  if (!monitor) return;
  const VQPathweavePlatform::VQConnectionInfo type =
      classifyNetworkType(*monitor, *currentDeviceFacts());
  GenericVQWrapper::shared()->reportNetworkType(type);
}

}  // namespace VQPathweaveFacade
