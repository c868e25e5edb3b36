// The real reachability monitor on the kernel's routing socket, in a private network namespace
// made for each test on a thread of its own: interfaces, addresses and default routes are
// added and removed there and every change must be reported, nothing after a stop. The host's
// network namespace is never touched: the thread checks that it left it before it changes
// anything. Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN); skipped with the reason elsewhere.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>  // before the kernel's headers, which then leave out its names
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reachability/NSNotificationCenter.h"
#include "reachability/NetlinkRouteSource.h"
#include "reachability/SCNetworkReachability.h"

using namespace VQPathweavePlatform;

namespace {

// Only a real hang (or a lost change) exceeds this, also under a sanitizer on a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(30);

// Builds and sends rtnetlink requests in the calling thread's namespace and waits for the
// kernel's acknowledgement. Each call returns 0 or the errno the kernel answered.
class NetlinkConfigurator {
 public:
  NetlinkConfigurator() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  ~NetlinkConfigurator() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ready() const { return fd_ >= 0; }

  int addLink(const std::string& name, const char* kind, const char* peer = nullptr) {
    Request r(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    ifinfomsg info{};
    r.body(&info, sizeof(info));
    r.attribute(IFLA_IFNAME, name.c_str(), name.size() + 1);
    const size_t linkInfo = r.beginNested(IFLA_LINKINFO);
    r.attribute(IFLA_INFO_KIND, kind, std::strlen(kind));
    if (peer != nullptr) {
      const size_t data = r.beginNested(IFLA_INFO_DATA);
      const size_t peerInfo = r.beginNested(VETH_INFO_PEER);
      ifinfomsg peerHeader{};
      r.body(&peerHeader, sizeof(peerHeader));
      r.attribute(IFLA_IFNAME, peer, std::strlen(peer) + 1);
      r.endNested(peerInfo);
      r.endNested(data);
    }
    r.endNested(linkInfo);
    return send(r);
  }

  int setUp(const std::string& name, bool up) {
    Request r(RTM_NEWLINK, 0);
    ifinfomsg info{};
    info.ifi_index = static_cast<int>(if_nametoindex(name.c_str()));
    info.ifi_flags = up ? IFF_UP : 0;
    info.ifi_change = IFF_UP;
    r.body(&info, sizeof(info));
    return send(r);
  }

  int address(uint16_t type, const std::string& name, int family, const char* text,
              uint8_t prefix) {
    Request r(type, type == RTM_NEWADDR ? NLM_F_CREATE | NLM_F_EXCL : 0);
    ifaddrmsg info{};
    info.ifa_family = static_cast<uint8_t>(family);
    info.ifa_prefixlen = prefix;
    info.ifa_flags = family == AF_INET6 ? IFA_F_NODAD : 0;
    info.ifa_index = if_nametoindex(name.c_str());
    r.body(&info, sizeof(info));
    unsigned char bytes[16] = {};
    inet_pton(family, text, bytes);
    const size_t length = family == AF_INET ? 4 : 16;
    r.attribute(IFA_LOCAL, bytes, length);
    r.attribute(IFA_ADDRESS, bytes, length);
    return send(r);
  }

  int defaultRoute(uint16_t type, const std::string& name, int family, const char* gateway,
                   uint32_t metric = 0) {
    Request r(type, type == RTM_NEWROUTE ? NLM_F_CREATE | NLM_F_EXCL : 0);
    rtmsg info{};
    info.rtm_family = static_cast<uint8_t>(family);
    info.rtm_table = RT_TABLE_MAIN;
    info.rtm_protocol = RTPROT_BOOT;
    info.rtm_scope = RT_SCOPE_UNIVERSE;
    info.rtm_type = RTN_UNICAST;
    r.body(&info, sizeof(info));
    unsigned char bytes[16] = {};
    inet_pton(family, gateway, bytes);
    r.attribute(RTA_GATEWAY, bytes, family == AF_INET ? 4 : 16);
    const uint32_t oif = if_nametoindex(name.c_str());
    r.attribute(RTA_OIF, &oif, sizeof(oif));
    if (metric != 0) r.attribute(RTA_PRIORITY, &metric, sizeof(metric));
    return send(r);
  }

 private:
  class Request {
   public:
    Request(uint16_t type, uint16_t flags) {
      nlmsghdr header{};
      header.nlmsg_type = type;
      header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
      append(&header, sizeof(header));
    }
    void body(const void* data, size_t size) {
      append(data, size);
      pad();
    }
    void attribute(uint16_t type, const void* data, size_t size) {
      rtattr header{};
      header.rta_type = type;
      header.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
      append(&header, sizeof(header));
      append(data, size);
      pad();
    }
    size_t beginNested(uint16_t type) {
      const size_t start = bytes_.size();
      attribute(type, nullptr, 0);
      return start;
    }
    void endNested(size_t start) {
      const auto length = static_cast<unsigned short>(bytes_.size() - start);
      std::memcpy(bytes_.data() + start, &length, sizeof(length));
    }
    std::vector<uint8_t>& finish(uint32_t sequence) {
      nlmsghdr header{};
      std::memcpy(&header, bytes_.data(), sizeof(header));
      header.nlmsg_len = static_cast<uint32_t>(bytes_.size());
      header.nlmsg_seq = sequence;
      std::memcpy(bytes_.data(), &header, sizeof(header));
      return bytes_;
    }

   private:
    void append(const void* data, size_t size) {
      const auto* p = static_cast<const uint8_t*>(data);
      if (size != 0) bytes_.insert(bytes_.end(), p, p + size);
    }
    void pad() { bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0); }
    std::vector<uint8_t> bytes_;
  };

