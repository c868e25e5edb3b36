// The state of the machine's network that reachability is judged on: the links with their
// flags and kind, the addresses on them and the default routes of the main routing table.
//
// A state source keeps one snapshot up to date from the kernel's dumps and change messages;
// tests build snapshots by hand. Every edit is keyed the way the kernel keys the object, so
// replaying a change the snapshot already holds (an event that raced a dump) changes nothing.
//
// Threads: a plain value; whoever owns a snapshot serialises access to it.
// Promises: edits never throw except on allocation failure; removing what is not there does
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "reachability/InterfaceKind.h"

namespace VQPathweavePlatform {

struct LinkState {
  int index = 0;
  std::string name;
  bool up = false;        // administratively up (IFF_UP)
  bool carrier = false;   // the lower layer is up (IFF_LOWER_UP)
  bool loopback = false;  // IFF_LOOPBACK
  InterfaceKind kind = InterfaceKind::WiredOrOther;
};

// An IPv4 address uses the first 4 bytes of `bytes`, the rest stay 0.
using AddressBytes = std::array<uint8_t, 16>;

struct InterfaceAddress {
  int interfaceIndex = 0;
  int family = 0;  // AF_INET or AF_INET6
  AddressBytes bytes{};
  uint8_t prefixLength = 0;
  uint8_t scope = 0;   // RT_SCOPE_*: universe 0, site 200, link 253, host 254
  bool usable = true;  // false while IPv6 duplicate detection runs or after it failed

  auto key() const { return std::make_tuple(interfaceIndex, family, bytes, prefixLength); }
  bool operator<(const InterfaceAddress& other) const { return key() < other.key(); }
};

// One next hop of a default route (a multipath route gives one entry per next hop).
struct DefaultRoute {
  int family = 0;  // AF_INET or AF_INET6
  int interfaceIndex = 0;
  uint32_t priority = 0;  // the route's metric: lower wins
  AddressBytes gateway{};  // all zero for a route without gateway

  auto key() const { return std::make_tuple(family, priority, interfaceIndex, gateway); }
  bool operator<(const DefaultRoute& other) const { return key() < other.key(); }
};

class NetworkSnapshot {
 public:
  // Adds or replaces the link with that index; a link that comes back under the same index
  // keeps nothing of the one before except what `link` says.
  void putLink(const LinkState& link);
  // Removes the link and every address and route on it (the kernel drops them silently).
  void removeLink(int index);
  // Adds or replaces (same interface, family, bytes, prefix) the address.
  void putAddress(const InterfaceAddress& address);
  void removeAddress(const InterfaceAddress& address);
  void putRoute(const DefaultRoute& route);
  void removeRoute(const DefaultRoute& route);
  void clear();

  const LinkState* link(int index) const;
  const std::map<int, LinkState>& links() const { return links_; }
  const std::set<InterfaceAddress>& addresses() const { return addresses_; }
  const std::set<DefaultRoute>& defaultRoutes() const { return routes_; }

 private:
  std::map<int, LinkState> links_;
  std::set<InterfaceAddress> addresses_;
  std::set<DefaultRoute> routes_;
};

}  // namespace VQPathweavePlatform
