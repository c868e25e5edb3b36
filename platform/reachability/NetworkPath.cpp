/*
 * Picks the default route that carries the machine's traffic and reports the interface behind it.
 * classifyNetworkPath walks the snapshot's routes, drops those that routeCounts rejects and keeps
 * the smallest by preference. Nothing is stored between calls, and the result copies the
 * interface's fields, so it may outlive the snapshot.
 */
#include "reachability/NetworkPath.h"

#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <tuple>

namespace VQPathweavePlatform {

namespace {

bool isLoopbackAddress(const InterfaceAddress& address) {
  if (address.family == AF_INET) return address.bytes[0] == 127;
  if (address.family == AF_INET6) {
    for (size_t i = 0; i + 1 < address.bytes.size(); ++i) {
      if (address.bytes[i] != 0) return false;
    }
    return address.bytes[15] == 1;
  }
  return false;
}

bool hasRoutableAddress(const NetworkSnapshot& snapshot, int interfaceIndex, int family) {
  for (const InterfaceAddress& address : snapshot.addresses()) {
    if (address.interfaceIndex != interfaceIndex || address.family != family) continue;
    // Scope numbers grow as reach shrinks: universe (0) and site (200) pass, link (253) and host
    // (254) do not.
    if (!address.usable || address.scope >= RT_SCOPE_LINK) continue;
    if (isLoopbackAddress(address)) continue;
    return true;
  }
  return false;
}

bool routeCounts(const NetworkSnapshot& snapshot, const DefaultRoute& route) {
  const LinkState* link = snapshot.link(route.interfaceIndex);
  if (link == nullptr || !link->up || !link->carrier || link->loopback) return false;
  return hasRoutableAddress(snapshot, route.interfaceIndex, route.family);
}

// Lower is better: IPv4 before IPv6, then metric, then interface index.
auto preference(const DefaultRoute& route) {
  // Tuples compare left to right, so IPv4 with metric 600 (0, 600, ...) beats IPv6 with metric 100
  // (1, 100, ...).
  return std::make_tuple(route.family == AF_INET ? 0 : 1, route.priority, route.interfaceIndex);
}

}  // namespace

NetworkPath classifyNetworkPath(const NetworkSnapshot& snapshot) {
  const DefaultRoute* best = nullptr;
  for (const DefaultRoute& route : snapshot.defaultRoutes()) {
    if (!routeCounts(snapshot, route)) continue;
    if (best == nullptr || preference(route) < preference(*best)) best = &route;
  }
  NetworkPath path;
  if (best == nullptr) return path;
  // Not null here: routeCounts accepted this route only after finding the same link.
  const LinkState* link = snapshot.link(best->interfaceIndex);
  path.reachable = true;
  path.kind = link->kind;
  path.interfaceIndex = link->index;
  path.interfaceName = link->name;
  return path;
}

}  // namespace VQPathweavePlatform
