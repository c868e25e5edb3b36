// Cost of the session API on the application's thread, end to end (session API, probe, store,
// senders, serializer, postman queue), for a registered session against a loopback back end:
//
//   BM_FrequentReport<Normal|Stalled>: one reportPlaybackPosition and one reportDownloadRate;
//   BM_SeekReport<Normal|Stalled>: one reportPlayerSeekStarted and one reportPlayerSeekCompleted
//     (two event records built, serialized and queued);
//   each while the sending thread posts to a collector that answers at once, and again while
//   the collector holds every post for seconds. Median and p99 per call pair; the normal run is
//   the baseline of the stalled one.
//   BM_PlayReport, BM_StopReport, BM_SessionStart: in a registered, playing session with the
//     statistics timer armed (30 s), the calling thread's cost of a play report (after an
//     untimed pause), of a stop (the next play, untimed, restarts the view) and of a new session
//     start (its registration and first play untimed). Median and p99 per call.
//   BM_EventReport / BM_SnprintfBaseline: one event report (a seek start or a seek complete,
//     alternately) in a registered, playing session, against writing a 2 KB JSON text of 60
//     members with snprintf (the member mix of an event payload) in the same process: the
//     calling thread's price of one report in units of the plainest way to produce a
//     payload-sized text. The baseline runs alone (hot) and also alternated with the reports in
//     their loop (both then see the same machine at the same moment).
//   BM_EventReportRealData/tags:N: the same alternated loop in a session that carries a real
//     application's descriptive data (tests/support/RealApplicationData.h) and N custom metadata tags
//     (0, 10, 100, 1000) reported before the loop. Each case runs kEventRepetitions times; main
//     prints, over the repetitions, the median (and range) of the per-repetition ratios of
//     median to median and p99 to p99 (goal for the real data without tags: <= 1.5x and <= 3x),
//     and the marginal cost of one tag (goal: <= 0.2 us).
//   BM_LongSession: 20 s of wall-clock playback with one-second statistics and four reporting
//     threads; peak resident size (VmHWM) and threads alive, against the figures of the same
//     process just before that session started.
// Run through scripts/bench (Release). main prints every figure with its baseline.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EPProbeSender.h"
#include "RealApplicationData.h"
#include "VQClock.h"
#include "VQPathweave.h"
#include "support/Percentiles.h"

using namespace VQPathweaveSDK;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kRegisterPath = "/vq-apis/register/42";
const char* const kProducerPath = "/producer";
constexpr int kStallMs = 5000;
constexpr int kStallSliceMs = 10;
constexpr int kCostStatsIntervalS = 30;  // no statistics tick disturbs the cost figures
constexpr int kLongStatsIntervalS = 1;
constexpr auto kLongSession = std::chrono::seconds(20);
constexpr int kLongReporters = 4;
constexpr auto kLongReportPeriod = std::chrono::milliseconds(25);
constexpr auto kRegistrationWait = std::chrono::seconds(10);

// The back end: registration answers with the current statistics interval; the producer
// answers at once, or holds each post for kStallMs while stalling (cut short at shutdown).
class BackEnd {
 public:
  BackEnd() {
    server_.Get(kRegisterPath, [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"producerURL":")" + url(kProducerPath) + R"(","statsInterval":)" +
                               std::to_string(statsInterval_.load()) + R"(,"timestamp":)" +
                               std::to_string(VQClock::nowMs()) + "}",
                           "application/json");
    });
    server_.Post(kProducerPath, [this](const httplib::Request&, httplib::Response& response) {
      ++posts_;
      for (int slept = 0; stalling_ && !stopping_ && slept < kStallMs; slept += kStallSliceMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kStallSliceMs));
      }
      response.set_content("", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BackEnd() { stop(); }
  void stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  void setStalling(bool stalling) { stalling_ = stalling; }
  void setStatsInterval(int seconds) { statsInterval_ = seconds; }
  long posts() const { return posts_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stalling_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> statsInterval_{kCostStatsIntervalS};
  std::atomic<long> posts_{0};
};

BackEnd* g_backEnd = nullptr;

class Registered : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int, VQPathweaveInitializationStatus status, const char*,
                                      bool) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++completed_;
    ok_ = status == REGISTERED;
    changed_.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kRegistrationWait, [&] { return completed_ >= n; }) && ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int completed_ = 0;
  bool ok_ = false;
};

Registered* g_observer = new Registered;  // notified from the registrar; lives for the process
int g_sessions = 0;

