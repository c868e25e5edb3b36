/*
 * Walks a netlink datagram message by message and turns link, address and route messages into
 * edits of the caller's NetworkSnapshot. applyNetlinkDatagram checks the framing and dispatches on
 * the message type. The apply functions check the fixed header and, where attributes matter,
 * gather them into locals before editing, because the result can depend on several of them in
 * whatever order they come. What is not snapshot state, such as an error or the need for a full
 * read, goes back in NetlinkDatagramScan.
 */
#include "reachability/NetlinkMessages.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace VQPathweavePlatform {

namespace {

// Address length of a family, 0 for families we do not keep.
size_t addressLength(int family) {
  if (family == AF_INET) return 4;
  if (family == AF_INET6) return 16;
  return 0;
}

// Leaves `value` untouched when the payload is too short, so the default the caller put there
// stands.
bool readU32(const rtattr* attribute, uint32_t& value) {
  if (RTA_PAYLOAD(attribute) < sizeof(uint32_t)) return false;
  std::memcpy(&value, RTA_DATA(attribute), sizeof(value));
  return true;
}

bool readAddress(const rtattr* attribute, int family, AddressBytes& bytes) {
  const size_t length = addressLength(family);
  if (length == 0 || RTA_PAYLOAD(attribute) != length) return false;
  // Clears the bytes behind a 4-byte IPv4 address, so nothing of an earlier value stays in the
  // array.
  bytes.fill(0);
  std::memcpy(bytes.data(), RTA_DATA(attribute), length);
  return true;
}

// Walks the attributes that follow a fixed header of `headerSize` bytes inside `message`.
template <typename Visit>
void forEachAttribute(const nlmsghdr* message, size_t headerSize, Visit visit) {
  const size_t offset = NLMSG_SPACE(headerSize);
  if (message->nlmsg_len < offset) return;
  // Must be signed: RTA_NEXT subtracts the padded length, so a last attribute of 7 bytes takes
  // this from 7 to -1, which RTA_OK then rejects.
  int remaining = static_cast<int>(message->nlmsg_len - offset);
  const rtattr* attribute =
      reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(message) + offset);
  for (; RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
    visit(attribute);
  }
}

void applyLink(const nlmsghdr* message, NetworkSnapshot& snapshot,
               const InterfaceKindReader& kindOf, NetlinkDatagramScan& scan) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
  const ifinfomsg* info = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
  // Bridge-port messages (AF_BRIDGE) describe a port joining or leaving, not the link itself.
  if (info->ifi_family != AF_UNSPEC || info->ifi_index <= 0) return;
  if (message->nlmsg_type == RTM_DELLINK) {
    snapshot.removeLink(info->ifi_index);
    return;
  }
  std::optional<std::string> name;
  forEachAttribute(message, sizeof(ifinfomsg), [&](const rtattr* attribute) {
    if (attribute->rta_type != IFLA_IFNAME) return;
    const char* text = static_cast<const char*>(RTA_DATA(attribute));
    // The payload need not end in a null byte, so the search for one is bounded by the payload
    // size.
    name = std::string(text, strnlen(text, RTA_PAYLOAD(attribute)));
  });
  const LinkState* before = snapshot.link(info->ifi_index);
  LinkState link;
  link.index = info->ifi_index;
  // A message without a name keeps the one already known for this index.
  link.name = name ? *name : (before != nullptr ? before->name : std::string());
  link.up = (info->ifi_flags & IFF_UP) != 0;
  link.carrier = (info->ifi_flags & IFF_LOWER_UP) != 0;
  link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0 || info->ifi_type == ARPHRD_LOOPBACK;
  // An index that comes back under another name is treated as a different interface and its kind
  // is read afresh. Without a reader, the kind keeps LinkState's default.
  if (before != nullptr && before->name == link.name) {
    link.kind = before->kind;
  } else if (kindOf) {
    link.kind = kindOf(link.name, link.index);
  }
  // A flip in either direction counts. A link seen for the first time has no earlier state to
  // compare and asks for nothing.
  if (before != nullptr && before->up != link.up) scan.fullReadNeeded = true;
  snapshot.putLink(link);
}

