// Reads the kernel's rtnetlink messages about links, addresses and routes into a snapshot.
//
// Only what reachability needs is kept: every link (index, name, up, carrier, loopback, kind),
// every IPv4 and IPv6 address, and the unicast default routes (prefix length 0) of the main
// table, one entry per next hop. Messages of other types, other families, bridge-port link
// messages and malformed messages (too short, attributes of the wrong size) are skipped.
//
// Some changes reach the snapshot only through a full read: the kernel drops IPv4 routes
// without a message when a link goes down or an IPv4 address goes away, so those messages ask
// for one (fullReadNeeded). A route replaced in place (NLM_F_REPLACE) replaces every entry of
// the same family and metric, as the kernel has no second message for the route it replaced.
//
// Threads: any; no state beyond the arguments.
// Promises: never reads outside [data, data + length); never throws except on allocation
// failure; `kindOf` is asked only for a link that is new or has a new name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "reachability/InterfaceKind.h"
#include "reachability/NetworkSnapshot.h"

namespace VQPathweavePlatform {

struct NetlinkDatagramScan {
  bool done = false;            // the end of a dump (NLMSG_DONE) was seen
  int error = 0;                // errno the kernel answered (NLMSG_ERROR or a failed dump), or 0;
                                // EPROTO for a code that is no errno
  bool interrupted = false;     // the dump changed while it ran (NLM_F_DUMP_INTR): read again
  bool fullReadNeeded = false;  // a change that the kernel applies silently elsewhere
  bool malformed = false;       // a message overran the datagram or the data was misaligned
};

// Applies every message of one datagram. With `dumpSequence` only messages of that sequence
// number count (the answer of one dump request); without it every message counts (the change
// messages, which carry the sequence numbers of whichever process made the change). `data`
// must be 4-byte aligned, as a receive buffer for netlink is.
NetlinkDatagramScan applyNetlinkDatagram(const void* data, size_t length,
                                         std::optional<uint32_t> dumpSequence,
                                         NetworkSnapshot& snapshot,
                                         const InterfaceKindReader& kindOf);

}  // namespace VQPathweavePlatform
