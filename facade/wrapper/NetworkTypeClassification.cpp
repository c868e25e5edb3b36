/*
 * Turns one observed network path into the connection type to report, or into nothing when the
 * monitor has observed none. The monitor overload takes a single path and hands it to the path
 * overload, which consults the radio technologies only for a cellular modem on a device.
 */
#include "wrapper/NetworkTypeClassification.h"

#include <string>
#include <vector>

namespace VQPathweaveFacade {

using VQPathweavePlatform::InterfaceKind;
using VQPathweavePlatform::VQConnectionInfo;

VQConnectionInfo cellularConnectionType(const DeviceFacts& facts) {
  const std::vector<std::string> technologies = facts.serviceCurrentRadioAccessTechnology();
  // back() below is undefined on an empty vector.
  if (technologies.empty()) return VQPathweavePlatform::CELLULAR;
  // The platform lists one technology per telephony service; the last one listed decides.
  const std::string& technology = technologies.back();
  // With LTE then Edge listed, back() is Edge, so the result is CELLULAR_2G.
  if (technology == CTRadioAccessTechnologyLTE) return VQPathweavePlatform::CELLULAR_4G;
  if (technology == CTRadioAccessTechnologyWCDMA) return VQPathweavePlatform::CELLULAR_3G;
  if (technology == CTRadioAccessTechnologyEdge) return VQPathweavePlatform::CELLULAR_2G;
  return VQPathweavePlatform::CELLULAR;
}

VQConnectionInfo classifyNetworkType(const VQPathweavePlatform::NetworkPath& path,
                                     bool runsOnDevice, const DeviceFacts& facts) {
  // Tested first, so an unreachable path gives NOT_REACHABLE even in a simulator.
  if (!path.reachable) return VQPathweavePlatform::NOT_REACHABLE;
  // A simulator shows the host's network, whatever carries it.
  if (!runsOnDevice) return VQPathweavePlatform::WIFI;
  switch (path.kind) {
    case InterfaceKind::Wireless:
      return VQPathweavePlatform::WIFI;
    case InterfaceKind::CellularModem:
      return cellularConnectionType(facts);
    case InterfaceKind::WiredOrOther:
      break;
  }
  // Outside the switch, so a kind matching no case still returns a value.
  return VQPathweavePlatform::WIRED_NETWORK;
}

std::optional<VQConnectionInfo> classifyNetworkType(
    const VQPathweavePlatform::SCNetworkReachability& monitor, const DeviceFacts& facts) {
  const std::optional<VQPathweavePlatform::NetworkPath> path = monitor.observedPath();
  if (!path) return std::nullopt;
  // Dereferencing path relies on the empty check above.
  return classifyNetworkType(*path, monitor.runsOnDevice(), facts);
}

}  // namespace VQPathweaveFacade