VQPathweave* api() { return VQPathweave::getInstance(); }

// What a session carries beside the bare identity: a real application's descriptive data, and
// that many custom metadata tags.
struct SessionData {
  bool realApplication = false;
  int customTags = 0;
};

// Class-level data survives session starts, so a bare session reports it empty: the cases stay
// apart in whatever order they run. (The player resolution cannot be cleared, but without it
// the bare record differs by one member only.)
void reportClassLevelData(bool real) {
  namespace data = RealApplicationData;
  VQPathweave::reportExperimentName(real ? data::kExperimentName : "");
  VQPathweave::reportSubPropertyID(real ? data::kSubPropertyId : "");
  VQPathweave::reportBasePlayerInfo(real ? data::kBasePlayerName : "", real ? data::kBasePlayerVersion : "");
  VQPathweave::reportAppData(real ? data::kAppName : "", real ? data::kAppVersion : "");
  api()->reportViewSessionID(real ? data::kViewSessionId : "");
  api()->reportAppSessionID(real ? data::kAppSessionId : "");
  api()->reportDeviceCapabilities(real ? data::kDeviceCapabilities : "");
  api()->reportDeviceID(real ? data::kDeviceId : "");
  api()->reportDeviceMarketingName(real ? data::kDeviceMarketingName : "");
}

// Per-session data, reported once the session plays; the network info comes last, as its fill
// copies the Wi-Fi, quality and device texts reported before it into the records.
void reportSessionData() {
  namespace data = RealApplicationData;
  api()->reportWifiSSID(data::kWifiSSID);
  api()->reportVideoQuality(data::kVideoQuality);
  api()->reportPresentationSize(data::kPresentationWidth, data::kPresentationHeight);
  api()->reportPlayerResolution(data::kPlayerWidth, data::kPlayerHeight);
  api()->reportStreamInfo(data::kStreamFormat, data::kMediaType, data::kSourceType);
  api()->reportNetworkInfo(data::kAsn, data::kCdnHost, data::kNetworkType, data::kNetworkOperator);
  api()->reportABRSwitch(data::kAbrPreviousBitrate, data::kAbrNextBitrate);
  api()->reportDownloadRate(data::kDownloadRate);
}

bool startSession(const SessionData& data = SessionData()) {
  static const bool identity = [] {
    VQPathweave::disableManifestsFetch(true);
    VQPathweave::registerVQPathweave("Bench", "42", "K", "sub", "example.com", "t", "g", 0);
    VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
    return true;
  }();
  (void)identity;
  reportClassLevelData(data.realApplication);
  VQContentMetadata metadata;
  metadata.setAssetInfo("a1", "Asset", "v1");
  api()->initializeSession(KDX_MODE_DISABLED, g_backEnd->url("/vq-apis/register/").c_str(),
                           "http://127.0.0.1:1/master.m3u8", "", metadata, g_observer);
  if (!g_observer->waitFor(++g_sessions)) return false;
  api()->reportUserInitiatedPlayback();
  api()->reportPlayerState(PLAYING);
  if (data.realApplication) reportSessionData();
  for (int i = 0; i < data.customTags; ++i) {
    api()->reportCustomMetadata(RealApplicationData::customTagKey(i), RealApplicationData::customTagValue(i));
  }
  return true;
}

Percentiles g_frequent[2], g_seek[2];  // [0] normal collector, [1] stalled

