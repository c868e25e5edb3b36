// The facade's way to the network-reachability monitor: a monitor for the zero address (the
// machine's general path) made with the device facts' simulator rule, the one-shot probe that
// each session start runs with it, and the one warning that network monitoring is unavailable.
//
// makeGeneralPathMonitor: the monitor for the IPv4 zero address, told whether the process runs
// on a device (the installed DeviceFacts say) and given the installed state-source factory;
// null when the platform gives no monitor.
// probeNetworkTypeOnce: makes such a monitor and starts its notifier. The path that the start
// read (the monitor reads the whole network before the start returns, so an empty state never
// passes for "not reachable") is classified (NetworkTypeClassification.h). Without a monitor,
// or when the notifier cannot start (a sandbox that refuses the routing socket, say), no
// network state was seen and the result is empty: the caller reports no type rather than one
// nobody observed. The monitor is stopped and released before the function returns; its one
// change notification may or may not have been posted by then, and nothing observes it.
// startNotifierOrWarn: starts a monitor's notifier for the probe and the network-type manager.
// A start that fails writes one warning line, "VQPathweaveFacade: network monitoring is
// unavailable (<reason>); the network type is not reported", at the library's default log
// level (1) and above: once for the outage, not again until a start has succeeded (every
// session start would repeat it otherwise). The error itself is dropped.
//
// installNetworkStateSourceFactory: where the monitors made here read the network from; empty
// (the default) is the kernel's routing socket. Tests install a fake source; the function
// returns the factory installed before.
//
// Threads: any thread, at any time. Locking: one leaf mutex of this file guards the installed
// factory, held only to copy or swap it; the outage mark is an atomic. The probe starts and
// joins the monitor's thread (bounded by the source's dump, a few milliseconds on the kernel's
// socket) and never waits on the network itself.
// Failure: nothing throws; every failure ends in an empty result.
#pragma once

#include <memory>
#include <optional>

#include "api/VQPathweaveEnums.h"
#include "device/DeviceFacts.h"
#include "reachability/NetworkStateSource.h"
#include "reachability/SCNetworkReachability.h"

namespace VQPathweaveFacade {

std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> makeGeneralPathMonitor(
    const DeviceFacts& facts);

std::optional<VQPathweavePlatform::VQConnectionInfo> probeNetworkTypeOnce();

bool startNotifierOrWarn(VQPathweavePlatform::SCNetworkReachability& monitor);

VQPathweavePlatform::NetworkStateSourceFactory installNetworkStateSourceFactory(
    VQPathweavePlatform::NetworkStateSourceFactory factory);

}  // namespace VQPathweaveFacade
