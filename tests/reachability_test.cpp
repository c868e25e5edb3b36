// The reachability monitor driven by a fake state source: path classification, the rtnetlink
// message reader, the sysfs kind reader, the notification centre, and the monitor's start,
// stop and delivery promises. The real routing socket is tested in reachability_netns_test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "FakeNetwork.h"
#include "reachability/InterfaceKind.h"
#include "reachability/NSNotificationCenter.h"
#include "reachability/NetlinkMessages.h"
#include "reachability/NetworkPath.h"
#include "reachability/SCNetworkReachability.h"

using namespace VQPathweavePlatform;
using vqtest::FakeNetwork;

namespace {

// Only a real hang exceeds this, also under a sanitizer on a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(30);

// Text looked for in the captured stderr of the outage test, where countOf must find it once per
// outage. It has to stay equal to the wording the monitor prints, or that count becomes 0.
constexpr char kOutageWarning[] = "SCNetworkReachability: the network state cannot be read";

// Steps on by one character after each match, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty part would match at every position, the end included, giving 3 for a
// text of two characters.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// inet_pton writes four bytes in network order at the front and the rest stay zero, so two results
// for the same text are equal as whole arrays. Callers must pass a literal that parses, as the
// result of the parse is not looked at.
AddressBytes ipv4(const char* text) {
  AddressBytes bytes{};
  inet_pton(AF_INET, text, bytes.data());
  return bytes;
}

AddressBytes ipv6(const char* text) {
  AddressBytes bytes{};
  inet_pton(AF_INET6, text, bytes.data());
  return bytes;
}

// The defaults describe a working link, so a test names only what it breaks. The loopback flag is
// not a parameter; the one case that needs it sets it on the returned value.
LinkState makeLink(int index, const std::string& name, InterfaceKind kind, bool up = true,
                   bool carrier = true) {
  LinkState link;
  link.index = index;
  link.name = name;
  link.up = up;
  link.carrier = carrier;
  link.kind = kind;
  return link;
}

// By default a global address that can be used at once. The prefix is fixed by family, 24 for IPv4
// and 64 for anything else; usable = false stands for an address such as a tentative IPv6 one.
InterfaceAddress makeAddress(int index, int family, const AddressBytes& bytes,
                             uint8_t scope = RT_SCOPE_UNIVERSE, bool usable = true) {
  InterfaceAddress address;
  address.interfaceIndex = index;
  address.family = family;
  address.bytes = bytes;
  address.prefixLength = family == AF_INET ? 24 : 64;
  address.scope = scope;
  address.usable = usable;
  return address;
}

// The gateway is left at its default, so calling this twice with the same arguments gives equal
// routes. The table below relies on that to remove the route that connected() put in.
DefaultRoute makeRoute(int family, int index, uint32_t priority = 0) {
  DefaultRoute route;
  route.family = family;
  route.interfaceIndex = index;
  route.priority = priority;
  return route;
}

// One working interface with an IPv4 address and a default route through it.
NetworkSnapshot connected(InterfaceKind kind, int index = 2, const std::string& name = "eth0") {
  NetworkSnapshot snapshot;
  snapshot.putLink(makeLink(index, name, kind));
  snapshot.putAddress(makeAddress(index, AF_INET, ipv4("192.0.2.10")));
  // The metric here is 0, which no other route can beat. A test that wants another route to win
  // must remove this one or make its link unusable.
  snapshot.putRoute(makeRoute(AF_INET, index));
  return snapshot;
}

// Same link and address as connected() with a wired interface; only the default route is missing.
// Switching between the two therefore shows the effect of the route alone.
NetworkSnapshot disconnected() {
  NetworkSnapshot snapshot;
  snapshot.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
  snapshot.putAddress(makeAddress(2, AF_INET, ipv4("192.0.2.10")));
  return snapshot;
}

// ---------------------------------------------------------------------------------------------
// Path classification

struct PathCase {
  // For an unreachable path the expected kind is WiredOrOther and the expected index 0, whatever
  // link the snapshot holds: a path that cannot be used must not carry details of the link that
  // failed.
  const char* name;
  NetworkSnapshot snapshot;
  bool reachable;
  InterfaceKind kind;
  int interfaceIndex;
};

// Nearly every case starts from a state that would work and spoils one thing, so a failure points
// to the rule that was lost. A new rule in the classifier needs a case here that only this rule
// can decide.
std::vector<PathCase> pathCases() {
  std::vector<PathCase> cases;
  cases.push_back({"nothing at all", NetworkSnapshot(), false, InterfaceKind::WiredOrOther, 0});
  cases.push_back({"no default route", disconnected(), false, InterfaceKind::WiredOrOther, 0});
  cases.push_back({"wired", connected(InterfaceKind::WiredOrOther), true,
                   InterfaceKind::WiredOrOther, 2});
  cases.push_back({"wireless", connected(InterfaceKind::Wireless), true, InterfaceKind::Wireless,
                   2});
  cases.push_back({"cellular modem", connected(InterfaceKind::CellularModem), true,
                   InterfaceKind::CellularModem, 2});
  {
    NetworkSnapshot s = connected(InterfaceKind::Wireless);
    // Putting a link with an index that is already there replaces it and leaves its address and
    // route in place. The link stays Wireless while the expected kind is WiredOrOther, so a kind
    // leaking out of the dead link would show.
    s.putLink(makeLink(2, "eth0", InterfaceKind::Wireless, /*up=*/false));
    cases.push_back({"link down", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s = connected(InterfaceKind::Wireless);
    // Up but without carrier, like a cable pulled out: the administrative state alone must not be
    // enough to call the path reachable.
    s.putLink(makeLink(2, "eth0", InterfaceKind::Wireless, true, /*carrier=*/false));
    cases.push_back({"no carrier", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s = connected(InterfaceKind::WiredOrOther, 1, "lo");
    LinkState lo = makeLink(1, "lo", InterfaceKind::WiredOrOther);
    lo.loopback = true;
    s.putLink(lo);
    cases.push_back({"loopback interface", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
    // The scope is deliberately the global one. A check of the scope alone would let this address
    // pass, so the classifier has to recognise the 127 range from the bytes.
    s.putAddress(makeAddress(2, AF_INET, ipv4("127.0.0.2"), RT_SCOPE_UNIVERSE));
    s.putRoute(makeRoute(AF_INET, 2));
    cases.push_back({"only a loopback address", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
    // The opposite of the case above: the address is no loopback address and is usable, and its
    // link scope is what must disqualify it.
    s.putAddress(makeAddress(2, AF_INET, ipv4("169.254.7.7"), RT_SCOPE_LINK));
    s.putRoute(makeRoute(AF_INET, 2));
    cases.push_back({"only a link-scoped address", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
    s.putAddress(makeAddress(2, AF_INET6, ipv6("fe80::1"), RT_SCOPE_LINK));
    s.putRoute(makeRoute(AF_INET6, 2, 1024));
    cases.push_back({"IPv6 with only link-local", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
    // Global scope and a default route, but not usable. Without the check of the flag, the path
    // would be called reachable while duplicate address detection is still running.
    s.putAddress(makeAddress(2, AF_INET6, ipv6("2001:db8::5"), RT_SCOPE_UNIVERSE, false));
    s.putRoute(makeRoute(AF_INET6, 2, 1024));
    cases.push_back({"IPv6 address still tentative", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(3, "wlan0", InterfaceKind::Wireless));
    s.putAddress(makeAddress(3, AF_INET6, ipv6("2001:db8::5")));
    s.putRoute(makeRoute(AF_INET6, 3, 1024));
    cases.push_back({"IPv6 only", s, true, InterfaceKind::Wireless, 3});
  }
  {
    NetworkSnapshot s;
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
    s.putAddress(makeAddress(2, AF_INET6, ipv6("2001:db8::5")));
    // The address must belong to the family of the route. An IPv6 address on the same interface
    // gives an IPv4 route no source address to send from.
    s.putRoute(makeRoute(AF_INET, 2));
    cases.push_back({"IPv4 route, IPv6 address only", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s = disconnected();
    // No link with index 9 was ever put, so looking it up finds nothing. The classifier must pass
    // over such a route, and must not fall back on link 2 just because that one has an address.
    s.putRoute(makeRoute(AF_INET, 9));
    cases.push_back({"route through an unknown link", s, false, InterfaceKind::WiredOrOther, 0});
  }
  {
    NetworkSnapshot s = connected(InterfaceKind::WiredOrOther, 2, "eth0");
    // The route of metric 0 is taken out first, so that the contest is 100 against 600. Both
    // routes would work, which leaves the metric as the only thing that can decide.
    s.removeRoute(makeRoute(AF_INET, 2));
    s.putRoute(makeRoute(AF_INET, 2, 100));
    s.putLink(makeLink(3, "wlan0", InterfaceKind::Wireless));
    s.putAddress(makeAddress(3, AF_INET, ipv4("198.51.100.4")));
    s.putRoute(makeRoute(AF_INET, 3, 600));
    cases.push_back({"lowest metric wins", s, true, InterfaceKind::WiredOrOther, 2});
  }
  {
    NetworkSnapshot s = connected(InterfaceKind::WiredOrOther, 2, "eth0");
    // Only the carrier of eth0 goes; its route stays in the snapshot with metric 0. The classifier
    // must go on to the route of metric 600 and not stop at the best one when that turns out to be
    // dead.
    s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther, true, /*carrier=*/false));
    s.putLink(makeLink(3, "wlan0", InterfaceKind::Wireless));
    s.putAddress(makeAddress(3, AF_INET, ipv4("198.51.100.4")));
    s.putRoute(makeRoute(AF_INET, 3, 600));
    cases.push_back({"a dead better route is passed over", s, true, InterfaceKind::Wireless, 3});
  }
  {
    NetworkSnapshot s = connected(InterfaceKind::Wireless, 3, "wlan0");
    s.putLink(makeLink(4, "wwan0", InterfaceKind::CellularModem));
    s.putAddress(makeAddress(4, AF_INET6, ipv6("2001:db8:1::9")));
    // Both routes have metric 0 and both interfaces work, so neither the metric nor the state of a
    // link can settle it. The family is what puts wlan0 first.
    s.putRoute(makeRoute(AF_INET6, 4, 0));
    cases.push_back({"IPv4 before IPv6", s, true, InterfaceKind::Wireless, 3});
  }
  return cases;
}

TEST(NetworkPathTest, ClassifiesEverySnapshotOfTheTable) {
  for (const PathCase& c : pathCases()) {
    SCOPED_TRACE(c.name);
    const NetworkPath path = classifyNetworkPath(c.snapshot);
    EXPECT_EQ(path.reachable, c.reachable);
    EXPECT_EQ(path.kind, c.kind);
    EXPECT_EQ(path.interfaceIndex, c.interfaceIndex);
  }
}

TEST(NetworkSnapshotTest, RemovingALinkDropsItsAddressesAndRoutes) {
  NetworkSnapshot s = connected(InterfaceKind::Wireless, 3, "wlan0");
  s.putLink(makeLink(2, "eth0", InterfaceKind::WiredOrOther));
  s.putAddress(makeAddress(2, AF_INET, ipv4("192.0.2.1")));
  s.putRoute(makeRoute(AF_INET, 2, 50));
  // Interface 2 is complete as well, with link, address and route, to show that the removal goes
  // by index: what belongs to 3 disappears and what belongs to 2 stays.
  s.removeLink(3);
  ASSERT_EQ(s.links().size(), 1u);
  ASSERT_EQ(s.addresses().size(), 1u);
  EXPECT_EQ(s.addresses().begin()->interfaceIndex, 2);
  ASSERT_EQ(s.defaultRoutes().size(), 1u);
  EXPECT_EQ(s.defaultRoutes().begin()->interfaceIndex, 2);
}

// ---------------------------------------------------------------------------------------------
// rtnetlink messages

// Builds one datagram of rtnetlink messages in a 4-byte aligned buffer.
class Datagram {
 public:
  // A null name leaves the name attribute out. Otherwise the terminating zero is sent along, as
  // the kernel does. The family is AF_UNSPEC for news of the link itself and AF_BRIDGE for news of
  // a bridge port.
  Datagram& link(uint16_t type, int index, unsigned flags, const char* name,
                 unsigned char family = AF_UNSPEC) {
    ifinfomsg info{};
    info.ifi_family = family;
    info.ifi_index = index;
    info.ifi_flags = flags;
    begin(type, 0, 0, &info, sizeof(info));
    if (name != nullptr) attribute(IFLA_IFNAME, name, std::strlen(name) + 1);
    return end();
  }

  // Writes one address attribute only. On a point-to-point link the kernel puts the interface's
  // own address in IFA_LOCAL and the peer's in IFA_ADDRESS, and asLocal picks between them. The
  // flags go into the 32-bit IFA_FLAGS attribute; the older 8-bit header field stays 0.
  Datagram& address(uint16_t type, int index, int family, const AddressBytes& bytes,
                    uint8_t scope, bool asLocal = true, uint32_t flags = 0) {
    ifaddrmsg info{};
    info.ifa_family = static_cast<uint8_t>(family);
    info.ifa_prefixlen = family == AF_INET ? 24 : 64;
    info.ifa_scope = scope;
    info.ifa_index = static_cast<uint32_t>(index);
    begin(type, 0, 0, &info, sizeof(info));
    attribute(asLocal ? IFA_LOCAL : IFA_ADDRESS, bytes.data(), family == AF_INET ? 4 : 16);
    if (flags != 0) attribute(IFA_FLAGS, &flags, sizeof(flags));
    return end();
  }

  // One next hop of a multipath route. Of the gateway only the first 4 bytes are sent for IPv4 and
  // 16 for IPv6.
  struct Hop {
    int index;
    AddressBytes gateway;
  };

  // Gives a main-table style default route when dstLen is 0 and a route to a prefix otherwise. An
  // oif of 0 leaves the interface attribute out, which is how a multipath route or a route that
  // names no interface is made.
  Datagram& route(uint16_t type, int family, uint32_t table, int oif, uint32_t priority,
                  uint16_t nlFlags = 0, const std::vector<Hop>& hops = {},
                  uint8_t routeType = RTN_UNICAST, uint8_t dstLen = 0) {
    rtmsg info{};
    info.rtm_family = static_cast<uint8_t>(family);
    info.rtm_dst_len = dstLen;
    // The header field has only 8 bits. Table 51820 does not fit, so the header says
    // RT_TABLE_UNSPEC and the real number is found only in the RTA_TABLE attribute; a reader must
    // prefer the attribute.
    info.rtm_table = static_cast<uint8_t>(table < 256 ? table : RT_TABLE_UNSPEC);
    info.rtm_type = routeType;
    begin(type, nlFlags, 0, &info, sizeof(info));
    attribute(RTA_TABLE, &table, sizeof(table));
    attribute(RTA_PRIORITY, &priority, sizeof(priority));
    // Without hops this is the last attribute of the message. The test of a wrong-sized interface
    // attribute depends on that, since breakLastAttribute changes whatever was written last.
    if (oif != 0) attribute(RTA_OIF, &oif, sizeof(oif));
    if (!hops.empty()) {
      std::vector<uint8_t> nested;
      for (const Hop& hop : hops) {
        const size_t gatewayLength = family == AF_INET ? 4 : 16;
        rtnexthop header{};
        header.rtnh_ifindex = hop.index;
        // The length covers the hop's header and the gateway attribute nested in it: 8 + 8 = 16
        // bytes for IPv4 and 8 + 20 = 28 for IPv6. A reader steps from hop to hop by this number.
        header.rtnh_len = static_cast<unsigned short>(RTNH_LENGTH(RTA_SPACE(gatewayLength)));
        std::vector<uint8_t> block(RTNH_ALIGN(header.rtnh_len), 0);
        std::memcpy(block.data(), &header, sizeof(header));
        rtattr gateway{};
        gateway.rta_type = RTA_GATEWAY;
        gateway.rta_len = static_cast<unsigned short>(RTA_LENGTH(gatewayLength));
        // The gateway attribute's header goes right after the 8-byte hop header and its address 4
        // bytes later, at offset 12. Copies are used because a byte vector does not hold objects
        // of these types.
        std::memcpy(block.data() + RTNH_LENGTH(0), &gateway, sizeof(gateway));
        std::memcpy(block.data() + RTNH_LENGTH(0) + RTA_LENGTH(0), hop.gateway.data(),
                    gatewayLength);
        nested.insert(nested.end(), block.begin(), block.end());
      }
      // All hops go into one attribute, one after the other; two IPv6 hops make a payload of 56
      // bytes.
      attribute(RTA_MULTIPATH, nested.data(), nested.size());
    }
    return end();
  }

  // The body is only the leading int that both NLMSG_ERROR and NLMSG_DONE carry. The kernel sends
  // errors as negative errno values, so a caller passes -EPERM and not EPERM.
  Datagram& control(uint16_t type, uint32_t sequence, int code) {
    begin(type, 0, sequence, &code, sizeof(code));
    return end();
  }

  // Stays in force for all following messages until it is set again. A sequence given to control()
  // wins over it, except 0, which means "use this one".
  Datagram& sequence(uint32_t value) {
    nextSequence_ = value;
    return *this;
  }

  // Overwrites the length of the last attribute written (to forge a malformed message).
  Datagram& breakLastAttribute(uint16_t length) {
    rtattr header{};
    std::memcpy(&header, bytes_.data() + lastAttribute_, sizeof(header));
    // Only the number in the header changes; the bytes behind it stay as they were written. The
    // message's own length stays right too, so the fault is visible only to the code that walks
    // the attributes.
    header.rta_len = length;
    std::memcpy(bytes_.data() + lastAttribute_, &header, sizeof(header));
    return *this;
  }

  // Claims more bytes for the last message than the datagram holds.
  Datagram& overstateLastMessage() {
    nlmsghdr header{};
    std::memcpy(&header, bytes_.data() + messageStart_, sizeof(header));
    // end() has already stored the true length. For a link message named "eth5" that is 16 + 16 +
    // 12 = 44 bytes, so the header now claims 108 while the datagram still has 44.
    header.nlmsg_len += 64;
    std::memcpy(bytes_.data() + messageStart_, &header, sizeof(header));
    return *this;
  }

  // Without a sequence the datagram is read as news of a change; with one it is read as the answer
  // to that dump request. The datagram itself stays unchanged, so it can be applied again.
  NetlinkDatagramScan applyTo(NetworkSnapshot& snapshot,
                              std::optional<uint32_t> dumpSequence = std::nullopt,
                              const InterfaceKindReader& kindOf = nullptr) const {
    // A vector of 32-bit words gives the alignment that netlink headers need, which a byte vector
    // does not promise. The length passed on is still the byte count, not the rounded one.
    std::vector<uint32_t> aligned((bytes_.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes_.data(), bytes_.size());
    return applyNetlinkDatagram(aligned.data(), bytes_.size(), dumpSequence, snapshot, kindOf);
  }

 private:
  // Each message is begin, then its attributes, then end. The length in the header stays 0 until
  // end() fills it in, because it is not known before the attributes are written.
  void begin(uint16_t type, uint16_t flags, uint32_t sequence, const void* body, size_t size) {
    messageStart_ = bytes_.size();
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence != 0 ? sequence : nextSequence_;
    append(&header, sizeof(header));
    append(body, size);
    pad();
  }

  void attribute(uint16_t type, const void* data, size_t size) {
    lastAttribute_ = bytes_.size();
    rtattr header{};
    header.rta_type = type;
    // The length counts the 4-byte header and the data but not the padding. The name "eth0" with
    // its zero gives 4 + 5 = 9, while the attribute takes up 12 bytes.
    header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    append(&header, sizeof(header));
    append(data, size);
    pad();
  }

  Datagram& end() {
    nlmsghdr header{};
    std::memcpy(&header, bytes_.data() + messageStart_, sizeof(header));
    // Everything since begin() counts, padding included. Leaving this step out would leave a
    // length of 0, and a reader could not find the next message.
    header.nlmsg_len = static_cast<uint32_t>(bytes_.size() - messageStart_);
    std::memcpy(bytes_.data() + messageStart_, &header, sizeof(header));
    return *this;
  }

  void append(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  // Rounds up to a multiple of four with zero bytes: 41 becomes 44 and 44 stays. Attributes and
  // messages must begin at such offsets.
  void pad() { bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0); }

  std::vector<uint8_t> bytes_;
  // This and the offset of the last attribute are overwritten by each new message or attribute, so
  // the two methods that forge faults reach only what was added last.
  size_t messageStart_ = 0;
  size_t lastAttribute_ = 0;
  uint32_t nextSequence_ = 0;
};

// The flags of an interface that is up and has carrier. The tests use IFF_UP alone for one that
// lost its carrier and 0 for one that is down.
constexpr unsigned kWorking = IFF_UP | IFF_LOWER_UP | IFF_RUNNING;

TEST(NetlinkMessagesTest, LinkMessagesKeepFlagsAndAskTheKindOnlyForNewNames) {
  std::vector<std::pair<std::string, int>> asked;
  // Records each question, so the test can tell how often the kind was looked up and not only what
  // came out. The answer depends on the name alone, which makes the rename below visible in the
  // kind.
  InterfaceKindReader kindOf = [&](const std::string& name, int index) {
    asked.emplace_back(name, index);
    return name == "wlan0" ? InterfaceKind::Wireless : InterfaceKind::WiredOrOther;
  };
  NetworkSnapshot s;
  Datagram().link(RTM_NEWLINK, 3, kWorking, "wlan0").applyTo(s, std::nullopt, kindOf);
  ASSERT_NE(s.link(3), nullptr);
  EXPECT_TRUE(s.link(3)->up);
  EXPECT_TRUE(s.link(3)->carrier);
  EXPECT_EQ(s.link(3)->kind, InterfaceKind::Wireless);

  // Carrier lost, same name: the kind is kept, sysfs is not read again.
  Datagram().link(RTM_NEWLINK, 3, IFF_UP, "wlan0").applyTo(s, std::nullopt, kindOf);
  EXPECT_FALSE(s.link(3)->carrier);
  EXPECT_EQ(s.link(3)->kind, InterfaceKind::Wireless);
  // Still one question after two messages. Asking again for each change of flags would mean
  // reading sysfs for every loss of carrier.
  EXPECT_EQ(asked.size(), 1u);

  // Renamed: asked again.
  Datagram().link(RTM_NEWLINK, 3, kWorking, "eth7").applyTo(s, std::nullopt, kindOf);
  EXPECT_EQ(s.link(3)->name, "eth7");
  EXPECT_EQ(s.link(3)->kind, InterfaceKind::WiredOrOther);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1], std::make_pair(std::string("eth7"), 3));

  // A bridge-port message is not about the link itself; its removal keeps the link.
  Datagram().link(RTM_DELLINK, 3, kWorking, "eth7", AF_BRIDGE).applyTo(s);
  EXPECT_NE(s.link(3), nullptr);
  Datagram().link(RTM_DELLINK, 3, 0, "eth7").applyTo(s);
  EXPECT_EQ(s.link(3), nullptr);
}

TEST(NetlinkMessagesTest, ChangesTheKernelAppliesSilentlyAskForAFullRead) {
  // One snapshot serves the whole test, because the answer depends on what was there before: the
  // same message with working flags asks for nothing as first news, but asks for a full read after
  // the link was down.
  NetworkSnapshot s;
  EXPECT_FALSE(Datagram().link(RTM_NEWLINK, 2, kWorking, "eth0").applyTo(s).fullReadNeeded);
  EXPECT_FALSE(Datagram().link(RTM_NEWLINK, 2, IFF_UP, "eth0").applyTo(s).fullReadNeeded)
      << "losing carrier leaves the routes in place";
  EXPECT_TRUE(Datagram().link(RTM_NEWLINK, 2, 0, "eth0").applyTo(s).fullReadNeeded)
      << "going down drops the IPv4 routes without a message";
  EXPECT_TRUE(Datagram().link(RTM_NEWLINK, 2, kWorking, "eth0").applyTo(s).fullReadNeeded);

  const AddressBytes v4 = ipv4("192.0.2.10");
  const AddressBytes v6 = ipv6("2001:db8::10");
  EXPECT_FALSE(Datagram().address(RTM_NEWADDR, 2, AF_INET, v4, 0).applyTo(s).fullReadNeeded);
  EXPECT_FALSE(Datagram().address(RTM_NEWADDR, 2, AF_INET6, v6, 0).applyTo(s).fullReadNeeded);
  // Removing the IPv6 address asks for nothing, while removing the IPv4 one in the next step does.
  // A rule that looked only at the message type would fail one of the two.
  EXPECT_FALSE(Datagram().address(RTM_DELADDR, 2, AF_INET6, v6, 0).applyTo(s).fullReadNeeded);
  EXPECT_TRUE(Datagram().address(RTM_DELADDR, 2, AF_INET, v4, 0).applyTo(s).fullReadNeeded)
      << "removing an IPv4 address drops the routes that used it without a message";
  EXPECT_TRUE(s.addresses().empty());
}

TEST(NetlinkMessagesTest, AddressesUseTheLocalAddressAndTheirFlags) {
  NetworkSnapshot s;
  const AddressBytes peer = ipv4("10.64.0.1");
  const AddressBytes local = ipv4("10.64.0.2");
  // Three interfaces with rising indexes, so that the entries can be visited below in the order 4,
  // 5, 6. Interface 5 has no IFA_LOCAL at all, and then IFA_ADDRESS has to be used.
  Datagram d;
  d.address(RTM_NEWADDR, 4, AF_INET, local, 0, /*asLocal=*/true);
  d.address(RTM_NEWADDR, 5, AF_INET, peer, 0, /*asLocal=*/false);
  d.address(RTM_NEWADDR, 6, AF_INET6, ipv6("2001:db8::6"), 0, true, IFA_F_TENTATIVE);
  d.applyTo(s);
  ASSERT_EQ(s.addresses().size(), 3u);
  auto it = s.addresses().begin();
  EXPECT_EQ(it->interfaceIndex, 4);
  EXPECT_EQ(it->bytes, local);
  EXPECT_TRUE(it->usable);
  ++it;
  EXPECT_EQ(it->bytes, peer);
  ++it;
  EXPECT_FALSE(it->usable) << "a tentative IPv6 address cannot be used yet";

  // Duplicate detection done: the same address again, now usable, replaces the entry.
  Datagram().address(RTM_NEWADDR, 6, AF_INET6, ipv6("2001:db8::6"), 0).applyTo(s);
  EXPECT_EQ(s.addresses().size(), 3u);
  EXPECT_TRUE(std::prev(s.addresses().end())->usable);

  // An index no interface can have (the field is unsigned, indexes are positive ints).
  Datagram().address(RTM_NEWADDR, -5, AF_INET, local, 0).applyTo(s);
  // The -5 travels as 4294967291 in the unsigned field. That is more than an int can hold, so the
  // message must be dropped and not turned back into a negative index.
  EXPECT_EQ(s.addresses().size(), 3u);
}

TEST(NetlinkMessagesTest, KeepsOnlyUnicastDefaultRoutesOfTheMainTable) {
  NetworkSnapshot s;
  Datagram d;
  // The one route that may stay. Each of the others breaks a single condition: table, type, prefix
  // length or a named interface.
  d.route(RTM_NEWROUTE, AF_INET, RT_TABLE_MAIN, 2, 100);
  d.route(RTM_NEWROUTE, AF_INET, 51820, 3, 0);  // a table of its own, numbered above 255
  d.route(RTM_NEWROUTE, AF_INET, RT_TABLE_LOCAL, 3, 0);
  d.route(RTM_NEWROUTE, AF_INET, RT_TABLE_MAIN, 3, 0, 0, {}, RTN_UNREACHABLE);
  d.route(RTM_NEWROUTE, AF_INET, RT_TABLE_MAIN, 3, 0, 0, {}, RTN_UNICAST, /*dstLen=*/24);
  d.route(RTM_NEWROUTE, AF_INET6, RT_TABLE_MAIN, 0, 1024);  // no interface named
  d.applyTo(s);
  ASSERT_EQ(s.defaultRoutes().size(), 1u);
  EXPECT_EQ(s.defaultRoutes().begin()->interfaceIndex, 2);
  EXPECT_EQ(s.defaultRoutes().begin()->priority, 100u);

  // The removal names the same family, interface and metric as the route that was added. It goes
  // through the same filter, so a removal in another table could not take this route away.
  Datagram().route(RTM_DELROUTE, AF_INET, RT_TABLE_MAIN, 2, 100).applyTo(s);
  EXPECT_TRUE(s.defaultRoutes().empty());
}

TEST(NetlinkMessagesTest, MultipathRoutesGiveOneEntryPerHopAndReplaceReplacesThem) {
  NetworkSnapshot s;
  Datagram()
      .route(RTM_NEWROUTE, AF_INET6, RT_TABLE_MAIN, 0, 1024, 0,
             {{2, ipv6("fe80::1")}, {3, ipv6("fe80::2")}})
      .applyTo(s);
  // The message names no interface of its own; both entries come from the hops, each with its own
  // interface and gateway.
  ASSERT_EQ(s.defaultRoutes().size(), 2u);
  EXPECT_EQ(s.defaultRoutes().begin()->interfaceIndex, 2);
  EXPECT_EQ(s.defaultRoutes().begin()->gateway, ipv6("fe80::1"));
  EXPECT_EQ(std::next(s.defaultRoutes().begin())->interfaceIndex, 3);

  // "ip route replace": the kernel sends only the new route.
  Datagram().route(RTM_NEWROUTE, AF_INET6, RT_TABLE_MAIN, 5, 1024, NLM_F_REPLACE).applyTo(s);
  // Both hops of the old route at metric 1024 must go at once. If only one entry were replaced, a
  // route that the kernel no longer has would stay behind and could make the path look reachable.
  ASSERT_EQ(s.defaultRoutes().size(), 1u);
  EXPECT_EQ(s.defaultRoutes().begin()->interfaceIndex, 5);
}

TEST(NetlinkMessagesTest, DumpAnswersCountOnlyTheirSequenceAndEndOnDoneOrError) {
  NetworkSnapshot s;
  Datagram d;
  // Four messages in one datagram, and their order matters: a wanted answer, one of another
  // request, the end of the dump, and a message with the right sequence that comes too late to
  // count.
  d.sequence(7).link(RTM_NEWLINK, 2, kWorking, "eth0");
  d.sequence(8).link(RTM_NEWLINK, 3, kWorking, "eth1");
  d.control(NLMSG_DONE, 7, 0);
  d.sequence(7).link(RTM_NEWLINK, 4, kWorking, "after-done");
  const NetlinkDatagramScan scan = d.applyTo(s, 7u);
  EXPECT_TRUE(scan.done);
  EXPECT_EQ(scan.error, 0);
  EXPECT_NE(s.link(2), nullptr);
  EXPECT_EQ(s.link(3), nullptr) << "another request's answer";
  EXPECT_EQ(s.link(4), nullptr);

  NetworkSnapshot t;
  // The sign is turned round on the way: the kernel's -EPERM comes out as EPERM.
  const NetlinkDatagramScan failed = Datagram().control(NLMSG_ERROR, 9, -EPERM).applyTo(t, 9u);
  EXPECT_EQ(failed.error, EPERM);
  // An error message with code 0 is how netlink acknowledges a request, so it must not be taken
  // for a failure.
  const NetlinkDatagramScan acknowledged = Datagram().control(NLMSG_ERROR, 9, 0).applyTo(t, 9u);
  EXPECT_EQ(acknowledged.error, 0);
}

TEST(NetlinkMessagesTest, ACodeThatIsNoErrnoIsAProtocolError) {
  // The smallest int cannot be negated; the sanitizers stop a run that tries.
  const struct {
    // Codes from -1 to -4095 are errnos and come back positive. Anything lower, such as -4096,
    // becomes EPROTO. A code that is not negative is no error, so a DONE with INT_MAX gives 0.
    uint16_t type;
    int code;
    int expected;
  } cases[] = {
      {NLMSG_ERROR, INT_MIN, EPROTO}, {NLMSG_DONE, INT_MIN, EPROTO},
      {NLMSG_ERROR, -4096, EPROTO},   {NLMSG_ERROR, -4095, 4095},
      {NLMSG_DONE, -ENOBUFS, ENOBUFS}, {NLMSG_DONE, INT_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.code));
    NetworkSnapshot s;
    // Each code is tried on both ways through the reader: here as the answer to dump 3, and below
    // as a change datagram without a sequence. A range check on one of the two paths alone would
    // fail.
    EXPECT_EQ(Datagram().control(c.type, 3, c.code).applyTo(s, 3u).error, c.expected);
    NetworkSnapshot t;
    EXPECT_EQ(Datagram().control(c.type, 0, c.code).applyTo(t).error, c.expected)
        << "a change datagram too";
  }
}

TEST(NetlinkMessagesTest, MalformedMessagesAreSkippedOrFlaggedWithoutReadingPastTheEnd) {
  NetworkSnapshot s;
  // An attribute claiming more than its message holds ends that message's attributes.
  Datagram bad;
  // The attribute claims 4000 bytes in a message of 44. The reader must stop at it but keep what
  // the fixed part said, so the link exists with its index while its name stays empty.
  bad.link(RTM_NEWLINK, 2, kWorking, "eth0").breakLastAttribute(4000);
  bad.applyTo(s);
  ASSERT_NE(s.link(2), nullptr);
  EXPECT_EQ(s.link(2)->name, "");

  // A wrong-sized interface attribute is ignored: no route with a garbage interface.
  Datagram wrongSize;
  // The length becomes 6, a payload of 2 bytes where an int needs 4. Padded to 8 it still ends
  // where the message ends, so the walk stays in step and only the size check can catch it.
  wrongSize.route(RTM_NEWROUTE, AF_INET, RT_TABLE_MAIN, 2, 0).breakLastAttribute(RTA_LENGTH(2));
  NetworkSnapshot t;
  wrongSize.applyTo(t);
  EXPECT_TRUE(t.defaultRoutes().empty());

  // A message that claims more bytes than the datagram has is flagged, not read.
  Datagram overrun;
  overrun.link(RTM_NEWLINK, 5, kWorking, "eth5").overstateLastMessage();
  NetworkSnapshot u;
  EXPECT_TRUE(overrun.applyTo(u).malformed);
  EXPECT_EQ(u.link(5), nullptr);

  // An address one byte past an aligned word must be refused before any header is read through it.
  // Eight bytes from offset 1 still lie inside the 16 bytes of the array.
  uint32_t misaligned[4] = {};
  NetworkSnapshot v;
  EXPECT_TRUE(applyNetlinkDatagram(reinterpret_cast<char*>(misaligned) + 1, 8, std::nullopt, v,
                                   nullptr)
                  .malformed);
}

// ---------------------------------------------------------------------------------------------
// Interface kind from sysfs

class TemporaryFolder {
 public:
  TemporaryFolder() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal. The path is copied into the member before the array goes out of scope.
    char pattern[] = "/tmp/vqreachability-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The form with an error code does not throw, as a destructor must not. Symbolic links are
    // removed themselves and not followed, so nothing outside the folder is touched.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

  // Lays out the two files of a plain wired interface as sysfs has them. The folder must come
  // first, since opening a file does not create it. Tests add the signs of other kinds afterwards.
  void makeInterface(const std::string& name, int index) {
    ::mkdir((path_ + "/" + name).c_str(), 0755);
    write(name + "/ifindex", std::to_string(index) + "\n");
    write(name + "/uevent", "INTERFACE=" + name + "\nIFINDEX=" + std::to_string(index) + "\n");
  }
  // A second write to the same file replaces its text, which is how the tests swap the plain
  // uevent for another one. The stream closes at the end of the statement, so the text is on disk
  // when the reader looks.
  void write(const std::string& relative, const std::string& text) {
    std::ofstream(path_ + "/" + relative) << text;
  }
  void folder(const std::string& relative) { ::mkdir((path_ + "/" + relative).c_str(), 0755); }
  // symlink does not check its target. The ones used here lead out of the temporary folder to
  // places that nothing creates, so a reader has to go by the link and not by what is behind it.
  void link(const std::string& relative, const std::string& target) {
    ::symlink(target.c_str(), (path_ + "/" + relative).c_str());
  }

 private:
  std::string path_;
};

TEST(InterfaceKindTest, ReadsWirelessCellularAndEverythingElseFromSysfs) {
  TemporaryFolder sys;
  sys.makeInterface("wlan0", 3);
  // The first of the four signs in this test. The others are a phy80211 link, a DEVTYPE line
  // saying wwan, and a device whose subsystem link ends in wwan.
  sys.folder("wlan0/wireless");
  sys.makeInterface("wlp2s0", 4);
  sys.link("wlp2s0/phy80211", "../../ieee80211/phy0");
  sys.makeInterface("wwan0", 5);
  sys.write("wwan0/uevent", "INTERFACE=wwan0\nIFINDEX=5\nDEVTYPE=wwan\n");
  sys.makeInterface("mhi0", 6);
  sys.folder("mhi0/device");
  sys.link("mhi0/device/subsystem", "../../../../class/wwan");
  sys.makeInterface("eth0", 2);
  sys.makeInterface("br0", 7);
  sys.write("br0/uevent", "DEVTYPE=bridge\nINTERFACE=br0\nIFINDEX=7\n");
  sys.makeInterface("notwwan", 8);
  // The value must match as a whole: a search for "DEVTYPE=wwan" at the start of the line would
  // find it in "wwanish" too, and the interface's own name contains wwan as well.
  sys.write("notwwan/uevent", "DEVTYPE=wwanish\n");

  struct Case {
    const char* name;
    int index;
    InterfaceKind kind;
  };
  const Case cases[] = {
      {"wlan0", 3, InterfaceKind::Wireless},
      {"wlp2s0", 4, InterfaceKind::Wireless},
      {"wwan0", 5, InterfaceKind::CellularModem},
      {"mhi0", 6, InterfaceKind::CellularModem},
      {"eth0", 2, InterfaceKind::WiredOrOther},
      {"br0", 7, InterfaceKind::WiredOrOther},
      {"notwwan", 8, InterfaceKind::WiredOrOther},
      {"missing0", 9, InterfaceKind::WiredOrOther},
      // Same name, other index: sysfs shows another namespace's interface.
      {"wlan0", 30, InterfaceKind::WiredOrOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An interface without a folder is no error; it counts as wired. The second wlan0 asks for
    // index 30 while its ifindex file says 3, so the wireless sign beside it must not be believed.
    EXPECT_EQ(readInterfaceKind(sys.path(), c.name, c.index), c.kind);
  }
}

TEST(InterfaceKindTest, NamesThatWouldLeaveTheirFolderAreNeverRead) {
  TemporaryFolder sys;
  // Bait on two levels: both "net" and the folder above it have an ifindex of 3 and a wireless
  // sign. If "." or ".." were followed, the answer would be Wireless and the test would fail.
  sys.makeInterface("net", 3);
  sys.folder("net/wireless");
  sys.write("ifindex", "3\n");
  sys.folder("wireless");
  // The last name has 16 characters, one more than Linux allows, since its limit of 16 includes
  // the terminating zero. The name of 15 characters further down is the longest that passes.
  for (const char* name : {"", ".", "..", "../net", "net/..", "a/b", "abcdefghijklmnop"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isSafeInterfaceName(name));
    EXPECT_EQ(readInterfaceKind(sys.path() + "/net", name, 3), InterfaceKind::WiredOrOther);
  }
  EXPECT_TRUE(isSafeInterfaceName("abcdefghijklmno"));
  EXPECT_TRUE(isSafeInterfaceName("wlan0"));
}

// ---------------------------------------------------------------------------------------------
// Notification centre

struct Poster {};

TEST(NSNotificationCenterTest, MatchesByNameAndObjectAndRemovesEveryRegistration) {
  NSNotificationCenter center;
  auto poster = std::make_shared<Poster>();
  auto other = std::make_shared<Poster>();
  int observer = 0;
  std::vector<std::string> calls;
  auto record = [&](const char* tag) {
    // The tag is captured by value because the parameter is gone once the outer lambda returns;
    // the list is captured by reference so that all handlers write to the same one.
    return [&calls, tag](const NSNotification&) { calls.push_back(tag); };
  };
  center.addObserver(&observer, record("a"), "changed", poster.get());
  // The same observer, name and object as the line before. It is a second registration and not a
  // replacement, so both handlers run, in the order in which they were added.
  center.addObserver(&observer, record("a2"), "changed", poster.get());
  center.addObserver(&observer, record("any"), "changed", nullptr);
  center.addObserver(&observer, record("other-name"), "other", poster.get());

  center.postNotification(NSNotification("changed", poster));
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "a2", "any"}));
  calls.clear();
  // Sent for another object, so only the handler registered with a null object, meaning any
  // sender, is called.
  center.postNotification(NSNotification("changed", other));
  EXPECT_EQ(calls, (std::vector<std::string>{"any"}));
  calls.clear();

  // Removes both registrations for this name and object at once. The one for any object stays,
  // even though it has the same observer and name.
  center.removeObserver(&observer, "changed", poster.get());
  center.postNotification(NSNotification("changed", poster));
  EXPECT_EQ(calls, (std::vector<std::string>{"any"}));
  calls.clear();

  center.removeObserver(&observer);
  center.postNotification(NSNotification("changed", poster));
  // The handler for the name "other" has not run so far in this test. This post shows that removal
  // by observer alone took it away too.
  center.postNotification(NSNotification("other", poster));
  EXPECT_TRUE(calls.empty());
}

TEST(NSNotificationCenterTest, TheObjectComesBackOnlyAsItsOwnType) {
  NSNotificationCenter center;
  auto poster = std::make_shared<Poster>();
  std::shared_ptr<Poster> asPoster;
  std::shared_ptr<int> asInt;
  center.addObserver(this, [&](const NSNotification& n) {
    asPoster = n.objectAs<Poster>();
    // Asking for the wrong type must give an empty pointer and not the same address seen as an
    // int.
    asInt = n.objectAs<int>();
  }, "changed", nullptr);
  center.postNotification(NSNotification("changed", poster));
  EXPECT_EQ(asPoster, poster);
  EXPECT_EQ(asInt, nullptr);
}

TEST(NSNotificationCenterTest, RemovalInsideAPostSkipsTheRestAndAThrowingHandlerSkipsNothing) {
  NSNotificationCenter center;
  int first = 0;
  int second = 0;
  int third = 0;
  std::vector<int> calls;
  center.addObserver(&first, [&](const NSNotification&) {
    calls.push_back(1);
    // The third handler is removed while the post that would reach it is already under way, so the
    // centre has to check each registration just before calling it. The throw that follows must
    // not keep the second handler from its turn.
    center.removeObserver(&third);
    throw std::runtime_error("an observer's fault");
  }, "changed", nullptr);
  center.addObserver(&second, [&](const NSNotification&) { calls.push_back(2); }, "changed",
                     nullptr);
  center.addObserver(&third, [&](const NSNotification&) { calls.push_back(3); }, "changed",
                     nullptr);
  center.postNotification(NSNotification("changed"));
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));

  calls.clear();
  int wanted = 1;
  // The condition is asked before each handler. With wanted at 1 the first question gives true and
  // leaves 0, the second gives false, so one handler runs and the post ends.
  center.postNotification(NSNotification("changed"), [&] { return wanted-- > 0; });
  EXPECT_EQ(calls, (std::vector<int>{1})) << "the post ends once it is no longer wanted";
}

// ---------------------------------------------------------------------------------------------
// The monitor over a driven fake source

struct Seen {
  // What the monitor said at the moment of the notification, read inside the handler. The thread
  // is kept to show that the handler does not run on the thread that called start.
  bool reachable;
  bool viaWiFi;
  bool viaCellular;
  InterfaceKind kind;
  std::thread::id thread;
};

// Observes one monitor's change notifications on the default centre.
class ChangeObserver {
 public:
  explicit ChangeObserver(const std::shared_ptr<SCNetworkReachability>& monitor)
      : monitor_(monitor.get()), watched_(monitor) {
    // Registering here means that an observer made before the start cannot miss the first
    // notification. The filter on the object keeps other monitors out, as the default centre is
    // shared by the whole process.
    NSNotificationCenter::defaultCenter().addObserver(
        this, [this](const NSNotification& n) { record(n); }, kReachabilityChangedNotification,
        monitor_);
  }
  // Removal does not wait for a handler that is running; the monitor's stop does.
  ~ChangeObserver() {
    if (auto monitor = watched_.lock()) monitor->stopNotifier();
    NSNotificationCenter::defaultCenter().removeObserver(this);
  }

  // Runs inside the handler, on the monitor's thread, after the notification is recorded.
  std::function<void()> hook;

  std::vector<Seen> waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    // Gives up after the bound and returns what there is, so a caller must check the size. The
    // list can also be longer than asked for if more notifications came in meanwhile.
    changed_.wait_for(guard, kHangBound, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }

 private:
  void record(const NSNotification& n) {
    auto monitor = n.objectAs<SCNetworkReachability>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor.get(), monitor_);
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back({monitor->isReachable(), monitor->isReachableViaWiFi(),
                       monitor->isReachableViaCellular(), monitor->currentPath().kind,
                       std::this_thread::get_id()});
    }
    // The lock is free again by now. The waiting test can go on at once, and a hook that takes
    // long or stops the monitor does not block those who read the list.
    changed_.notify_all();
    // Read without the lock, so a hook must be in place before the monitor is started.
    if (hook) hook();
  }

  const void* monitor_;
  // A weak reference, so that an observer does not keep its monitor alive; the destructor stops
  // the monitor only if it still exists.
  std::weak_ptr<SCNetworkReachability> watched_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

class MonitorTest : public ::testing::Test {
 protected:
  std::shared_ptr<SCNetworkReachability> makeMonitor(
      bool runsOnDevice = true,
      std::chrono::milliseconds reopenDelay = std::chrono::milliseconds(1)) {
    const sockaddr_in zero = zeroSocketAddress();
    SCNetworkReachabilityOptions options;
    options.runsOnDevice = runsOnDevice;
    options.sourceFactory = network->factory();
    options.reopenFirstDelay = reopenDelay;
    // With the default of 1 ms the pauses between tries stay within 2 ms, so an outage test runs
    // quickly. Passing an hour makes a pause that no retry can end within the test.
    options.reopenMaxDelay = reopenDelay * 2;
    return SCNetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&zero),
                                                    sizeof(zero), options);
  }

  // Each test gets a fixture and so a network of its own, and the counts of opens and reads begin
  // afresh.
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
};

TEST_F(MonitorTest, CreatesOnlyForTheZeroAddress) {
  const sockaddr_in zero = zeroSocketAddress();
  EXPECT_EQ(zero.sin_family, AF_INET);
  EXPECT_EQ(sizeof(zero), 16u);
  const auto* zeroAddress = reinterpret_cast<const sockaddr*>(&zero);
  EXPECT_NE(SCNetworkReachability::createWithAddress(zeroAddress, sizeof(zero)), nullptr);

  // The zero address of either family is accepted, but only with a length that fits it.
  sockaddr_in6 zero6{};
  zero6.sin6_family = AF_INET6;
  EXPECT_NE(SCNetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&zero6),
                                                     sizeof(zero6)),
            nullptr);

  sockaddr_in host = zero;
  inet_pton(AF_INET, "192.0.2.1", &host.sin_addr);
  sockaddr local{};
  local.sa_family = AF_UNIX;
  EXPECT_EQ(SCNetworkReachability::createWithAddress(nullptr, sizeof(zero)), nullptr);
  // One byte short of a full IPv4 address. The IPv6 address below is refused for the same reason:
  // it is passed with 16 bytes where its own type needs 28.
  EXPECT_EQ(SCNetworkReachability::createWithAddress(zeroAddress, sizeof(zero) - 1), nullptr);
  EXPECT_EQ(SCNetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&zero6),
                                                     sizeof(zero)),
            nullptr);
  EXPECT_EQ(SCNetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&host),
                                                     sizeof(host)),
            nullptr);
  EXPECT_EQ(SCNetworkReachability::createWithAddress(&local, sizeof(local)), nullptr);
}

