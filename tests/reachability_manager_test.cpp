// The network-type manager over a driven fake network and over the real routing socket in a
// private network namespace: one report right after each start, one per change, the type
// classified as the session start's probe does (device and simulator rules, the provider's
// radio technologies at each change), repeated starts adding no registration, one stop
// ending it, reports going on after a failed read, a notifier that cannot start, a manager
// without monitor, and the shared manager reporting through the shared facade. The reports
// are read back from the core's own API trace ("reportNetworkType = [<type>]"), so the whole
// road below the manager is the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "CoreCallLog.h"
#include "FakeDeviceFacts.h"
#include "FakeNetwork.h"
#include "PrivateNetworkNamespace.h"
#include "StaticNetworkSource.h"
#include "VQExitSequence.h"
#include "api/VQPathweave.h"
#include "reachability/NSNotificationCenter.h"
#include "reachability/SCNetworkReachability.h"
#include "wrapper/NetworkProbe.h"
#include "wrapper/VQReachabilityManager.h"

using namespace VQPathweavePlatform;
using VQPathweaveFacade::VQReachabilityManager;
using vqtest::CoreCallLog;
using vqtest::FakeDeviceFacts;
using vqtest::FakeNetwork;

namespace {

// Only a real hang (or a lost report) exceeds this, also under a sanitizer on a loaded machine.
constexpr auto kHangBound = std::chrono::seconds(30);

constexpr char kReportMark[] = "VQPathweaveIntgr.StackTrace reportNetworkType = [";
constexpr char kNoMonitorWarning[] = "VQReachabilityManager: no network monitor could be made";
constexpr char kUnavailableWarning[] = "network monitoring is unavailable";
constexpr char kOutageWarning[] = "SCNetworkReachability: the network state cannot be read";
constexpr char kLTE[] = "CTRadioAccessTechnologyLTE";
constexpr char kWCDMA[] = "CTRadioAccessTechnologyWCDMA";
constexpr char kEdge[] = "CTRadioAccessTechnologyEdge";
constexpr char kNR[] = "CTRadioAccessTechnologyNR";

// The network types the core received, in order.
std::vector<int> reportsIn(CoreCallLog& log) {
  const std::string text = log.text();
  std::vector<int> types;
  const std::string mark = kReportMark;
  for (std::size_t at = text.find(mark); at != std::string::npos;
       at = text.find(mark, at + 1)) {
    types.push_back(std::atoi(text.c_str() + at + mark.size()));
  }
  return types;
}

// Waits until the core has received `count` reports in all; returns what it received.
std::vector<int> waitForReports(CoreCallLog& log, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  std::vector<int> types = reportsIn(log);
  while (types.size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    types = reportsIn(log);
  }
  return types;
}

// Waits until the core has received `count` reports of `type`.
bool waitForReportOf(CoreCallLog& log, int type, std::size_t count = 1) {
  const auto deadline = std::chrono::steady_clock::now() + kHangBound;
  for (;;) {
    const std::vector<int> types = reportsIn(log);
    if (static_cast<std::size_t>(std::count(types.begin(), types.end(), type)) >= count) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

NetworkSnapshot through(InterfaceKind kind, const std::string& name = "if0") {
  return vqtest::connectedThrough(kind, name);
}

// A plain monitor of the same network and an observer of its notifications: once it has seen
// a change, a monitor that still watched would have seen it too.
class Witness {
 public:
  explicit Witness(const std::shared_ptr<FakeNetwork>& network) {
    const sockaddr_in zero = zeroSocketAddress();
    SCNetworkReachabilityOptions options;
    options.sourceFactory = network->factory();
    monitor_ = SCNetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&zero),
                                                        sizeof(zero), options);
    NSNotificationCenter::defaultCenter().addObserver(
        this,
        [this](const NSNotification&) {
          {
            std::lock_guard<std::mutex> guard(lock_);
            ++seen_;
          }
          changed_.notify_all();
        },
        kReachabilityChangedNotification, monitor_.get());
  }
  // Removal does not wait for a running handler; the monitor's stop does.
  ~Witness() {
    monitor_->stopNotifier();
    NSNotificationCenter::defaultCenter().removeObserver(this);
  }

  bool start() { return monitor_->startNotifier(); }
  bool waitFor(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kHangBound, [&] { return seen_ >= count; });
  }

 private:
  std::shared_ptr<SCNetworkReachability> monitor_;
  std::mutex lock_;
  std::condition_variable changed_;
  int seen_ = 0;
};