void applyAddress(const nlmsghdr* message, NetworkSnapshot& snapshot, NetlinkDatagramScan& scan) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
  const ifaddrmsg* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(message));
  // Interface indexes are positive ints; the field is unsigned.
  if (addressLength(info->ifa_family) == 0 || info->ifa_index == 0 ||
      info->ifa_index > static_cast<uint32_t>(INT_MAX)) {
    return;
  }
  InterfaceAddress address;
  address.interfaceIndex = static_cast<int>(info->ifa_index);
  address.family = info->ifa_family;
  address.prefixLength = info->ifa_prefixlen;
  address.scope = info->ifa_scope;
  // The header field has only 8 bits; an IFA_FLAGS attribute, when present, replaces it with the
  // full 32-bit set.
  uint32_t flags = info->ifa_flags;
  bool haveLocal = false;
  bool haveAddress = false;
  AddressBytes local{};
  AddressBytes peer{};
  forEachAttribute(message, sizeof(ifaddrmsg), [&](const rtattr* attribute) {
    switch (attribute->rta_type) {
      case IFA_LOCAL:
        haveLocal = readAddress(attribute, address.family, local);
        break;
      case IFA_ADDRESS:
        haveAddress = readAddress(attribute, address.family, peer);
        break;
      case IFA_FLAGS:
        readU32(attribute, flags);
        break;
      default:
        break;
    }
  });
  // On a point-to-point link IFA_ADDRESS is the peer and IFA_LOCAL our own address.
  if (!haveLocal && !haveAddress) return;
  // IPv6 messages commonly carry IFA_ADDRESS alone, and it is then our own address.
  address.bytes = haveLocal ? local : peer;
  // An address still in duplicate address detection, or one that failed it, is stored but marked
  // unusable. The message that later clears the tentative flag stores it again as usable.
  address.usable = (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED)) == 0;
  if (message->nlmsg_type == RTM_NEWADDR) {
    snapshot.putAddress(address);
  } else {
    snapshot.removeAddress(address);
    if (address.family == AF_INET) scan.fullReadNeeded = true;
  }
}

// Gathers the route into one entry per next hop, then adds or removes those entries. Family,
// metric and table belong to the whole message, while interface and gateway can differ per hop.
void applyRoute(const nlmsghdr* message, NetworkSnapshot& snapshot) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const rtmsg* info = static_cast<const rtmsg*>(NLMSG_DATA(message));
  if (addressLength(info->rtm_family) == 0 || info->rtm_dst_len != 0) return;
  if (info->rtm_type != RTN_UNICAST || (info->rtm_flags & RTM_F_CLONED) != 0) return;
  uint32_t table = info->rtm_table;
  uint32_t priority = 0;
  uint32_t outputInterface = 0;
  AddressBytes gateway{};
  std::vector<DefaultRoute> hops;
  forEachAttribute(message, sizeof(rtmsg), [&](const rtattr* attribute) {
    switch (attribute->rta_type) {
      case RTA_TABLE:
        readU32(attribute, table);
        break;
      case RTA_PRIORITY:
        readU32(attribute, priority);
        break;
      case RTA_OIF:
        readU32(attribute, outputInterface);
        break;
      case RTA_GATEWAY:
        readAddress(attribute, info->rtm_family, gateway);
        break;
      case RTA_MULTIPATH: {
        // Each hop is an rtnexthop header followed by its own attributes, rtnh_len bytes in all.
        // The loop step shrinks `remaining` by the current hop's length before `hop` moves on; the
        // other order would subtract the next hop's length.
        int remaining = static_cast<int>(RTA_PAYLOAD(attribute));
        const rtnexthop* hop = static_cast<const rtnexthop*>(RTA_DATA(attribute));
        // RTNH_OK reads rtnh_len before it knows a whole header is there, so check that first.
        for (; remaining >= static_cast<int>(sizeof(rtnexthop)) && RTNH_OK(hop, remaining);
             remaining -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
          DefaultRoute route;
          route.family = info->rtm_family;
          route.interfaceIndex = hop->rtnh_ifindex;
          // A hop with just an IPv4 gateway has rtnh_len 16: 8 for the hop header, leaving 8 for
          // the attribute (4 of header, 4 of address).
          int nestedRemaining = static_cast<int>(hop->rtnh_len) - static_cast<int>(RTNH_LENGTH(0));
          const rtattr* nested = RTNH_DATA(hop);
          for (; RTA_OK(nested, nestedRemaining); nested = RTA_NEXT(nested, nestedRemaining)) {
            if (nested->rta_type == RTA_GATEWAY) readAddress(nested, route.family, route.gateway);
          }
          hops.push_back(route);
        }
        break;
      }
      default:
        break;
    }
  });
  // Can only be judged after the attributes: rtm_table is 8 bits wide, so a table such as 1000 is
  // known only from RTA_TABLE.
  if (table != RT_TABLE_MAIN) return;
  // Without RTA_MULTIPATH the route has a single hop, described by the top-level attributes. If
  // RTA_OIF was missing too, its interface stays 0 and the last loop skips it.
  if (hops.empty()) {
    DefaultRoute route;
    route.family = info->rtm_family;
    route.interfaceIndex = static_cast<int>(outputInterface);
    route.gateway = gateway;
    hops.push_back(route);
  }
  // Runs before the new hops are checked, so a replacement whose hops are all skipped below still
  // clears the old entries. With IPv4 routes at metrics 100 and 600, a replacement at 100 leaves
  // the one at 600 alone.
  if (message->nlmsg_type == RTM_NEWROUTE && (message->nlmsg_flags & NLM_F_REPLACE) != 0) {
    // Matches are copied out first, so nothing is removed while the loop walks defaultRoutes().
    std::vector<DefaultRoute> replaced;
    for (const DefaultRoute& existing : snapshot.defaultRoutes()) {
      if (existing.family == info->rtm_family && existing.priority == priority) {
        replaced.push_back(existing);
      }
    }
    for (const DefaultRoute& existing : replaced) snapshot.removeRoute(existing);
  }
  for (DefaultRoute& route : hops) {
    // A route through a next-hop object names no interface here; it cannot be judged.
    if (route.interfaceIndex <= 0) continue;
    route.priority = priority;
    if (message->nlmsg_type == RTM_NEWROUTE) {
      snapshot.putRoute(route);
    } else {
      snapshot.removeRoute(route);
    }
  }
}

