// The Linux state source of the reachability monitor: the kernel's routing socket.
//
// open() first subscribes a socket to the change groups of links, IPv4 and IPv6 addresses and
// IPv4 and IPv6 routes, then dumps links, addresses and the IPv4 and IPv6 routes of the main
// table on a second socket into the snapshot; changes that raced the dump are then replayed on
// top of it, which converges because every change names the whole object it changes.
// readChanges() drains the subscribed socket (at most kMaxDatagramsPerRead datagrams per call,
// so a storm of changes cannot keep the monitor's thread from seeing a stop) and reads
// everything again after an overrun (ENOBUFS), a cut datagram, or a change the kernel applies
// elsewhere without telling (a link going down, an IPv4 address going away).
//
// Only the main table's default routes count, so the route dumps ask for the main table alone:
// with the kernel's strict checking of dump requests (NETLINK_GET_STRICT_CHK, Linux 4.20 and
// later) the kernel leaves the other tables out, and a full read costs the same however many
// routes they hold (a policy-routing or VPN table, a full routing feed). Where the kernel cannot
// check strictly, or the settings say not to, it dumps every table and the reader keeps the
// main table's routes.
//
// Both sockets are made by open(), on the thread that starts the notifier, so the source
// watches that thread's network namespace for its whole life (a source that replaces a failed
// one opens on the monitor's thread, which that thread started, so in the same namespace).
// Threads: see NetworkStateSource.h (open on the starting thread, the rest on the monitor's
// thread, never at once). No locks.
// Promises: only datagrams from the kernel (sender port 0) are read. A dump waits at most
// kDumpReceiveTimeoutMs for each answer and is retried at most kMaxDumpAttempts times when the
// kernel says it was interrupted; past that open() fails with the error, readChanges() with
// Failed. The destructor closes both sockets.
#pragma once

#include <cstdint>
#include <vector>

#include "reachability/InterfaceKind.h"
#include "reachability/NetworkStateSource.h"

namespace VQPathweavePlatform {

struct NetlinkRouteSourceSettings {
  InterfaceKindReader kindOf = sysfsInterfaceKindReader();
  // Receive buffer asked for the subscribed socket (the kernel caps it at net.core.rmem_max);
  // 0 keeps the system default. Large enough to ride out a burst of route changes.
  int receiveBufferBytes = 1 << 20;
  // Ask the kernel to apply the route dumps' table filter (strict checking); false gives the
  // fallback of kernels without it: every table dumped, the main table's routes kept.
  bool strictDumpFilters = true;
};

class NetlinkRouteSource : public NetworkStateSource {
 public:
  static constexpr int kDumpReceiveTimeoutMs = 5000;
  static constexpr int kMaxDumpAttempts = 5;
  static constexpr int kMaxDatagramsPerRead = 256;

  explicit NetlinkRouteSource(NetlinkRouteSourceSettings settings = {});
  ~NetlinkRouteSource() override;

  NetlinkRouteSource(const NetlinkRouteSource&) = delete;
  NetlinkRouteSource& operator=(const NetlinkRouteSource&) = delete;

  std::error_code open(NetworkSnapshot& snapshot) override;
  int pollDescriptor() const override { return eventSocket_; }
  SourceRead readChanges(NetworkSnapshot& snapshot) override;

  // How many full reads the source has made (the one of open() included).
  int fullReadCount() const { return fullReadCount_; }
  // Whether the kernel filters the route dumps to the main table (known once open() succeeded).
  bool dumpsFiltered() const { return filtered_; }

 private:
  std::error_code dumpAll(NetworkSnapshot& snapshot);
  std::error_code dumpType(uint16_t type, int family, NetworkSnapshot& snapshot,
                           const InterfaceKindReader& kindOf, bool& interrupted);

  NetlinkRouteSourceSettings settings_;
  int eventSocket_ = -1;
  int dumpSocket_ = -1;
  uint32_t dumpPort_ = 0;
  uint32_t sequence_ = 0;
  int fullReadCount_ = 0;
  bool filtered_ = false;
  std::vector<uint32_t> buffer_;  // uint32_t keeps the 4-byte alignment netlink messages need
};

// The default source factory of the monitor: a NetlinkRouteSource with `settings`.
NetworkStateSourceFactory netlinkRouteSourceFactory(NetlinkRouteSourceSettings settings = {});

}  // namespace VQPathweavePlatform