template <typename Call>
void measure(benchmark::State& state, bool stalled, Percentiles& out, Call call) {
  g_backEnd->setStalling(stalled);
  g_backEnd->setStatsInterval(kCostStatsIntervalS);
  if (!startSession()) {
    state.SkipWithError("registration failed");
    return;
  }
  std::vector<double> samples;
  samples.reserve(1 << 18);
  int position = 0;
  for (auto _ : state) {
    position += 40;
    const Clock::time_point begin = Clock::now();
    call(position);
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  out = percentiles(samples);
  state.counters["median_ns"] = out.medianNs;
  state.counters["p99_ns"] = out.p99Ns;
  g_backEnd->setStalling(false);
}

void frequentReport(int position) {
  api()->reportPlaybackPosition(position);
  api()->reportDownloadRate(2500000 + position % 1000);
}

void seekReport(int position) {
  api()->reportPlayerSeekStarted();
  api()->reportPlayerSeekCompleted(position + 10000);
}

void BM_FrequentReportNormal(benchmark::State& s) { measure(s, false, g_frequent[0], frequentReport); }
void BM_FrequentReportStalled(benchmark::State& s) { measure(s, true, g_frequent[1], frequentReport); }
void BM_SeekReportNormal(benchmark::State& s) { measure(s, false, g_seek[0], seekReport); }
void BM_SeekReportStalled(benchmark::State& s) { measure(s, true, g_seek[1], seekReport); }

Percentiles g_event, g_snprintf;
std::size_t g_eventBytes = 0;
std::size_t g_snprintfBytes = 0;

// 60 members in about 2 KB, in the mix of a generic event payload: seven in ten texts, two in
// ten integers, the rest booleans and three-decimal reals.
constexpr int kBaselineMembers = 60;
constexpr std::size_t kBaselineCapacity = 4096;

std::size_t writeBaselineText(char* buffer, std::size_t capacity, int round) {
  static const char* const kTexts[] = {"https://cdn.example/vod/asset-1/master.m3u8",
                                       "5f1c2a3b-1111-4222-8333-944445555666-1700000000000",
                                       "KDX_MODE_DISABLED", "Playback Seek Started", "1920x1080",
                                       "AVPlayer", "example.com"};
  constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];
  std::size_t used = 0;
  buffer[used++] = '{';
  for (int i = 0; i < kBaselineMembers && used < capacity; ++i) {
    const char* separator = i + 1 < kBaselineMembers ? "," : "}";
    const int kind = i % 10;
    int n = 0;
    if (kind < 7) {
      n = std::snprintf(buffer + used, capacity - used, "\"member_%02d\":\"%s\"%s", i,
                        kTexts[(i + round) % kTextCount], separator);
    } else if (kind < 9) {
      n = std::snprintf(buffer + used, capacity - used, "\"member_%02d\":%lld%s", i,
                        1700000000123LL + round + i, separator);
    } else if (i % 20 == 9) {
      n = std::snprintf(buffer + used, capacity - used, "\"member_%02d\":%s%s", i,
                        (round + i) % 2 ? "true" : "false", separator);
    } else {
      n = std::snprintf(buffer + used, capacity - used, "\"member_%02d\":%.3f%s", i,
                        130.25 * i + round, separator);
    }
    if (n < 0) break;
    used += static_cast<std::size_t>(n);
  }
  return used < capacity ? used : capacity - 1;
}

// A fresh text per call, as the payload is: the buffer is part of the price.
std::size_t snprintfText(int round) {
  std::string text(kBaselineCapacity, '\0');
  text.resize(writeBaselineText(&text[0], text.size(), round));
  benchmark::DoNotOptimize(text.data());
  return text.size();
}

// The baseline alone, hot in the cache, as a separate benchmark of the same run.
Percentiles g_snprintfAlone;

void BM_SnprintfBaseline(benchmark::State& state) {
  std::vector<double> samples;
  samples.reserve(1 << 18);
  int round = 0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    g_snprintfBytes = snprintfText(++round);
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  g_snprintfAlone = percentiles(samples);
  state.counters["median_ns"] = g_snprintfAlone.medianNs;
  state.counters["p99_ns"] = g_snprintfAlone.p99Ns;
}

// One run of the alternated loop: each iteration times one snprintf text and then one event
// report (a seek start or a seek complete, alternately), so both see the same machine at the
// same moment.
struct AlternatedRun {
  Percentiles event;
  Percentiles text;
  std::size_t eventBytes = 0;
  benchmark::IterationCount iterations = 0;
};

// The size of the payload one more seek report hands to the postman, outside any timing.
std::size_t eventPayloadBytes() {
  std::atomic<std::size_t> bytes{0};
  EPProbeSender::setHandOverObserver(
      [&bytes](const EPProbeSender&, const std::string& text, EPRecordKind) { bytes = text.size(); });
  api()->reportPlayerSeekStarted();
  EPProbeSender::setHandOverObserver(nullptr);
  return bytes.load();
}