TEST_F(MonitorTest, StartLeavesTheRealStateAtOnceAndPostsItOnceFromTheMonitorThread) {
  network->set(connected(InterfaceKind::Wireless));
  auto monitor = makeMonitor();
  ChangeObserver observer(monitor);
  EXPECT_FALSE(monitor->isReachable()) << "not reachable before the first start";

  std::error_code error;
  ASSERT_TRUE(monitor->startNotifier(error)) << error.message();
  EXPECT_TRUE(monitor->isReachable()) << "the start's own dump, before any notification";
  EXPECT_TRUE(monitor->isReachableViaWiFi());

  EXPECT_TRUE(monitor->startNotifier()) << "a second start is a no-op that succeeds";
  const auto seen = observer.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].reachable);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  // One open for two starts: the second call neither opened another source nor caused a second
  // first notification.
  EXPECT_EQ(network->opens(), 1);

  // A change the flags do not show is not posted; the next one that they show is.
  NetworkSnapshot moreAddresses = connected(InterfaceKind::Wireless);
  moreAddresses.putAddress(makeAddress(2, AF_INET, ipv4("192.0.2.99")));
  // Counted before the change is made. Waiting for one more read then proves that the monitor has
  // taken in the extra address; otherwise the two changes could melt into one and the test would
  // not show that the first was left unposted.
  const int readsBefore = network->reads();
  network->set(moreAddresses);
  ASSERT_TRUE(network->waitForReads(readsBefore + 1));
  network->set(disconnected());
  const auto after = observer.waitFor(2);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_FALSE(after[1].reachable);
  EXPECT_FALSE(monitor->isReachable());
  monitor->stopNotifier();
  EXPECT_EQ(observer.seen().size(), 2u);
}

