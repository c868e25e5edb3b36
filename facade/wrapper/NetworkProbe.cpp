#include "wrapper/NetworkProbe.h"

#include <atomic>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "VQLogOutput.h"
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

// Set while monitoring is known to be unavailable and that has been said. Constant-initialised,
// so usable before and after every dynamic initialisation.
std::atomic<bool> gUnavailableSaid{false};

void warnUnavailable(const std::error_code& reason) {
  if (gUnavailableSaid.exchange(true)) return;
  if (!vqlog::allows(vqlog::kErrorLevel)) return;
  const std::string why = reason ? reason.message() : std::string("no network monitor");
  vqlog::writeLine("VQPathweaveFacade: network monitoring is unavailable (" + why +
                   "); the network type is not reported\n");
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

bool startNotifierOrWarn(VQPathweavePlatform::SCNetworkReachability& monitor) {
  std::error_code error;
  if (monitor.startNotifier(error)) {
    gUnavailableSaid = false;
    return true;
  }
  try {
    warnUnavailable(error);
  } catch (...) {
    // Only memory exhaustion gets here; the warning is lost, nothing else.
  }
  return false;
}

std::optional<VQPathweavePlatform::VQConnectionInfo> probeNetworkTypeOnce() {
  try {
    const std::shared_ptr<DeviceFacts> facts = currentDeviceFacts();
    std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> monitor =
        makeGeneralPathMonitor(*facts);
    if (!monitor) {
      warnUnavailable({});
      return std::nullopt;
    }
    if (!startNotifierOrWarn(*monitor)) return std::nullopt;
    const std::optional<VQPathweavePlatform::VQConnectionInfo> type =
        classifyNetworkType(*monitor, *facts);
    monitor->stopNotifier();
    return type;
  } catch (...) {
    // Only memory exhaustion or a thread that cannot start gets here: no type could be read.
    return std::nullopt;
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