// A device with the fake network installed for the facade's monitors, and the core's API
// trace on. The network must be set before a manager is made: its monitor takes the source
// factory installed at construction.
class ReachabilityManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { VQPathweave::getInstance()->enableLogTrace(true); }

  // After a stop: the network changes to `change`, which a witness sees, and the core has
  // still received only its `reports` reports.
  void expectTheNextChangeUnreported(CoreCallLog& log, const NetworkSnapshot& change,
                                     std::size_t reports) {
    Witness witness(network);
    ASSERT_TRUE(witness.start());
    ASSERT_TRUE(witness.waitFor(1));
    network->set(change);
    ASSERT_TRUE(witness.waitFor(2)) << "the witness never saw the change";
    EXPECT_EQ(reportsIn(log).size(), reports) << "a report arrived after stopMonitoring";
  }

  std::shared_ptr<FakeDeviceFacts> facts = std::make_shared<FakeDeviceFacts>();
  vqtest::ScopedDeviceFacts installedFacts{facts};
  std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
  vqtest::ScopedNetworkSource installedNetwork{network->factory()};
};

}  // namespace

TEST_F(ReachabilityManagerTest, ReportsRightAfterTheStartAndEachChangeAndNothingAfterStop) {
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  VQReachabilityManager manager;
  CoreCallLog log;
  manager.startMonitoring();
  EXPECT_EQ(waitForReports(log, 1), std::vector<int>{WIFI}) << "Wi-Fi when monitoring starts";

  network->set(vqtest::withoutDefaultRoute());
  EXPECT_EQ(waitForReports(log, 2), (std::vector<int>{WIFI, NOT_REACHABLE}))
      << "the network went away";
  network->set(through(InterfaceKind::WiredOrOther, "eth0"));
  EXPECT_EQ(waitForReports(log, 3), (std::vector<int>{WIFI, NOT_REACHABLE, WIRED_NETWORK}))
      << "a wired path on a device is 8, never Wi-Fi";

  manager.stopMonitoring();
  manager.stopMonitoring();  // a second stop does nothing that can be seen
  expectTheNextChangeUnreported(log, through(InterfaceKind::Wireless, "wlan0"), 3);
}

TEST_F(ReachabilityManagerTest, StartsWhileRegisteredAddNoRegistrationAndOneStopEndsIt) {
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  VQReachabilityManager manager;
  CoreCallLog log;
  // An application that starts the manager at every session start.
  for (int start = 0; start < 50; ++start) manager.startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);
  network->set(vqtest::withoutDefaultRoute());
  ASSERT_EQ(waitForReports(log, 2).size(), 2u);
  // Posts come one after the other: once the next change is reported, every report of this
  // one has been made.
  network->set(through(InterfaceKind::WiredOrOther, "eth0"));
  ASSERT_TRUE(waitForReportOf(log, WIRED_NETWORK));
  EXPECT_EQ(reportsIn(log), (std::vector<int>{WIFI, NOT_REACHABLE, WIRED_NETWORK}))
      << "each change reported once per start";

  manager.stopMonitoring();
  expectTheNextChangeUnreported(log, through(InterfaceKind::Wireless, "wlan0"), 3);

  manager.startMonitoring();
  ASSERT_TRUE(waitForReportOf(log, WIFI, 2));
  network->set(vqtest::withoutDefaultRoute());
  ASSERT_EQ(waitForReports(log, 5).size(), 5u);
  network->set(through(InterfaceKind::WiredOrOther, "eth0"));
  ASSERT_TRUE(waitForReportOf(log, WIRED_NETWORK, 2));
  manager.stopMonitoring();
  EXPECT_EQ(reportsIn(log), (std::vector<int>{WIFI, NOT_REACHABLE, WIRED_NETWORK, WIFI,
                                              NOT_REACHABLE, WIRED_NETWORK}))
      << "a start after the stop registers once again";
}

TEST_F(ReachabilityManagerTest, AfterAFailedReadTheChangesAreReportedAgain) {
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  VQReachabilityManager manager;
  CoreCallLog log;
  manager.startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);

  // A re-read that timed out, say: the monitor opens a new source by itself.
  ASSERT_TRUE(network->failOneRead());
  network->set(vqtest::withoutDefaultRoute());
  EXPECT_EQ(waitForReports(log, 2), (std::vector<int>{WIFI, NOT_REACHABLE}))
      << "the change after the failure was never reported";
  network->set(through(InterfaceKind::WiredOrOther, "eth0"));
  EXPECT_EQ(waitForReports(log, 3), (std::vector<int>{WIFI, NOT_REACHABLE, WIRED_NETWORK}));
  manager.stopMonitoring();
  log.finish();
  EXPECT_EQ(log.count(kOutageWarning), 1u) << log.text();
}