// The kind matters only when connectedPath is true; otherwise the network has no default route and
// all three flags must be false, in a simulator too.
struct FlagCase {
  const char* name;
  bool connectedPath;
  InterfaceKind kind;
  bool runsOnDevice;
  bool reachable;
  bool viaWiFi;
  bool viaCellular;
};

TEST_F(MonitorTest, ReportsWiFiOnlyForWirelessOnADeviceAndForEveryPathInASimulator) {
  const FlagCase cases[] = {
      {"wireless, device", true, InterfaceKind::Wireless, true, true, true, false},
      {"wired, device", true, InterfaceKind::WiredOrOther, true, true, false, false},
      {"cellular, device", true, InterfaceKind::CellularModem, true, true, false, true},
      {"wired, simulator", true, InterfaceKind::WiredOrOther, false, true, true, false},
      {"cellular, simulator", true, InterfaceKind::CellularModem, false, true, true, true},
      {"none, device", false, InterfaceKind::WiredOrOther, true, false, false, false},
      {"none, simulator", false, InterfaceKind::WiredOrOther, false, false, false, false},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.name);
    network->set(c.connectedPath ? connected(c.kind) : disconnected());
    auto monitor = makeMonitor(c.runsOnDevice);
    ChangeObserver observer(monitor);
    ASSERT_TRUE(monitor->startNotifier());
    EXPECT_EQ(monitor->runsOnDevice(), c.runsOnDevice);
    // A first judgement is posted even when it says unreachable, so the cases without a path also
    // give exactly one notification.
    const auto seen = observer.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].reachable, c.reachable);
    EXPECT_EQ(seen[0].viaWiFi, c.viaWiFi);
    EXPECT_EQ(seen[0].viaCellular, c.viaCellular);
    EXPECT_EQ(monitor->isReachableViaWiFi(), c.viaWiFi);
  }
}