  int send(Request& request) {
    const uint32_t sequence = ++sequence_;
    std::vector<uint8_t>& bytes = request.finish(sequence);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
      return errno;
    }
    alignas(nlmsghdr) char answer[8192];
    for (;;) {
      const ssize_t got = ::recv(fd_, answer, sizeof(answer), 0);
      if (got < 0) return errno;
      int remaining = static_cast<int>(got);
      for (auto* m = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(m, remaining);
           m = NLMSG_NEXT(m, remaining)) {
        if (m->nlmsg_seq != sequence || m->nlmsg_type != NLMSG_ERROR) continue;
        int code = 0;
        std::memcpy(&code, NLMSG_DATA(m), sizeof(code));
        return -code;
      }
    }
  }

  int fd_;
  uint32_t sequence_ = 0;
};

ino_t namespaceInode(const char* path) {
  struct stat info {};
  return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

// Runs `body` on a thread of its own in a new network namespace (unshare affects only the
// calling thread; sockets belong to the namespace of the thread that makes them, and threads
// it starts inherit it). Returns why it could not, or the empty text when `body` ran.
std::string inPrivateNetworkNamespace(const std::function<void(NetlinkConfigurator&)>& body) {
  std::string skipped;
  std::thread namespaceThread([&] {
    const ino_t host = namespaceInode("/proc/self/ns/net");
    if (::unshare(CLONE_NEWNET) != 0) {
      skipped = std::string("network namespaces are not permitted here (unshare: ") +
                std::strerror(errno) + "); the test needs root";
      return;
    }
    const ino_t own = namespaceInode("/proc/thread-self/ns/net");
    if (host == 0 || own == 0 || own == host) {
      skipped = "could not confirm a private network namespace; nothing was changed";
      return;
    }
    NetlinkConfigurator configure;
    if (!configure.ready()) {
      skipped = std::string("no routing socket: ") + std::strerror(errno);
      return;
    }
    body(configure);
  });
  namespaceThread.join();
  return skipped;
}

// Makes an interface that has carrier once it is up: a dummy, or where the dummy driver is
// missing, one end of a veth pair whose other end is up. Returns why it could not, or "".
std::string makeInterfaceWithCarrier(NetlinkConfigurator& configure, const std::string& name) {
  const int dummy = configure.addLink(name, "dummy");
  if (dummy == 0) return {};
  const std::string peer = name + "p";
  const int veth = configure.addLink(name, "veth", peer.c_str());
  if (veth != 0) {
    return "neither a dummy (" + std::string(std::strerror(dummy)) + ") nor a veth pair (" +
           std::strerror(veth) + ") can be made here";
  }
  if (const int error = configure.setUp(peer, true); error != 0) {
    return "the veth peer cannot be brought up: " + std::string(std::strerror(error));
  }
  return {};
}

struct Seen {
  bool reachable;
  bool viaWiFi;
  InterfaceKind kind;
  std::string interfaceName;
};

class ChangeObserver {
 public:
  explicit ChangeObserver(const std::shared_ptr<SCNetworkReachability>& monitor)
      : watched_(monitor) {
    NSNotificationCenter::defaultCenter().addObserver(
        this, [this](const NSNotification& n) { record(n); }, kReachabilityChangedNotification,
        monitor.get());
  }
  // Removal does not wait for a handler that is running; the monitor's stop does.
  ~ChangeObserver() {
    if (auto monitor = watched_.lock()) monitor->stopNotifier();
    NSNotificationCenter::defaultCenter().removeObserver(this);
  }

  std::function<void()> hook;  // runs inside the handler, after the record

  std::vector<Seen> waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, kHangBound, [&] { return seen_.size() >= count; });
    return seen_;
  }
  // Waits for a notification that says `reachable`, whatever came before it.
  bool waitUntil(bool reachable) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kHangBound, [&] {
      return !seen_.empty() && seen_.back().reachable == reachable;
    });
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_.size();
  }

 private:
  void record(const NSNotification& n) {
    auto monitor = n.objectAs<SCNetworkReachability>();
    if (!monitor) return;
    const NetworkPath path = monitor->currentPath();
    {
      std::lock_guard<std::mutex> guard(lock_);
      seen_.push_back({path.reachable, monitor->isReachableViaWiFi(), path.kind,
                       path.interfaceName});
    }
    changed_.notify_all();
    if (hook) hook();
  }

  std::weak_ptr<SCNetworkReachability> watched_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
};