TEST_F(ReachabilityManagerTest, ANotifierThatCannotStartIsDroppedAndItsRegistrationStays) {
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  network->failNextOpen(std::make_error_code(std::errc::permission_denied));
  VQReachabilityManager manager;
  CoreCallLog log;
  manager.startMonitoring();  // no error raised, no thread started
  EXPECT_EQ(network->opens(), 1);
  EXPECT_TRUE(reportsIn(log).empty());

  manager.startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);
  manager.stopMonitoring();
  log.finish();
  EXPECT_EQ(reportsIn(log), std::vector<int>{WIFI})
      << "the failed start's registration hears the next start's first judgement";
  EXPECT_EQ(log.count(kUnavailableWarning), 1u) << log.text();
}

TEST_F(ReachabilityManagerTest, CellularTypeFollowsTheProvidersRadioTechnologiesAtEachChange) {
  facts->setRadioAccessTechnologies({kLTE});
  network->set(through(InterfaceKind::CellularModem, "wwan0"));
  VQReachabilityManager manager;
  CoreCallLog log;
  manager.startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);
  network->set(vqtest::withoutDefaultRoute());
  ASSERT_EQ(waitForReports(log, 2).size(), 2u);
  facts->setRadioAccessTechnologies({kWCDMA, kEdge});
  network->set(through(InterfaceKind::CellularModem, "wwan0"));
  ASSERT_EQ(waitForReports(log, 3).size(), 3u);
  manager.stopMonitoring();
  EXPECT_EQ(reportsIn(log), (std::vector<int>{CELLULAR_4G, NOT_REACHABLE, CELLULAR_2G}));
}

struct FirstReportCase {
  const char* name;
  NetworkSnapshot network;
  bool simulator;
  std::vector<std::string> radios;
  VQConnectionInfo expected;
};

void PrintTo(const FirstReportCase& c, std::ostream* out) { *out << c.name; }

class FirstReport : public ReachabilityManagerTest,
                    public ::testing::WithParamInterface<FirstReportCase> {};

TEST_P(FirstReport, ClassifiesTheNetworkAsTheSessionStartsProbeDoes) {
  const FirstReportCase& c = GetParam();
  facts->setRunsInSimulator(c.simulator);
  facts->setRadioAccessTechnologies(c.radios);
  network->set(c.network);
  VQReachabilityManager manager;
  CoreCallLog log;
  manager.startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);
  manager.stopMonitoring();
  EXPECT_EQ(reportsIn(log), std::vector<int>{static_cast<int>(c.expected)});
}

INSTANTIATE_TEST_SUITE_P(
    Networks, FirstReport,
    ::testing::Values(
        FirstReportCase{"device, wireless", through(InterfaceKind::Wireless), false, {kLTE},
                        WIFI},
        FirstReportCase{"device, wired", through(InterfaceKind::WiredOrOther), false, {kLTE},
                        WIRED_NETWORK},
        FirstReportCase{"device, unreachable", vqtest::withoutDefaultRoute(), false, {kLTE},
                        NOT_REACHABLE},
        FirstReportCase{"device, modem with LTE", through(InterfaceKind::CellularModem), false,
                        {kLTE}, CELLULAR_4G},
        FirstReportCase{"device, modem with WCDMA", through(InterfaceKind::CellularModem), false,
                        {kWCDMA}, CELLULAR_3G},
        FirstReportCase{"device, modem with Edge", through(InterfaceKind::CellularModem), false,
                        {kEdge}, CELLULAR_2G},
        FirstReportCase{"device, modem with another technology",
                        through(InterfaceKind::CellularModem), false, {kNR}, CELLULAR},
        FirstReportCase{"device, modem without technologies",
                        through(InterfaceKind::CellularModem), false, {}, CELLULAR},
        FirstReportCase{"simulator, wired", through(InterfaceKind::WiredOrOther), true, {kLTE},
                        WIFI},
        FirstReportCase{"simulator, modem", through(InterfaceKind::CellularModem), true, {kLTE},
                        WIFI},
        FirstReportCase{"simulator, unreachable", vqtest::withoutDefaultRoute(), true, {kLTE},
                        NOT_REACHABLE}));

TEST_F(ReachabilityManagerTest, WithoutAMonitorStartAndStopOnlyWriteAWarningEach) {
  VQReachabilityManager manager(nullptr);
  CoreCallLog log;  // raises the log level, so warnings are written
  manager.startMonitoring();
  manager.stopMonitoring();
  log.finish();
  EXPECT_EQ(log.count(kNoMonitorWarning), 2u) << log.text();
  EXPECT_TRUE(reportsIn(log).empty());
  EXPECT_EQ(network->opens(), 0);
}