TEST_F(MonitorTest, AMoveToAnotherKindOfPathIsAChange) {
  network->set(connected(InterfaceKind::Wireless));
  auto monitor = makeMonitor();
  ChangeObserver observer(monitor);
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_EQ(observer.waitFor(1).size(), 1u);
  // Reachable before and after. What differs is the path, so comparing the reachable flag alone
  // would miss this change.
  network->set(connected(InterfaceKind::CellularModem, 4, "wwan0"));
  const auto seen = observer.waitFor(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].reachable);
  EXPECT_TRUE(seen[1].viaCellular);
  EXPECT_EQ(seen[1].kind, InterfaceKind::CellularModem);
}

TEST_F(MonitorTest, AStartThatCannotOpenItsSourceFailsWithTheErrorAndPostsNothing) {
  network->set(connected(InterfaceKind::Wireless));
  network->failNextOpen(std::make_error_code(std::errc::permission_denied));
  auto monitor = makeMonitor();
  ChangeObserver observer(monitor);
  std::error_code error;
  EXPECT_FALSE(monitor->startNotifier(error));
  EXPECT_EQ(error, std::make_error_code(std::errc::permission_denied));
  EXPECT_FALSE(monitor->isReachable());
  // A stop after a start that failed has no watch to end; it must return and leave the monitor
  // able to start again.
  monitor->stopNotifier();

  // The next start works, and its first notification is the only one there ever was.
  ASSERT_TRUE(monitor->startNotifier(error));
  const auto seen = observer.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].reachable);
}