// The kernel's errno values are 1 to 4095; anything further out is no errno.
constexpr int kLargestErrno = 4095;

// The errno of an NLMSG_ERROR or NLMSG_DONE message (its payload starts with a negative
// errno, 0 for success); `whenShort` when the message has no room for it, EPROTO when the
// code is no errno (negating INT_MIN would overflow).
int errorOf(const nlmsghdr* message, int whenShort) {
  if (message->nlmsg_len < NLMSG_LENGTH(sizeof(int))) return whenShort;
  int code = 0;
  std::memcpy(&code, NLMSG_DATA(message), sizeof(code));
  if (code >= 0) return 0;
  if (code < -kLargestErrno) return EPROTO;
  return -code;
}

// NLMSG_OK and NLMSG_NEXT on an unsigned count that never wraps (the macros mix the
// header's unsigned length with an int count).
bool messageFits(const nlmsghdr* message, size_t remaining) {
  // The order matters: nlmsg_len may be read only once a whole header is known to be there.
  return remaining >= sizeof(nlmsghdr) && message->nlmsg_len >= sizeof(nlmsghdr) &&
         message->nlmsg_len <= remaining;
}

const nlmsghdr* nextMessage(const nlmsghdr* message, size_t& remaining) {
  // The last message may lack its padding: with length 18 and 18 bytes left, the padded step of 20
  // is cut to 18 and the count ends at 0 instead of wrapping.
  const size_t step = std::min<size_t>(NLMSG_ALIGN(message->nlmsg_len), remaining);
  remaining -= step;
  return reinterpret_cast<const nlmsghdr*>(reinterpret_cast<const char*>(message) + step);
}

}  // namespace

NetlinkDatagramScan applyNetlinkDatagram(const void* data, size_t length,
                                         std::optional<uint32_t> dumpSequence,
                                         NetworkSnapshot& snapshot,
                                         const InterfaceKindReader& kindOf) {
  NetlinkDatagramScan scan;
  if (length == 0) return scan;
  if (data == nullptr || reinterpret_cast<uintptr_t>(data) % alignof(nlmsghdr) != 0) {
    scan.malformed = true;
    return scan;
  }
  size_t remaining = length;
  const nlmsghdr* message = static_cast<const nlmsghdr*>(data);
  for (; messageFits(message, remaining); message = nextMessage(message, remaining)) {
    // When dumpType gives up on a dump after an overrun, the rest of its answer can still arrive
    // on the same socket; its older sequence number keeps it out of the next dump.
    if (dumpSequence && message->nlmsg_seq != *dumpSequence) continue;
    // Only noted here: the messages are still applied, and dumpAll discards the whole snapshot it
    // was filling.
    if ((message->nlmsg_flags & NLM_F_DUMP_INTR) != 0) scan.interrupted = true;
    switch (message->nlmsg_type) {
      case NLMSG_DONE:
        scan.done = true;
        // A bare NLMSG_DONE counts as success, whereas an NLMSG_ERROR too short for a code counts
        // as EPROTO.
        scan.error = errorOf(message, 0);
        return scan;
      case NLMSG_ERROR:
        scan.error = errorOf(message, EPROTO);
        // Code 0 is an acknowledgement, not a failure, so the scan goes on to the messages behind
        // it.
        if (scan.error != 0) return scan;
        break;
      case RTM_NEWLINK:
      case RTM_DELLINK:
        applyLink(message, snapshot, kindOf, scan);
        break;
      case RTM_NEWADDR:
      case RTM_DELADDR:
        applyAddress(message, snapshot, scan);
        break;
      case RTM_NEWROUTE:
      case RTM_DELROUTE:
        applyRoute(message, snapshot);
        break;
      default:
        break;
    }
  }
  // The loop stopped with room for a header, so that header's length is impossible, for example 60
  // with 40 bytes left. A tail shorter than a header is ignored. Messages applied before this
  // point stay in the snapshot.
  if (remaining >= sizeof(nlmsghdr)) scan.malformed = true;
  return scan;
}

}  // namespace VQPathweavePlatform