AlternatedRun runAlternated(benchmark::State& state, const SessionData& data) {
  AlternatedRun run;
  g_backEnd->setStalling(false);
  g_backEnd->setStatsInterval(kCostStatsIntervalS);
  if (!startSession(data)) {
    state.SkipWithError("registration failed");
    return run;
  }
  std::vector<double> events;
  std::vector<double> texts;
  events.reserve(1 << 18);
  texts.reserve(1 << 18);
  int round = 0;
  bool seeking = false;
  for (auto _ : state) {
    ++round;
    Clock::time_point begin = Clock::now();
    g_snprintfBytes = snprintfText(round);
    texts.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
    begin = Clock::now();
    if (seeking) {
      api()->reportPlayerSeekCompleted(round * 40 + 10000);
    } else {
      api()->reportPlayerSeekStarted();
    }
    events.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
    seeking = !seeking;
  }
  run.event = percentiles(events);
  run.text = percentiles(texts);
  run.eventBytes = eventPayloadBytes();
  run.iterations = state.iterations();
  state.counters["event_median_ns"] = run.event.medianNs;
  state.counters["event_p99_ns"] = run.event.p99Ns;
  state.counters["snprintf_median_ns"] = run.text.medianNs;
  state.counters["snprintf_p99_ns"] = run.text.p99Ns;
  return run;
}

void BM_EventReport(benchmark::State& state) {
  const AlternatedRun run = runAlternated(state, SessionData());
  g_event = run.event;
  g_snprintf = run.text;
  g_eventBytes = run.eventBytes;
}

// Every repetition of every real-data case, by tag count, in the order run.
constexpr int kEventRepetitions = 10;
const int kTagCounts[] = {0, 10, 100, 1000};
std::map<int, std::vector<AlternatedRun>> g_realDataRuns;

void BM_EventReportRealData(benchmark::State& state) {
  SessionData data;
  data.realApplication = true;
  data.customTags = static_cast<int>(state.range(0));
  const AlternatedRun run = runAlternated(state, data);
  if (run.event.medianNs > 0) keepRepetition(g_realDataRuns[data.customTags], run);
}

Percentiles g_play, g_stop, g_start;