TEST_F(MonitorTest, AFactoryWithoutSourceFailsTheStart) {
  const sockaddr_in zero = zeroSocketAddress();
  SCNetworkReachabilityOptions options;
  // The factory gives an empty pointer and no error of its own. The start must notice this, fail,
  // and supply an error itself.
  options.sourceFactory = [] { return std::unique_ptr<NetworkStateSource>(); };
  auto monitor = SCNetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&zero),
                                                          sizeof(zero), options);
  std::error_code error;
  EXPECT_FALSE(monitor->startNotifier(error));
  EXPECT_TRUE(error);
}

TEST_F(MonitorTest, ASourceThatFailsIsReplacedAndLaterChangesArePostedAgain) {
  network->set(connected(InterfaceKind::Wireless));
  auto monitor = makeMonitor(true, std::chrono::milliseconds(1));
  ChangeObserver observer(monitor);
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_EQ(observer.waitFor(1).size(), 1u);

  // A read fails (a re-read that timed out, say), and so does every new source for a while.
  CapturedStderr err;
  const std::error_code denied = std::make_error_code(std::errc::permission_denied);
  // New opens are made to fail before the read is. In the other order the monitor could open a new
  // source at once and the outage would be over before the test could look at it.
  network->failOpens(denied);
  ASSERT_TRUE(network->failOneRead());
  ASSERT_TRUE(network->waitForOpens(4)) << "the monitor gave up instead of trying again";
  // No value means "not known", which is different from a known path that is unreachable.
  // isReachable answers false for both.
  EXPECT_FALSE(monitor->observedPath().has_value()) << "a state it cannot read is claimed";
  EXPECT_FALSE(monitor->isReachable());
  EXPECT_TRUE(monitor->startNotifier()) << "a recovering watch still watches";

  // The network changed meanwhile; once a source opens the change is posted, and so is the next.
  network->set(disconnected());
  // Opens work again only after the network has changed, so the first source that opens already
  // sees the new state and the second notification is certain to say unreachable.
  network->failOpens({});
  auto seen = observer.waitFor(2);
  ASSERT_EQ(seen.size(), 2u) << "nothing was posted after the failure";
  EXPECT_FALSE(seen[1].reachable);
  EXPECT_TRUE(monitor->observedPath().has_value());
  network->set(connected(InterfaceKind::WiredOrOther));
  seen = observer.waitFor(3);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[2].reachable);
  EXPECT_EQ(seen[2].kind, InterfaceKind::WiredOrOther);

  // A second outage is a second warning.
  ASSERT_TRUE(network->failOneRead());
  network->set(connected(InterfaceKind::Wireless));
  ASSERT_EQ(observer.waitFor(4).size(), 4u);
  monitor->stopNotifier();
  const std::string text = err.release();
  // The first outage had several failed opens, yet it gives one line. The text is taken after the
  // stop, when the monitor writes nothing more.
  EXPECT_EQ(countOf(text, kOutageWarning), 2u) << "one warning line per outage:\n" << text;
}

