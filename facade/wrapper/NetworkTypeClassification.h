// The network type that the facade reports: one classification for the session start's
// one-shot probe and for the network-type manager's change handler, so both say the same.
//
// classifyNetworkType judges a path that the reachability monitor has read:
// - not reachable: NOT_REACHABLE (6);
// - in a simulator, every reachable path: WIFI (7);
// - on a device, a path through a wireless interface: WIFI (7); through a cellular modem: the
//   cellular type of the radio technologies (cellularConnectionType); through any other
//   interface (Ethernet, a bridge, a tunnel, an interface of unknown kind): WIRED_NETWORK (8).
//   A Linux machine is mostly wired, and calling every such path "Wifi" would be plainly wrong.
// cellularConnectionType: the last radio technology the device facts list decides: LTE gives
// CELLULAR_4G (3, not CELLULAR_LTE), WCDMA CELLULAR_3G (2), Edge CELLULAR_2G (1), anything else
// or no technology at all CELLULAR (0).
//
// Threads: any; plain functions. The radio technologies are read only when a cellular path on a
// device needs them, through the provider's own thread-safe read.
// Failure: none; every path and every list of technologies gives a value.
#pragma once

#include <optional>

#include "api/VQPathweaveEnums.h"
#include "device/DeviceFacts.h"
#include "reachability/NetworkPath.h"
#include "reachability/SCNetworkReachability.h"

namespace VQPathweaveFacade {

VQPathweavePlatform::VQConnectionInfo cellularConnectionType(const DeviceFacts& facts);

VQPathweavePlatform::VQConnectionInfo classifyNetworkType(
    const VQPathweavePlatform::NetworkPath& path, bool runsOnDevice, const DeviceFacts& facts);

// The monitor's current path, read once, so reachability and the kind of path come from the
// same moment; empty while the monitor has read no state (it claims none, so neither does
// this: no type is made up for a network nobody saw).
std::optional<VQPathweavePlatform::VQConnectionInfo> classifyNetworkType(
    const VQPathweavePlatform::SCNetworkReachability& monitor, const DeviceFacts& facts);

}  // namespace VQPathweaveFacade
