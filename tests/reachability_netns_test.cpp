// The real reachability monitor on the kernel's routing socket, in a private network namespace
// made for each test on a thread of its own: interfaces, addresses and default routes are
// added and removed there and every change must be reported, nothing after a stop. The host's
// network namespace is never touched: the thread checks that it left it before it changes
// anything. Needs root (CAP_SYS_ADMIN and CAP_NET_ADMIN); skipped with the reason elsewhere.
#include <gtest/gtest.h>

#include <net/if.h>  // before the kernel's headers, which then leave out its names
#include <linux/rtnetlink.h>
#include <sys/socket.h>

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

#include "PrivateNetworkNamespace.h"
#include "reachability/NSNotificationCenter.h"
#include "reachability/NetlinkRouteSource.h"
#include "reachability/NetworkPath.h"
#include "reachability/SCNetworkReachability.h"

using namespace VQPathweavePlatform;

namespace {

// Only a real hang (or a lost change) exceeds this, also under a sanitizer on a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(30);

using vqtest::inPrivateNetworkNamespace;
using vqtest::makeInterfaceWithCarrier;
using vqtest::NetlinkConfigurator;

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

// Two working interfaces, vqr0 with 10.77.0.1/24 and vqr1 with 10.88.0.1/24, both up; says
// why they could not be made, or "" (a failure to configure them fails the test).
std::string makeTwoWorkingInterfaces(NetlinkConfigurator& configure) {
  for (const char* name : {"vqr0", "vqr1"}) {
    const std::string skipped = makeInterfaceWithCarrier(configure, name);
    if (!skipped.empty()) return skipped;
  }
  EXPECT_EQ(configure.address(RTM_NEWADDR, "vqr0", AF_INET, "10.77.0.1", 24), 0);
  EXPECT_EQ(configure.address(RTM_NEWADDR, "vqr1", AF_INET, "10.88.0.1", 24), 0);
  EXPECT_EQ(configure.setUp("vqr0", true), 0);
  EXPECT_EQ(configure.setUp("vqr1", true), 0);
  return {};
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
    interfaceSkipped = makeTwoWorkingInterfaces(configure);
    if (!interfaceSkipped.empty() || ::testing::Test::HasFailure()) return;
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

// Routes in other tables (policy routing, a VPN) never count, and the kernel is asked to leave
// them out of every read: the same state comes out with its filter and without (the fallback
// of kernels that cannot filter), a default route of another table included.
TEST(ReachabilityNetnsTest, OnlyTheMainTablesDefaultRoutesAreReadWithOrWithoutTheKernelsFilter) {
  std::string interfaceSkipped;
  SKIP_UNLESS_RAN(inPrivateNetworkNamespace([&](NetlinkConfigurator& configure) {
    interfaceSkipped = makeTwoWorkingInterfaces(configure);
    if (!interfaceSkipped.empty() || ::testing::Test::HasFailure()) return;
    constexpr uint32_t kOtherTable = 100;
    ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr1", AF_INET, "10.88.0.254", 0,
                                     kOtherTable),
              0);
    for (int i = 0; i < 500; ++i) {
      const std::string destination =
          "10.99." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
      ASSERT_EQ(configure.route(RTM_NEWROUTE, "vqr1", AF_INET, destination.c_str(), 32, nullptr,
                                0, kOtherTable),
                0);
    }

    for (bool filtered : {true, false}) {
      SCOPED_TRACE(filtered ? "with the kernel's filter" : "without it");
      NetlinkRouteSourceSettings settings;
      settings.strictDumpFilters = filtered;
      NetlinkRouteSource source(settings);
      NetworkSnapshot snapshot;
      ASSERT_FALSE(source.open(snapshot));
      if (filtered && !source.dumpsFiltered()) {
        std::printf("this kernel cannot filter route dumps; only the fallback is checked\n");
      }
      EXPECT_TRUE(snapshot.defaultRoutes().empty()) << "a route of another table counted";
      EXPECT_FALSE(classifyNetworkPath(snapshot).reachable);

      ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
      NetlinkRouteSource again(settings);
      ASSERT_FALSE(again.open(snapshot));
      ASSERT_EQ(snapshot.defaultRoutes().size(), 1u);
      EXPECT_EQ(snapshot.defaultRoutes().begin()->interfaceIndex,
                static_cast<int>(if_nametoindex("vqr0")));
      EXPECT_EQ(classifyNetworkPath(snapshot).interfaceName, "vqr0");
      EXPECT_NE(snapshot.link(static_cast<int>(if_nametoindex("vqr1"))), nullptr);
      EXPECT_GE(snapshot.addresses().size(), 2u) << "the addresses were not read";
      ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqr0", AF_INET, "10.77.0.254"), 0);
    }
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