TEST_F(MonitorTest, AStopEndsThePauseBeforeANewSourceAtOnce) {
  network->set(connected(InterfaceKind::Wireless));
  // A pause no test would wait for: only a stop that ends it lets this test finish.
  auto monitor = makeMonitor(true, std::chrono::hours(1));
  ChangeObserver observer(monitor);
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_EQ(observer.waitFor(1).size(), 1u);
  ASSERT_TRUE(network->failOneRead());
  // The state becomes empty once the failed read has been noticed. Up to 3000 rounds of 10 ms make
  // the same 30 seconds as the bound used elsewhere.
  for (int attempt = 0; monitor->observedPath().has_value(); ++attempt) {
    ASSERT_LT(attempt, 3000) << "the failure was never noticed";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  monitor->stopNotifier();
  EXPECT_EQ(network->opens(), 1) << "no new source before the first pause has passed";
  // The outage itself is not posted: only the first judgement is on the list, although isReachable
  // would now say false.
  EXPECT_EQ(observer.seen().size(), 1u);
}

TEST_F(MonitorTest, EveryStartAfterAStopPostsItsFirstJudgementAgain) {
  network->set(connected(InterfaceKind::WiredOrOther));
  auto monitor = makeMonitor();
  ChangeObserver observer(monitor);
  for (size_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(monitor->startNotifier());
    // The network never changes in this test, so round n must bring the total to n. If the monitor
    // compared with the state it posted before the stop, the second round would stay silent.
    ASSERT_EQ(observer.waitFor(round).size(), round);
    monitor->stopNotifier();
    monitor->stopNotifier();  // a second stop does nothing
  }
  EXPECT_EQ(network->opens(), 3);
}

TEST_F(MonitorTest, StopInsideANotificationReturnsAndTheOtherObserversAreNotCalled) {
  network->set(connected(InterfaceKind::Wireless));
  auto monitor = makeMonitor();
  // Created before the other observer, so its handler is called first and its stop comes before
  // the other one's turn in the same post.
  ChangeObserver stopping(monitor);
  ChangeObserver second(monitor);
  std::atomic<bool> stopReturned{false};
  stopping.hook = [&] {
    // Runs on the monitor's own thread. A stop that waited for this thread to finish would wait
    // for itself and never return.
    monitor->stopNotifier();
    stopReturned = true;
  };
  ASSERT_TRUE(monitor->startNotifier());
  ASSERT_EQ(stopping.waitFor(1).size(), 1u);
  for (int i = 0; i < 3000 && !stopReturned; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stopReturned) << "a stop from inside a notification hung";
  EXPECT_TRUE(second.seen().empty()) << "delivered to another observer after the stop";

  // The stopped watch no longer follows the network; a new start does.
  stopping.hook = nullptr;
  network->set(disconnected());
  ASSERT_TRUE(monitor->startNotifier());
  const auto seen = second.waitFor(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].reachable);
}