std::shared_ptr<SCNetworkReachability> makeMonitor(SCNetworkReachabilityOptions options = {}) {
  const sockaddr_in zero = zeroSocketAddress();
  return SCNetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&zero),
                                                  sizeof(zero), std::move(options));
}

#define SKIP_UNLESS_RAN(reason)              \
  do {                                       \
    const std::string why = (reason);        \
    if (!why.empty()) GTEST_SKIP() << why;   \
  } while (0)

TEST(ReachabilityNetnsTest, ReportsEveryDefaultRouteChangeAndNothingAfterStop) {
  std::string interfaceSkipped;
  SKIP_UNLESS_RAN(inPrivateNetworkNamespace([&](NetlinkConfigurator& configure) {
    interfaceSkipped = makeInterfaceWithCarrier(configure, "vqr0");
    if (!interfaceSkipped.empty()) return;
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    ASSERT_EQ(configure.setUp("vqr0", true), 0);

    auto first = makeMonitor();
    ChangeObserver seenByFirst(first);
    std::error_code error;
    ASSERT_TRUE(first->startNotifier(error)) << error.message();
    EXPECT_FALSE(first->isReachable());
    auto seen = seenByFirst.waitFor(1);
    ASSERT_EQ(seen.size(), 1u) << "the first judgement after the start was not posted";
    EXPECT_FALSE(seen[0].reachable);

    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    seen = seenByFirst.waitFor(2);
    ASSERT_EQ(seen.size(), 2u) << "adding the IPv4 default route was not reported";
    EXPECT_TRUE(seen[1].reachable);
    EXPECT_FALSE(seen[1].viaWiFi) << "a wired path on a device is not Wi-Fi";
    EXPECT_EQ(seen[1].kind, InterfaceKind::WiredOrOther);
    EXPECT_EQ(seen[1].interfaceName, "vqr0");

    ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    seen = seenByFirst.waitFor(3);
    ASSERT_EQ(seen.size(), 3u) << "removing the IPv4 default route was not reported";
    EXPECT_FALSE(seen[2].reachable);

    size_t expected = 3;
    const int ipv6 = configure.address(RTM_NEWADDR, "vqr0", AF_INET6, "2001:db8:77::1", 64);
    if (ipv6 == 0) {
      ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET6, "2001:db8:77::ff"), 0);
      seen = seenByFirst.waitFor(4);
      ASSERT_EQ(seen.size(), 4u) << "adding the IPv6 default route was not reported";
      EXPECT_TRUE(seen[3].reachable);
      ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqr0", AF_INET6, "2001:db8:77::ff"), 0);
      seen = seenByFirst.waitFor(5);
      ASSERT_EQ(seen.size(), 5u) << "removing the IPv6 default route was not reported";
      EXPECT_FALSE(seen[4].reachable);
      expected = 5;
    } else {
      std::printf("IPv6 part left out: no IPv6 address can be added here (%s)\n",
                  std::strerror(ipv6));
    }
    first->stopNotifier();

    // A second monitor proves that the kernel told every listener about the next changes;
    // the stopped one must have heard none of them.
    auto second = makeMonitor();
    ChangeObserver seenBySecond(second);
    ASSERT_TRUE(second->startNotifier());
    ASSERT_EQ(seenBySecond.waitFor(1).size(), 1u);
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    ASSERT_TRUE(seenBySecond.waitUntil(true));
    ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    ASSERT_TRUE(seenBySecond.waitUntil(false));
    EXPECT_EQ(seenByFirst.count(), expected) << "a notification arrived after stop";
    EXPECT_FALSE(first->isReachable());
  }));
  SKIP_UNLESS_RAN(interfaceSkipped);
}

TEST(ReachabilityNetnsTest, StartLeavesTheStateOfTheNetworkAtOnce) {
  std::string interfaceSkipped;
  SKIP_UNLESS_RAN(inPrivateNetworkNamespace([&](NetlinkConfigurator& configure) {
    interfaceSkipped = makeInterfaceWithCarrier(configure, "vqr0");
    if (!interfaceSkipped.empty()) return;
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    ASSERT_EQ(configure.setUp("vqr0", true), 0);
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);

    // The one-shot probe of a session start: create, start, read at once, release.
    auto probe = makeMonitor();
    ASSERT_TRUE(probe->startNotifier());
    EXPECT_TRUE(probe->isReachable()) << "the start must read the network before it returns";
    EXPECT_FALSE(probe->isReachableViaWiFi());
    EXPECT_EQ(probe->currentPath().interfaceName, "vqr0");
    probe.reset();
  }));
  SKIP_UNLESS_RAN(interfaceSkipped);
}

