#include "wrapper/NetworkProbe.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "wrapper/NetworkTypeClassification.h"

namespace VQPathweaveFacade {
namespace {

struct InstalledSourceFactory {
  std::mutex lock;
  VQPathweavePlatform::NetworkStateSourceFactory factory;  // empty: the routing socket
};

// Never released: a monitor may be made on another thread while static destructors run.
InstalledSourceFactory& installed() {
  static InstalledSourceFactory* const kInstalled = new InstalledSourceFactory();
  return *kInstalled;
}

VQPathweavePlatform::NetworkStateSourceFactory currentSourceFactory() {
  InstalledSourceFactory& current = installed();
  std::lock_guard<std::mutex> guard(current.lock);
  return current.factory;
}

}  // namespace

std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> makeGeneralPathMonitor(
    const DeviceFacts& facts) {
  const sockaddr_in zero = VQPathweavePlatform::zeroSocketAddress();
  VQPathweavePlatform::SCNetworkReachabilityOptions options;
  options.runsOnDevice = !facts.runsInSimulator();
  options.sourceFactory = currentSourceFactory();
  return VQPathweavePlatform::SCNetworkReachability::createWithAddress(
      reinterpret_cast<const sockaddr*>(&zero), sizeof(zero), std::move(options));
}

VQPathweavePlatform::VQConnectionInfo probeNetworkTypeOnce() {
  try {
    const std::shared_ptr<DeviceFacts> facts = currentDeviceFacts();
    std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> monitor =
        makeGeneralPathMonitor(*facts);
    if (!monitor) return VQPathweavePlatform::CELLULAR;
    std::error_code dropped;
    if (!monitor->startNotifier(dropped)) return VQPathweavePlatform::CELLULAR;
    const VQPathweavePlatform::VQConnectionInfo type =
        classifyNetworkType(*monitor, *facts).value_or(VQPathweavePlatform::CELLULAR);
    monitor->stopNotifier();
    return type;
  } catch (...) {
    // Only memory exhaustion or a thread that cannot start gets here: no type could be read.
    return VQPathweavePlatform::CELLULAR;
  }
}

VQPathweavePlatform::NetworkStateSourceFactory installNetworkStateSourceFactory(
    VQPathweavePlatform::NetworkStateSourceFactory factory) {
  InstalledSourceFactory& current = installed();
  std::lock_guard<std::mutex> guard(current.lock);
  std::swap(current.factory, factory);
  return factory;
}

}  // namespace VQPathweaveFacade
