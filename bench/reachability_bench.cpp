// Cost of reading the network for a session start, in a private network namespace whose other
// routing tables hold many routes (a policy-routing or VPN table, a full routing feed) while
// the main table holds one default route:
//
//   BM_SessionStartProbe/<routes elsewhere>/<filtered>: the facade's one-shot probe as each
//     initialiseSession runs it on the application's thread (monitor made, notifier started
//     with its full read, path classified, monitor stopped and released). Goal: at most 5 ms
//     whatever the other tables hold. Filtered 1 is the library as it reads; 0 reads as a
//     kernel without strict checking of dump requests does (and as the library did before it
//     asked for the filter): every table dumped, the main table's routes kept.
//   BM_FullRead/<routes elsewhere>/<filtered>: one full read of the routing socket alone
//     (NetlinkRouteSource::open), the same two ways.
//
// The routes go into table 100: 0, then 20,000, then 100,000 of them, added (untimed) before
// the first benchmark of each count. Needs root for the namespace (CAP_SYS_ADMIN,
// CAP_NET_ADMIN); elsewhere it says why and runs nothing. The host's network is never
// touched. Run through scripts/bench.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "PrivateNetworkNamespace.h"
#include "reachability/NetlinkRouteSource.h"
#include "wrapper/NetworkProbe.h"

using namespace VQPathweavePlatform;

namespace {

constexpr uint32_t kOtherTable = 100;
constexpr char kInterface[] = "vqb0";

vqtest::NetlinkConfigurator* gConfigure = nullptr;  // the namespace thread's
int gRoutesElsewhere = 0;

// Grows table 100 to `count` host routes (10.128.0.1 onwards); false when the kernel refuses.
bool routesElsewhere(int count) {
  for (; gRoutesElsewhere < count; ++gRoutesElsewhere) {
    const uint32_t host = (10u << 24) + (128u << 16) + 1u + static_cast<uint32_t>(gRoutesElsewhere);
    in_addr address{htonl(host)};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    if (gConfigure->route(RTM_NEWROUTE, kInterface, AF_INET, text, 32, nullptr, 0, kOtherTable) !=
        0) {
      return false;
    }
  }
  return true;
}

NetlinkRouteSourceSettings settingsOf(const benchmark::State& state) {
  NetlinkRouteSourceSettings settings;
  settings.strictDumpFilters = state.range(1) != 0;
  return settings;
}

void BM_SessionStartProbe(benchmark::State& state) {
  if (!routesElsewhere(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the routes could not be added");
    return;
  }
  const NetworkStateSourceFactory before = VQPathweaveFacade::installNetworkStateSourceFactory(
      netlinkRouteSourceFactory(settingsOf(state)));
  for (auto _ : state) {
    const auto type = VQPathweaveFacade::probeNetworkTypeOnce();
    if (!type) {
      state.SkipWithError("the probe read no network state");
      return;
    }
    benchmark::DoNotOptimize(type);
  }
  VQPathweaveFacade::installNetworkStateSourceFactory(before);
  state.counters["routes_elsewhere"] = static_cast<double>(gRoutesElsewhere);
}

void BM_FullRead(benchmark::State& state) {
  if (!routesElsewhere(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the routes could not be added");
    return;
  }
  const NetlinkRouteSourceSettings settings = settingsOf(state);
  bool filtered = false;
  for (auto _ : state) {
    NetlinkRouteSource source(settings);
    NetworkSnapshot snapshot;
    if (source.open(snapshot)) {
      state.SkipWithError("the routing socket could not be read");
      return;
    }
    filtered = source.dumpsFiltered();
    benchmark::DoNotOptimize(snapshot);
  }
  state.counters["kernel_filtered"] = filtered ? 1 : 0;
}

// In this order: the table only grows.
BENCHMARK(BM_SessionStartProbe)->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRead)->Args({0, 1})->Args({0, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStartProbe)->Args({20000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRead)->Args({20000, 1})->Args({20000, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionStartProbe)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRead)->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);

// One interface with carrier, an address and the main table's default route.
std::string makeNetwork(vqtest::NetlinkConfigurator& configure) {
  const std::string skipped = vqtest::makeInterfaceWithCarrier(configure, kInterface);
  if (!skipped.empty()) return skipped;
  if (configure.address(RTM_NEWADDR, kInterface, AF_INET, "10.127.0.1", 24) != 0 ||
      configure.setUp(kInterface, true) != 0 ||
      configure.defaultRoute(RTM_NEWROUTE, kInterface, AF_INET, "10.127.0.254") != 0) {
    return "the benchmark's interface could not be set up";
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::string networkSkipped;
  const std::string namespaceSkipped =
      vqtest::inPrivateNetworkNamespace([&](vqtest::NetlinkConfigurator& configure) {
        networkSkipped = makeNetwork(configure);
        if (!networkSkipped.empty()) return;
        gConfigure = &configure;
        benchmark::RunSpecifiedBenchmarks();
        gConfigure = nullptr;
      });
  const std::string& skipped = namespaceSkipped.empty() ? networkSkipped : namespaceSkipped;
  if (!skipped.empty()) std::printf("reachability_bench skipped: %s\n", skipped.c_str());
  benchmark::Shutdown();
  return 0;
}
