// The network type the facade reports: the classification of a path by interface kind, device
// or simulator and radio technology, and the session start's one-shot probe over a monitor that
// reads a fixed network (or cannot start, and then gives no type and says so once).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "CapturedOutput.h"
#include "FakeDeviceFacts.h"
#include "StaticNetworkSource.h"
#include "VQLogger.h"
#include "reachability/NetworkPath.h"
#include "wrapper/NetworkProbe.h"
#include "wrapper/NetworkTypeClassification.h"

using namespace VQPathweavePlatform;
using VQPathweaveFacade::classifyNetworkType;
using VQPathweaveFacade::probeNetworkTypeOnce;
using vqtest::FakeDeviceFacts;

namespace {

// Radio technology names as the fake device facts hand them out. The first three each have a
// network generation of their own; NR has none, and the cases below expect plain CELLULAR for it.
constexpr char kLTE[] = "CTRadioAccessTechnologyLTE";
constexpr char kWCDMA[] = "CTRadioAccessTechnologyWCDMA";
constexpr char kEdge[] = "CTRadioAccessTechnologyEdge";
constexpr char kNR[] = "CTRadioAccessTechnologyNR";

// Everything but the kind is fixed, so a difference between two results can come only from the
// kind. The unreachable cases use a default-constructed NetworkPath instead.
NetworkPath pathThrough(InterfaceKind kind) {
  NetworkPath path;
  path.reachable = true;
  path.kind = kind;
  path.interfaceIndex = 2;
  path.interfaceName = "if0";
  return path;
}

struct ClassificationCase {
  const char* name;
  NetworkPath path;
  bool runsOnDevice;
  // More than one entry stands for a device with several services. The order counts: {kLTE, kEdge}
  // gives CELLULAR_2G, because the last entry decides.
  std::vector<std::string> radios;
  VQConnectionInfo expected;
  // Whether the classification should have asked for the radio technologies at all, which the
  // resulting type alone does not show.
  bool radiosRead;
};

// Googletest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the raw bytes of the struct.
void PrintTo(const ClassificationCase& c, std::ostream* out) { *out << c.name; }

class NetworkTypeClassification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(NetworkTypeClassification, GivesEachPathItsType) {
  const ClassificationCase& c = GetParam();
  // New for each case, so the read counter starts from nothing. It is handed to the classification
  // directly and need not be installed.
  FakeDeviceFacts facts;
  facts.setRadioAccessTechnologies(c.radios);
  EXPECT_EQ(classifyNetworkType(c.path, c.runsOnDevice, facts), c.expected);
  // Only whether a read took place is compared, not how many there were.
  EXPECT_EQ(facts.reads(FakeDeviceFacts::Fact::RadioTechnologies) > 0, c.radiosRead)
      << "the radio technologies are read only for a cellular path on a device";
}

// Together the cases fix the order of the decisions: an unreachable path is NOT_REACHABLE
// everywhere, a reachable one in a simulator is WIFI even if wired or cellular, and only on a
// device does the kind count. Wireless and wired cases list LTE on purpose, to show that a radio
// technology at hand does not change their type.
INSTANTIATE_TEST_SUITE_P(
    Paths, NetworkTypeClassification,
    ::testing::Values(
        ClassificationCase{"unreachable on a device", NetworkPath(), true, {kLTE}, NOT_REACHABLE,
                           false},
        ClassificationCase{"unreachable in a simulator", NetworkPath(), false, {}, NOT_REACHABLE,
                           false},
        ClassificationCase{"wireless on a device", pathThrough(InterfaceKind::Wireless), true,
                           {kLTE}, WIFI, false},
        // Ethernet, bridges, tunnels and unknown kinds are all WiredOrOther: never "Wifi".
        ClassificationCase{"wired on a device", pathThrough(InterfaceKind::WiredOrOther), true,
                           {kLTE}, WIRED_NETWORK, false},
        ClassificationCase{"modem with LTE", pathThrough(InterfaceKind::CellularModem), true,
                           {kLTE}, CELLULAR_4G, true},
        ClassificationCase{"modem with WCDMA", pathThrough(InterfaceKind::CellularModem), true,
                           {kWCDMA}, CELLULAR_3G, true},
        ClassificationCase{"modem with Edge", pathThrough(InterfaceKind::CellularModem), true,
                           {kEdge}, CELLULAR_2G, true},
        ClassificationCase{"modem with another technology",
                           pathThrough(InterfaceKind::CellularModem), true, {kNR}, CELLULAR,
                           true},
        ClassificationCase{"modem without telephony information",
                           pathThrough(InterfaceKind::CellularModem), true, {}, CELLULAR, true},
        ClassificationCase{"the last service listed decides",
                           pathThrough(InterfaceKind::CellularModem), true, {kLTE, kEdge},
                           CELLULAR_2G, true},
        ClassificationCase{"wired in a simulator", pathThrough(InterfaceKind::WiredOrOther),
                           false, {kLTE}, WIFI, false},
        ClassificationCase{"modem in a simulator", pathThrough(InterfaceKind::CellularModem),
                           false, {kLTE}, WIFI, false}));

// ---- the one-shot probe over a monitor of the facade's making

struct ProbeCase {
  const char* name;
  // Given even when opening fails. The failing case holds a connected wireless network, so a
  // result of WIFI there would mean that the snapshot was used despite the error.
  NetworkSnapshot network;
  // An empty code lets the source open; any other makes the start of the monitor fail with it.
  std::error_code openError;
  bool simulator;
  std::vector<std::string> radios;
  std::optional<VQConnectionInfo> expected;  // empty: no network state was seen
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class NetworkProbeOnce : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(NetworkProbeOnce, ClassifiesWhatTheStartReadOrGivesNoType) {
  const ProbeCase& c = GetParam();
  auto facts = std::make_shared<FakeDeviceFacts>();
  facts->setRunsInSimulator(c.simulator);
  facts->setRadioAccessTechnologies(c.radios);
  // The probe takes no arguments and finds the facts and the network source through what is
  // installed, so both must be in place before it is called. They last for this case only.
  vqtest::ScopedDeviceFacts installedFacts(facts);
  vqtest::ScopedNetworkSource installedNetwork(vqtest::staticNetwork(c.network, c.openError));
  EXPECT_EQ(probeNetworkTypeOnce(), c.expected);
}

const std::error_code kDenied = std::make_error_code(std::errc::permission_denied);

// "No default route" and the failed start must stay apart: the first is a network state that was
// read and gives NOT_REACHABLE, the second gives no value. The WCDMA case shows that the radio
// technologies also reach the classification by way of the probe.
INSTANTIATE_TEST_SUITE_P(
    Networks, NetworkProbeOnce,
    ::testing::Values(
        ProbeCase{"wireless", vqtest::connectedThrough(InterfaceKind::Wireless, "wlan0"), {},
                  false, {}, WIFI},
        ProbeCase{"ethernet", vqtest::connectedThrough(InterfaceKind::WiredOrOther, "eth0"), {},
                  false, {}, WIRED_NETWORK},
        ProbeCase{"cellular modem with WCDMA",
                  vqtest::connectedThrough(InterfaceKind::CellularModem, "wwan0"), {}, false,
                  {kWCDMA}, CELLULAR_3G},
        ProbeCase{"no default route", vqtest::withoutDefaultRoute(), {}, false, {},
                  NOT_REACHABLE},
        ProbeCase{"ethernet in a simulator",
                  vqtest::connectedThrough(InterfaceKind::WiredOrOther, "eth0"), {}, true, {},
                  WIFI},
        // Never "Cellular" (0) for a network nobody saw.
        ProbeCase{"a notifier that cannot start",
                  vqtest::connectedThrough(InterfaceKind::Wireless, "wlan0"), kDenied, false, {},
                  std::nullopt}));

// Here the factory returns null, unlike a source that exists but fails to open. The probe has to
// cope without a source to ask and give no type.
TEST(NetworkProbe, AFactoryWithoutSourceGivesNoType) {
  vqtest::ScopedNetworkSource installedNetwork(
      [] { return std::unique_ptr<NetworkStateSource>(); });
  EXPECT_EQ(probeNetworkTypeOnce(), std::nullopt);
}

// A sandbox that refuses the routing socket: one warning, at the default log level, for the
// whole outage; a probe that reads again ends it, and the next failure is a new one.
TEST(NetworkProbe, UnavailableMonitoringIsSaidOnceAtTheDefaultLogLevelPerOutage) {
  // A more talkative level would let the warning through anyway and prove nothing about the
  // default one.
  ASSERT_EQ(VQLogger::logLevel.load(), VQLogger::kErrorLevel) << "not the default log level";
  const std::error_code notPermitted = std::make_error_code(std::errc::operation_not_permitted);
  const auto refused =
      vqtest::staticNetwork(vqtest::connectedThrough(InterfaceKind::Wireless), notPermitted);
  const auto working = vqtest::staticNetwork(vqtest::connectedThrough(InterfaceKind::Wireless));
  {
    // Whatever an earlier test in this process left, monitoring works to begin with.
    vqtest::ScopedNetworkSource installedNetwork(working);
    // If an outage were still open from an earlier failing probe, the first refusal below would
    // count as part of it and print nothing.
    ASSERT_EQ(probeNetworkTypeOnce(), WIFI);
  }
  // Starts after the working probe, so the captured text holds only what the steps below print.
  CapturedStderr err;
  {
    vqtest::ScopedNetworkSource installedNetwork(refused);
    EXPECT_EQ(probeNetworkTypeOnce(), std::nullopt);
    // A second refusal within the same outage, which must add no line.
    EXPECT_EQ(probeNetworkTypeOnce(), std::nullopt);
  }
  {
    vqtest::ScopedNetworkSource installedNetwork(working);
    // This success closes the outage, so the refusal after it is reported anew.
    EXPECT_EQ(probeNetworkTypeOnce(), WIFI);
  }
  {
    vqtest::ScopedNetworkSource installedNetwork(refused);
    EXPECT_EQ(probeNetworkTypeOnce(), std::nullopt);
  }
  const std::string text = err.release();
  // The reason is taken from the error code itself, because its wording differs between platforms.
  const std::string line = "VQPathweaveFacade: network monitoring is unavailable (" +
                           notPermitted.message() + "); the network type is not reported\n";
  // Three refusals but two lines: the first and the third speak, the second is silent. The whole
  // text is compared, so any other output to stderr during these steps fails the test as well.
  EXPECT_EQ(text, line + line);
}

// Makes a second monitor after changing the facts, so each result shows the setting at the time
// its monitor was made. The sense is reversed on the way: running in a simulator means not running
// on a device.
TEST(NetworkProbe, MonitorsAreToldWhetherTheyRunOnADevice) {
  FakeDeviceFacts facts;
  facts.setRunsInSimulator(true);
  auto inSimulator = VQPathweaveFacade::makeGeneralPathMonitor(facts);
  ASSERT_NE(inSimulator, nullptr);
  EXPECT_FALSE(inSimulator->runsOnDevice());
  facts.setRunsInSimulator(false);
  auto onDevice = VQPathweaveFacade::makeGeneralPathMonitor(facts);
  ASSERT_NE(onDevice, nullptr);
  EXPECT_TRUE(onDevice->runsOnDevice());
}

}  // namespace
