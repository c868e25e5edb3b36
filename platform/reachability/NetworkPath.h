// The machine's general network path, judged from a snapshot: is there a way out, and through
// what kind of interface.
//
// A default route (IPv4 or IPv6, main table) counts when the interface it leaves through is up,
// has carrier, is not a loopback interface and holds a usable address of the route's family
// that is neither a loopback address nor link- or host-scoped. Among the routes that count,
// the IPv4 route with the lowest metric carries the path; without one, the IPv6 route with the
// lowest metric; equal metrics go to the lower interface index. The metrics of the two families
// are not comparable (the kernel's defaults are 0 and 1024), hence a family order rather than a
// metric order across families.
//
// Threads: any; a pure function of the snapshot.
#pragma once

#include <string>

#include "reachability/InterfaceKind.h"
#include "reachability/NetworkSnapshot.h"

namespace VQPathweavePlatform {

struct NetworkPath {
  bool reachable = false;
  // Of the interface that carries the path; WiredOrOther when not reachable.
  InterfaceKind kind = InterfaceKind::WiredOrOther;
  int interfaceIndex = 0;  // 0 when not reachable
  std::string interfaceName;

  // What a change notification is about: reachability and the kind of path. A move from one
  // wired interface to another is no change.
  bool sameFlags(const NetworkPath& other) const {
    return reachable == other.reachable && kind == other.kind;
  }
};

NetworkPath classifyNetworkPath(const NetworkSnapshot& snapshot);

}  // namespace VQPathweavePlatform
