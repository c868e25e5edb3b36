// The calling thread's cost of one ad tracker tick with 100 ads on the timeline, each with its
// six beacons, against a loopback beacon host:
//
//   BM_QuietTick<Healthy|Stalled>: a tick at a position where nothing is due (every earlier ad
//     already closed, the later ones ahead): the walk over the timeline and the pruning pass.
//   BM_BeaconTick<Healthy|Stalled>: ticks that fire beacons, alternately inside one ad (the
//     impression and start beacons, three events) and past its end (the complete beacon, one
//     event), one tick every kBeaconTickPeriod so a healthy host keeps up.
//   BM_BeaconTickStandIn: the same ticks with a beacon client that only counts, so the figure is
//     the tracker's own part of a firing tick (after the pause, with cold caches);
//   each while the host answers at once, and again while it holds every request for seconds;
//   in the stalled run the beacon queue is filled first, so every beacon pushes the oldest out
//   and writes its line (standard output goes to /dev/null while the ticks run).
// Median and p99 per tick; the healthy run is the baseline of the stalled one. No delegate
// work: the delegate only counts. Run through scripts/bench (Release).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/KeltraneAdServices.h"
#include "ads/KeltraneBeacons.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "dispatch/ManualExecutor.h"
#include "http/AsyncHttpClient.h"
#include "support/Percentiles.h"
#include "support/SilencedStdout.h"

using namespace VQPathweaveFacade;
using namespace VQPathweavePlatform;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kAds = 100;
constexpr int64_t kAdSpacingMs = 100000;
constexpr int64_t kAdStartMs = 10000;     // within each spacing
constexpr int64_t kAdDurationMs = 30000;
constexpr int kQuietAd = 50;               // the quiet tick sits after this ad's end
constexpr int kStallMs = 5000;
constexpr int kStallSliceMs = 10;
constexpr auto kBeaconTickPeriod = std::chrono::microseconds(500);
// More than the beacon queue holds, so a stalled host leaves it full before timing starts.
constexpr int kPrefillBeacons = 1200;

int64_t adStart(int ad) { return ad * kAdSpacingMs + kAdStartMs; }

// Answers every GET at once, or holds each for kStallMs while stalling (cut short at stop).
class BeaconHost {
 public:
  BeaconHost() {
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      ++requests_;
      for (int slept = 0; stalling_ && !stopping_ && slept < kStallMs; slept += kStallSliceMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallSliceMs));
      }
      response.set_content("", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BeaconHost() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void setStalling(bool stalling) { stalling_ = stalling; }
  long requests() const { return requests_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::atomic<bool> stalling_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<long> requests_{0};
};

BeaconHost* g_host = nullptr;

// Takes every beacon and sends nothing.
class StandInClient : public AsyncHttpClient {
 public:
  HttpCancelHandle get(HttpGetRequest, std::shared_ptr<Executor>, HttpCompletion) override {
    ++requests;
    return HttpCancelHandle();
  }
  void stop() override {}
  long requests = 0;
};

class CountingDelegate : public VQKeltraneSSAIDelegate {
 public:
  void notifyKeltraneSSAIAdEvent(VQAdState, const std::shared_ptr<VQKeltraneSSAIAdInfo>&) override {
    ++events;
  }
  long events = 0;
};

std::string timelineAnswer() {
  std::string ads;
  for (int ad = 0; ad < kAds; ++ad) {
    std::string events;
    for (const char* kind :
         {"impression", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
      events += std::string(events.empty() ? "" : ",") + R"({"event":")" + kind +
                R"(","signalingUrls":[")" + g_host->url("/b/" + std::to_string(ad) + "/" + kind) +
                R"("]})";
    }
    ads += std::string(ads.empty() ? "" : ",") + R"({"id":"ad)" + std::to_string(ad) +
           R"(","startTime":)" + std::to_string(adStart(ad)) + R"(,"duration":)" +
           std::to_string(kAdDurationMs) + R"(,"trackingEvents":[)" + events + "]}";
  }
  return R"({"adBreaks":[{"ads":[)" + ads + "]}]}";
}

enum class Host { Healthy, Stalled, StandIn };

struct Rig {
  explicit Rig(Host host) {
    g_host->setStalling(host == Host::Stalled);
    services.completionQueue = queue;
    services.retryQueue = queue;
    services.metadataClient = makeAsyncHttpClient();
    services.beaconClient = host == Host::StandIn ? std::make_shared<StandInClient>()
                                                  : makeKeltraneBeaconClient();
    tracker = std::make_shared<VQKeltraneSSAIAdManager>(services);
    tracker->setDelegate(delegate);
    tracker->processAdMetadata(*decodeAdMetadata(timelineAnswer()).metadata);
    // Every ad before the quiet position closes silently here, untimed.
    tracker->reportPlaybackPosition(quietPosition());
  }
  ~Rig() {
    services.beaconClient->stop();
    services.metadataClient->stop();
    queue->stop();
    g_host->setStalling(false);
  }
  static int64_t quietPosition() { return adStart(kQuietAd) + kAdDurationMs + 1000; }

  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  KeltraneAdServices services;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
  std::shared_ptr<VQKeltraneSSAIAdManager> tracker;
};