// The kernel drops IPv4 routes without a message when their link goes down or their address
// goes away. A monitor that kept them would call the path reachable again as soon as the link
// came back; a second interface with a worse route shows which route the monitor believes in.
TEST(ReachabilityNetnsTest, RoutesTheKernelDropsSilentlyAreDroppedToo) {
  std::string interfaceSkipped;
  SKIP_UNLESS_RAN(inPrivateNetworkNamespace([&](NetlinkConfigurator& configure) {
    interfaceSkipped = makeInterfaceWithCarrier(configure, "vqr0");
    if (interfaceSkipped.empty()) interfaceSkipped = makeInterfaceWithCarrier(configure, "vqr1");
    if (!interfaceSkipped.empty()) return;
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr1", AF_INET, "10.88.0.1", 24), 0);
    ASSERT_EQ(configure.setUp("vqr0", true), 0);
    ASSERT_EQ(configure.setUp("vqr1", true), 0);
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);

    auto monitor = makeMonitor();
    ChangeObserver observer(monitor);
    ASSERT_TRUE(monitor->startNotifier());
    auto seen = observer.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].reachable);

    // Link down and up again: the route is gone for good.
    ASSERT_EQ(configure.setUp("vqr0", false), 0);
    seen = observer.waitFor(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[1].reachable);
    ASSERT_EQ(configure.setUp("vqr0", true), 0);
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr1", AF_INET, "10.88.0.254", 500), 0);
    seen = observer.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[2].reachable);
    EXPECT_EQ(seen[2].interfaceName, "vqr1") << "a route the kernel dropped came back";
    ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqr1", AF_INET, "10.88.0.254", 500), 0);
    seen = observer.waitFor(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FALSE(seen[3].reachable);

    // Address removed and added again: the same.
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    seen = observer.waitFor(5);
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_TRUE(seen[4].reachable);
    ASSERT_EQ(configure.address(RTM_DELADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    seen = observer.waitFor(6);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_FALSE(seen[5].reachable);
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr1", AF_INET, "10.88.0.254", 500), 0);
    seen = observer.waitFor(7);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_TRUE(seen[6].reachable);
    EXPECT_EQ(seen[6].interfaceName, "vqr1") << "a route the kernel dropped came back";
    monitor->stopNotifier();
  }));
  SKIP_UNLESS_RAN(interfaceSkipped);
}

// With the smallest receive buffer and the monitor's thread held inside a notification, a burst
// of changes overruns the socket and the default route's message is lost; only a full read
// after the overrun can find the route.
TEST(ReachabilityNetnsTest, AnOverrunReadsTheWholeStateAgain) {
  std::string interfaceSkipped;
  SKIP_UNLESS_RAN(inPrivateNetworkNamespace([&](NetlinkConfigurator& configure) {
    interfaceSkipped = makeInterfaceWithCarrier(configure, "vqr0");
    if (!interfaceSkipped.empty()) return;
    ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
    ASSERT_EQ(configure.setUp("vqr0", true), 0);

    NetlinkRouteSourceSettings settings;
    settings.receiveBufferBytes = 1;  // the kernel raises it to its minimum
    SCNetworkReachabilityOptions options;
    options.sourceFactory = netlinkRouteSourceFactory(settings);
    auto monitor = makeMonitor(options);
    ChangeObserver observer(monitor);
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool open = false;
    const auto openGate = [&] {
      {
        std::lock_guard<std::mutex> guard(gateLock);
        open = true;
      }
      gateOpened.notify_all();
    };
    // A failed assertion below must not leave the monitor's thread waiting at the gate.
    struct GateOpener {
      const std::function<void()> open;
      ~GateOpener() { open(); }
    } opener{openGate};
    observer.hook = [&] {
      std::unique_lock<std::mutex> guard(gateLock);
      gateOpened.wait_for(guard, kHangBound, [&] { return open; });
    };
    ASSERT_TRUE(monitor->startNotifier());
    ASSERT_EQ(observer.waitFor(1).size(), 1u);  // the thread now waits at the gate

    for (int i = 0; i < 200; ++i) {
      const std::string address = "10.78." + std::to_string(i / 250) + "." +
                                  std::to_string(i % 250 + 1);
      ASSERT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, address.c_str(), 32), 0);
    }
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    openGate();
    EXPECT_TRUE(observer.waitUntil(true)) << "the route lost in the overrun was never found";
    EXPECT_TRUE(monitor->isReachable());
    monitor->stopNotifier();
  }));
  SKIP_UNLESS_RAN(interfaceSkipped);
}

}  // namespace