// Times `timed` once per iteration, with `untimed` run before it outside the clock.
template <typename Untimed, typename Timed>
void measureCall(benchmark::State& state, Percentiles& out, Untimed untimed, Timed timed) {
  g_backEnd->setStalling(false);
  g_backEnd->setStatsInterval(kCostStatsIntervalS);
  if (!startSession()) {
    state.SkipWithError("registration failed");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    state.PauseTiming();
    const bool ready = untimed();
    state.ResumeTiming();
    if (!ready) {
      state.SkipWithError("registration failed");
      break;
    }
    const Clock::time_point begin = Clock::now();
    timed();
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  out = percentiles(samples);
  state.counters["median_ns"] = out.medianNs;
  state.counters["p99_ns"] = out.p99Ns;
}

void BM_PlayReport(benchmark::State& s) {
  measureCall(
      s, g_play, [] { api()->reportPlayerState(PAUSED); return true; },
      [] { api()->reportPlayerState(PLAYING); });
}
// A play after the stop restarts the view without a new registration and arms the timer again.
void BM_StopReport(benchmark::State& s) {
  measureCall(
      s, g_stop, [] { api()->reportPlayerState(PLAYING); return true; },
      [] { api()->reportPlayerState(STOPPED); });
}
void BM_SessionStart(benchmark::State& s) {
  VQContentMetadata metadata;
  metadata.setAssetInfo("a1", "Asset", "v1");
  bool first = true;  // measureCall's own start has registered and plays already
  measureCall(
      s, g_start,
      [&first] {
        // The previous start registers and plays; its statistics timer is armed.
        if (!first) {
          if (!g_observer->waitFor(++g_sessions)) return false;
          api()->reportUserInitiatedPlayback();
          api()->reportPlayerState(PLAYING);
        }
        first = false;
        return true;
      },
      [&metadata] {
        api()->initializeSession(KDX_MODE_DISABLED, g_backEnd->url("/vq-apis/register/").c_str(),
                                 "http://127.0.0.1:1/master.m3u8", "", metadata, g_observer);
      });
  // The last start's registration is awaited so the next benchmark counts from there.
  g_observer->waitFor(++g_sessions);
}

long statusField(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(name) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

long g_idleRssKb = 0, g_idleThreads = 0, g_peakRssKb = 0, g_peakThreads = 0, g_endThreads = 0;
long g_longPosts = 0;

void BM_LongSession(benchmark::State& state) {
  for (auto _ : state) {
    g_backEnd->setStatsInterval(kLongStatsIntervalS);
    // Baseline: the process as the earlier benchmarks left it, with the peak reset (writing 5
    // to clear_refs resets VmHWM) so the cost benchmarks' sample buffers do not count.
    std::ofstream("/proc/self/clear_refs") << "5";
    g_idleRssKb = statusField("VmRSS");
    g_idleThreads = statusField("Threads");
    const long postsBefore = g_backEnd->posts();
    if (!startSession()) {
      state.SkipWithError("registration failed");
      return;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int id = 0; id < kLongReporters; ++id) {
      reporters.emplace_back([id, &stop] {
        int position = 0;
        for (int n = 0; !stop.load(); ++n) {
          position += 25;
          frequentReport(position);
          if (n % 40 == id) seekReport(position);
          std::this_thread::sleep_for(kLongReportPeriod);
        }
      });
    }
    const Clock::time_point end = Clock::now() + kLongSession;
    while (Clock::now() < end) {
      g_peakThreads = std::max(g_peakThreads, statusField("Threads"));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (std::thread& reporter : reporters) reporter.join();
    g_peakRssKb = statusField("VmHWM");
    g_endThreads = statusField("Threads");
    g_longPosts = g_backEnd->posts() - postsBefore;
  }
  state.counters["peak_rss_kB"] = static_cast<double>(g_peakRssKb);
  state.counters["peak_threads"] = static_cast<double>(g_peakThreads);
  state.counters["posts"] = static_cast<double>(g_longPosts);
}


double eventMedianUs(const AlternatedRun& run) { return run.event.medianNs / 1000; }
double eventP99Us(const AlternatedRun& run) { return run.event.p99Ns / 1000; }
double medianRatio(const AlternatedRun& run) { return run.event.medianNs / run.text.medianNs; }
double p99Ratio(const AlternatedRun& run) { return run.event.p99Ns / run.text.p99Ns; }

void printRealDataCases() {
  if (g_realDataRuns.empty()) return;
  std::printf("real application's data, event report vs the snprintf text alternated with it, "
              "over %d repetitions (median [lowest, highest]):\n", kEventRepetitions);
  for (const int tags : kTagCounts) {
    const auto found = g_realDataRuns.find(tags);
    if (found == g_realDataRuns.end()) continue;
    const Spread median = spreadOf(found->second, eventMedianUs);
    const Spread p99 = spreadOf(found->second, eventP99Us);
    const Spread medianRatios = spreadOf(found->second, medianRatio);
    const Spread p99Ratios = spreadOf(found->second, p99Ratio);
    std::printf("  %4d tags (%zu-byte event): event %.1f us [%.1f, %.1f] / p99 %.1f us [%.1f, %.1f]; ratio median %.2fx "
                "[%.2f, %.2f], p99 %.2fx [%.2f, %.2f]%s\n",
                tags, found->second.back().eventBytes, median.median, median.lowest, median.highest, p99.median, p99.lowest, p99.highest,
                medianRatios.median, medianRatios.lowest, medianRatios.highest, p99Ratios.median,
                p99Ratios.lowest, p99Ratios.highest, tags == 0 ? " (goal <= 1.5x, <= 3x)" : "");
    if (tags != 0) continue;
    // Each repetition of the goal's case: a shared machine can slow the text far more than the
    // reports for seconds at a time, and the median over repetitions hides which way it went.
    std::printf("       each repetition, event / text median (us):");
    for (const AlternatedRun& run : found->second) {
      std::printf(" %.1f/%.1f", run.event.medianNs / 1000, run.text.medianNs / 1000);
    }
    std::printf("\n");
  }
  // The marginal cost of a tag, from the medians, and again from the ratios scaled by the text's
  // time (which cancels a drift of the machine between the cases).
  const auto zero = g_realDataRuns.find(0);
  if (zero == g_realDataRuns.end()) return;
  const double zeroUs = spreadOf(zero->second, eventMedianUs).median;
  const double zeroRatio = spreadOf(zero->second, medianRatio).median;
  const double textUs = spreadOf(zero->second, [](const AlternatedRun& run) { return run.text.medianNs / 1000; }).median;
  for (const int tags : kTagCounts) {
    const auto found = g_realDataRuns.find(tags);
    if (tags == 0 || found == g_realDataRuns.end()) continue;
    const double perTagNs = (spreadOf(found->second, eventMedianUs).median - zeroUs) * 1000 / tags;
    const double perTagScaledNs = (spreadOf(found->second, medianRatio).median - zeroRatio) * textUs * 1000 / tags;
    std::printf("  marginal cost of a tag, 0 to %d tags: %.0f ns (from the ratios: %.0f ns)%s\n", tags,
                perTagNs, perTagScaledNs, tags == 1000 ? " (goal <= 200 ns)" : "");
  }
}

}  // namespace

BENCHMARK(BM_FrequentReportNormal)->MinTime(1.0);
BENCHMARK(BM_SeekReportNormal)->MinTime(1.0);
BENCHMARK(BM_FrequentReportStalled)->MinTime(1.0);
BENCHMARK(BM_SeekReportStalled)->MinTime(1.0);
BENCHMARK(BM_SnprintfBaseline)->MinTime(1.0);
BENCHMARK(BM_EventReport)->MinTime(1.0);
// After the bare session, so the bare one is measured before any class-level data was set.
BENCHMARK(BM_EventReportRealData)
    ->ArgName("tags")
    ->Arg(kTagCounts[0])
    ->Arg(kTagCounts[1])
    ->Arg(kTagCounts[2])
    ->Arg(kTagCounts[3])
    ->MinTime(0.5)
    ->Repetitions(kEventRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PlayReport)->Iterations(2000);
BENCHMARK(BM_StopReport)->Iterations(2000);
BENCHMARK(BM_SessionStart)->Iterations(300);
BENCHMARK(BM_LongSession)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  std::unique_ptr<BackEnd> backEnd(new BackEnd);
  g_backEnd = backEnd.get();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nsession API, calling thread, per call pair (median / p99):\n");
  std::printf("  position + download rate : normal %.0f / %.0f ns, stalled %.0f / %.0f ns\n",
              g_frequent[0].medianNs, g_frequent[0].p99Ns, g_frequent[1].medianNs,
              g_frequent[1].p99Ns);
  std::printf("  seek start + complete    : normal %.0f / %.0f ns, stalled %.0f / %.0f ns\n",
              g_seek[0].medianNs, g_seek[0].p99Ns, g_seek[1].medianNs, g_seek[1].p99Ns);
  if (g_frequent[0].medianNs > 0 && g_seek[0].medianNs > 0) {
    std::printf("  stalled / normal median  : frequent %.2fx, seek %.2fx\n",
                g_frequent[1].medianNs / g_frequent[0].medianNs,
                g_seek[1].medianNs / g_seek[0].medianNs);
  }
  std::printf("one event report vs a %zu-byte, %d-member snprintf text (median / p99):\n",
              g_snprintfBytes, kBaselineMembers);
  std::printf("  event report (%zu bytes)  : %.0f / %.0f ns\n", g_eventBytes, g_event.medianNs, g_event.p99Ns);
  std::printf("  snprintf text, alone      : %.0f / %.0f ns\n", g_snprintfAlone.medianNs, g_snprintfAlone.p99Ns);
  std::printf("  snprintf text, alternated : %.0f / %.0f ns\n", g_snprintf.medianNs, g_snprintf.p99Ns);
  if (g_snprintfAlone.medianNs > 0 && g_snprintf.medianNs > 0) {
    std::printf("  ratio to the text alone     : median %.2fx, p99 %.2fx\n",
                g_event.medianNs / g_snprintfAlone.medianNs, g_event.p99Ns / g_snprintfAlone.p99Ns);
    std::printf("  ratio to the text alternated: median %.2fx, p99 %.2fx\n", g_event.medianNs / g_snprintf.medianNs,
                g_event.p99Ns / g_snprintf.p99Ns);
  }
  printRealDataCases();
  std::printf("registered, playing, statistics timer armed, per call (median / p99):\n");
  std::printf("  play report   : %.0f / %.0f ns\n", g_play.medianNs, g_play.p99Ns);
  std::printf("  stop          : %.0f / %.0f ns (%.1fx the play report's median)\n",
              g_stop.medianNs, g_stop.p99Ns,
              g_play.medianNs > 0 ? g_stop.medianNs / g_play.medianNs : 0.0);
  std::printf("  session start : %.0f / %.0f ns\n", g_start.medianNs, g_start.p99Ns);
  std::printf("long session (%lld s, %d reporting threads, 1 s statistics): peak RSS %ld kB "
              "(%ld kB before it), threads peak %ld / at end %ld (%ld before it), %ld posts\n",
              static_cast<long long>(kLongSession.count()), kLongReporters, g_peakRssKb,
              g_idleRssKb, g_peakThreads, g_endThreads, g_idleThreads, g_longPosts);
  // Stops the held posts so the postman's shutdown at exit finds its thread free.
  backEnd->stop();
  return 0;
}