TEST_F(ReachabilityManagerTest, TheSharedManagerReportsThroughTheSharedFacade) {
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  const std::shared_ptr<VQReachabilityManager>* first = nullptr;
  std::thread other([&] { first = &VQReachabilityManager::shared(); });
  const std::shared_ptr<VQReachabilityManager>& shared = VQReachabilityManager::shared();
  other.join();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(first->get(), shared.get()) << "one instance for every caller";

  CoreCallLog log;
  shared->startMonitoring();
  ASSERT_EQ(waitForReports(log, 1).size(), 1u);
  shared->stopMonitoring();
  EXPECT_EQ(reportsIn(log), std::vector<int>{WIFI});
}

using ReachabilityManagerDeathTest = ReachabilityManagerTest;

TEST_F(ReachabilityManagerDeathTest, OnceTheProcessBeginsToEndNoManagerReportsAChange) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  network->set(through(InterfaceKind::Wireless, "wlan0"));
  EXPECT_EXIT(
      {
        VQReachabilityManager other;  // not the shared one: its monitor keeps running
        CoreCallLog log;
        // One after the other: two reports at once would interleave their trace lines.
        VQReachabilityManager::shared()->startMonitoring();
        if (waitForReports(log, 1).size() != 1) std::_Exit(3);
        other.startMonitoring();
        if (waitForReports(log, 2).size() != 2) std::_Exit(3);
        vqexit::runExitSequence();
        Witness witness(network);
        if (!witness.start() || !witness.waitFor(1)) std::_Exit(4);
        network->set(vqtest::withoutDefaultRoute());
        if (!witness.waitFor(2)) std::_Exit(5);
        other.stopMonitoring();  // waits for its notification in flight
        if (reportsIn(log).size() != 2) std::_Exit(6);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- the real monitor on the kernel's routing socket

TEST(ReachabilityManagerNetnsTest, ReportsTheRoutesOfAPrivateNamespaceAndNothingAfterStop) {
  auto facts = std::make_shared<FakeDeviceFacts>();  // a device
  vqtest::ScopedDeviceFacts installedFacts(facts);
  VQPathweave::getInstance()->enableLogTrace(true);
  std::string interfaceSkipped;
  const std::string namespaceSkipped =
      vqtest::inPrivateNetworkNamespace([&](vqtest::NetlinkConfigurator& configure) {
        interfaceSkipped = vqtest::makeInterfaceWithCarrier(configure, "vqm0");
        if (!interfaceSkipped.empty()) return;
        ASSERT_EQ(configure.address(RTM_NEWADDR, "vqm0", AF_INET, "10.79.0.1", 24), 0);
        ASSERT_EQ(configure.setUp("vqm0", true), 0);

        // Made and started on this thread, so its routing socket watches this namespace.
        VQReachabilityManager manager;
        CoreCallLog log;
        manager.startMonitoring();
        EXPECT_EQ(waitForReports(log, 1), std::vector<int>{NOT_REACHABLE})
            << "no default route yet";
        ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqm0", AF_INET, "10.79.0.254"), 0);
        EXPECT_EQ(waitForReports(log, 2), (std::vector<int>{NOT_REACHABLE, WIRED_NETWORK}));
        ASSERT_EQ(configure.defaultRoute(RTM_DELROUTE, "vqm0", AF_INET, "10.79.0.254"), 0);
        EXPECT_EQ(waitForReports(log, 3),
                  (std::vector<int>{NOT_REACHABLE, WIRED_NETWORK, NOT_REACHABLE}));
        manager.stopMonitoring();

        // A second manager hears the next change; the stopped one must not.
        VQReachabilityManager second;
        second.startMonitoring();
        ASSERT_EQ(waitForReports(log, 4).size(), 4u);
        ASSERT_EQ(configure.defaultRoute(RTM_NEWROUTE, "vqm0", AF_INET, "10.79.0.254"), 0);
        ASSERT_EQ(waitForReports(log, 5).size(), 5u);
        second.stopMonitoring();
        EXPECT_EQ(reportsIn(log), (std::vector<int>{NOT_REACHABLE, WIRED_NETWORK, NOT_REACHABLE,
                                                    NOT_REACHABLE, WIRED_NETWORK}))
            << "the stopped manager reported the change too";
      });
  if (!namespaceSkipped.empty()) GTEST_SKIP() << namespaceSkipped;
  if (!interfaceSkipped.empty()) GTEST_SKIP() << interfaceSkipped;
}