TEST_F(MonitorTest, ReleasingTheLastReferenceInsideANotificationIsSafe) {
  network->set(connected(InterfaceKind::Wireless));
  auto monitor = makeMonitor();
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  std::shared_ptr<SCNetworkReachability> held = monitor;
  const void* identity = monitor.get();
  int observerTag = 0;
  NSNotificationCenter::defaultCenter().addObserver(
      &observerTag,
      [&](const NSNotification&) {
        std::lock_guard<std::mutex> guard(lock);
        held.reset();  // the notification still holds the monitor; it goes when the post ends
        done = true;
        released.notify_all();
      },
      kReachabilityChangedNotification, identity);
  ASSERT_TRUE(monitor->startNotifier());
  // Lets the test see when the monitor is destroyed without keeping it alive. After the reset in
  // the next line, only the reference that the handler gives up is left on the test's side.
  std::weak_ptr<SCNetworkReachability> watched = monitor;
  monitor.reset();
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(released.wait_for(guard, kHangBound, [&] { return done; }));
  }
  // The handler reports before the post has ended, and the post still holds a reference, so the
  // monitor may outlive the wait above for a moment. Hence a loop and not a single check.
  for (int i = 0; i < 3000 && !watched.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(watched.expired());
  // The default centre outlives the test, while the handler refers to local variables of this
  // function.
  NSNotificationCenter::defaultCenter().removeObserver(&observerTag);
}