Percentiles g_quiet[2], g_beacon[3];  // [0] healthy host, [1] stalled, [2] stand-in client
long g_beaconsAnswered[2] = {0, 0};

void report(benchmark::State& state, const std::vector<double>& samples, Percentiles& out) {
  out = percentiles(samples);
  state.counters["median_ns"] = out.medianNs;
  state.counters["p99_ns"] = out.p99Ns;
}

// Holds the workers the host may have and fills the waiting list, so every later beacon pushes
// one out.
void prefill(Rig& rig) {
  std::vector<std::string> urls(kPrefillBeacons, g_host->url("/prefill"));
  sendTrackingRequests(urls, *rig.services.beaconClient);
}

void quietTick(benchmark::State& state, bool stalled) {
  Rig rig(stalled ? Host::Stalled : Host::Healthy);
  std::vector<double> samples;
  samples.reserve(1 << 20);
  {
    SilencedStdout silenced;
    if (stalled) prefill(rig);
    const int64_t position = Rig::quietPosition();
    for (auto _ : state) {
      const Clock::time_point begin = Clock::now();
      rig.tracker->reportPlaybackPosition(position);
      samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
    }
  }
  if (rig.delegate->events != 0) state.SkipWithError("a quiet tick reported an event");
  report(state, samples, g_quiet[stalled ? 1 : 0]);
}

void beaconTick(benchmark::State& state, Host host) {
  const bool stalled = host == Host::Stalled;
  Rig rig(host);
  const long before = g_host->requests();
  std::vector<double> samples;
  {
    SilencedStdout silenced;
    if (stalled) prefill(rig);
    const int64_t inside = adStart(kQuietAd + 1) + 100;
    const int64_t past = adStart(kQuietAd + 1) + kAdDurationMs + 100;
    bool enter = true;
    for (auto _ : state) {
      const Clock::time_point begin = Clock::now();
      rig.tracker->reportPlaybackPosition(enter ? inside : past);
      samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
      enter = !enter;
      state.PauseTiming();
      std::this_thread::sleep_for(kBeaconTickPeriod);
      state.ResumeTiming();
    }
  }
  const int slot = static_cast<int>(host);
  if (host != Host::StandIn) g_beaconsAnswered[slot] = g_host->requests() - before;
  report(state, samples, g_beacon[slot]);
}

void BM_QuietTickHealthy(benchmark::State& s) { quietTick(s, false); }
void BM_QuietTickStalled(benchmark::State& s) { quietTick(s, true); }
void BM_BeaconTickHealthy(benchmark::State& s) { beaconTick(s, Host::Healthy); }
void BM_BeaconTickStalled(benchmark::State& s) { beaconTick(s, Host::Stalled); }
void BM_BeaconTickStandIn(benchmark::State& s) { beaconTick(s, Host::StandIn); }

}  // namespace

BENCHMARK(BM_QuietTickHealthy)->MinTime(1.0);
BENCHMARK(BM_QuietTickStalled)->MinTime(1.0);
BENCHMARK(BM_BeaconTickHealthy)->Iterations(4000);
BENCHMARK(BM_BeaconTickStalled)->Iterations(4000);
BENCHMARK(BM_BeaconTickStandIn)->Iterations(4000);

int main(int argc, char** argv) {
  std::unique_ptr<BeaconHost> host(new BeaconHost);
  g_host = host.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nad tracker tick, 100 ads on the timeline, calling thread (median / p99):\n");
  std::printf("  no event due  : healthy %.0f / %.0f ns, stalled %.0f / %.0f ns\n",
              g_quiet[0].medianNs, g_quiet[0].p99Ns, g_quiet[1].medianNs, g_quiet[1].p99Ns);
  std::printf("  fires beacons : healthy %.0f / %.0f ns, stalled %.0f / %.0f ns\n",
              g_beacon[0].medianNs, g_beacon[0].p99Ns, g_beacon[1].medianNs, g_beacon[1].p99Ns);
  std::printf("  fires beacons, stand-in client (the tracker's own part): %.0f / %.0f ns\n",
              g_beacon[2].medianNs, g_beacon[2].p99Ns);
  if (g_quiet[0].medianNs > 0 && g_beacon[0].medianNs > 0) {
    std::printf("  stalled / healthy median: no event %.2fx, beacons %.2fx\n",
                g_quiet[1].medianNs / g_quiet[0].medianNs,
                g_beacon[1].medianNs / g_beacon[0].medianNs);
  }
  std::printf("  beacons the host saw during the beacon runs: healthy %ld, stalled %ld\n",
              g_beaconsAnswered[0], g_beaconsAnswered[1]);
  g_host = nullptr;
  return 0;
}