TEST_F(MonitorTest, NoNotificationArrivesAfterStopHasReturned) {
  // A changer flips the network as fast as it can while the monitor is started and stopped
  // from this thread; any notification that begins after a stop has returned is a fault.
  std::atomic<bool> running{true};
  std::atomic<int> flips{0};
  std::thread changer([&] {
    bool up = false;
    while (running) {
      network->set(up ? connected(InterfaceKind::Wireless) : disconnected());
      up = !up;
      ++flips;
      std::this_thread::yield();
    }
  });
  auto monitor = makeMonitor();
  ChangeObserver observer(monitor);
  std::atomic<bool> stopped{false};
  std::atomic<int> late{0};
  // Runs at the start of each delivery's hook and counts those that come while the monitor is
  // meant to be silent.
  observer.hook = [&] {
    if (stopped) ++late;
  };
  for (size_t round = 0; round < 100; ++round) {
    // Cleared before the start, or the notifications of the new round would be counted as late.
    stopped = false;
    const size_t before = observer.seen().size();
    ASSERT_TRUE(monitor->startNotifier());
    // Waits for three more notifications, so that the stop falls among changes that are being
    // delivered and not into a quiet moment.
    observer.waitFor(before + 3);
    monitor->stopNotifier();
    // Set only after the stop has returned, since a delivery during the stop is allowed. Every
    // round thus tests the moment right after the return.
    stopped = true;
    // Give a late notification the time of a few more changes to show itself.
    const int flipsAtStop = flips;
    while (flips < flipsAtStop + 5) std::this_thread::yield();
  }
  // The changer loops until it sees this, so it must come before the join.
  running = false;
  changer.join();
  EXPECT_EQ(late.load(), 0);
}

}  // namespace
