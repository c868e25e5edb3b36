// What a hostile ad-metadata answer of the largest size the decoder takes (4 MiB) costs the
// tracker, through the tracker's own completion path (the body decoded with its sieve, the
// timeline built from it, the answer kept for a refetch):
//
//   BM_Answer/<shape>: one answer to a tracker that has just been set up (empty timeline, no
//     answer kept). Counters: cpu_ms, the completion thread's CPU time (median of the
//     iterations); peak_MiB, the largest heap in use during the completion, the body included,
//     over every iteration; peak_x, that peak over the body's size.
//   BM_SameAnswerAgain/<shape>: the same body once more, as a live refetch brings it.
//   BM_TickWhileAnswersArrive: ticks on the calling thread over a tracker with a full timeline
//     (1000 ads) while an answer thread hands it hostile answers of every shape in turn, each
//     decoded anew, and once per round empties the timeline and fills it again from the
//     distinct ads; BM_TickAlone the same ticks without the answer thread. Counters: the worst
//     tick, the 99.9th and 99th percentile and the median, and how many ticks took over 1 ms.
//     The ticks sit where nothing is due, so a tick's time is its walk over the timeline plus
//     any wait on the tracker's lock; one every 200 µs for 4 s.
//
// Memory is counted by this binary's own operator new and delete (every allocation of the
// process, sized with malloc_usable_size), so the memory benchmarks run on one thread: the
// HTTP clients are stand-ins and the queues manual. Run through scripts/bench (Release).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ads/AdMetadataDecoder.h"
#include "ads/KeltraneAdServices.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "dispatch/ManualExecutor.h"
#include "http/AsyncHttpClient.h"
#include "support/SilencedStdout.h"

// ---- heap in use, counted by every allocation of the process

namespace {

std::atomic<int64_t> g_heapInUse{0};
std::atomic<int64_t> g_heapPeak{0};

void* counted(void* block) {
  if (block == nullptr) throw std::bad_alloc();
  const int64_t now =
      g_heapInUse.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
      static_cast<int64_t>(malloc_usable_size(block));
  int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
  while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void uncounted(void* block) {
  if (block == nullptr) return;
  g_heapInUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](std::size_t size) { return counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new(std::size_t size, std::align_val_t align) {
  return counted(std::aligned_alloc(static_cast<std::size_t>(align),
                                    (size + static_cast<std::size_t>(align) - 1) &
                                        ~(static_cast<std::size_t>(align) - 1)));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
void operator delete(void* block) noexcept { uncounted(block); }
void operator delete[](void* block) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t) noexcept { uncounted(block); }
void operator delete(void* block, std::align_val_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::align_val_t) noexcept { uncounted(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { uncounted(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { uncounted(block); }

using namespace VQPathweaveFacade;
using namespace VQPathweavePlatform;

namespace {

using Clock = std::chrono::steady_clock;

// ---- the answers

// `piece`s between head and tail, comma-separated, as long as the decoder takes.
std::string filled(const std::string& head, const std::string& piece, const std::string& tail) {
  std::string body = head;
  const std::size_t count = (kMaxAdMetadataBytes - head.size() - tail.size()) / (piece.size() + 1);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += piece;
  }
  return body + tail;
}

// Distinct ads (about 81,000 plain ones, 9,300 with beacons), each with a beacon of each kind
// when asked.
std::string distinctAds(bool beacons) {
  const std::string head = R"({"adBreaks":[{"ads":[)";
  const std::string tail = "]}]}";
  std::string events;
  if (beacons) {
    for (const char* kind :
         {"impression", "start", "firstQuartile", "midpoint", "thirdQuartile", "complete"}) {
      events += std::string(events.empty() ? R"(,"trackingEvents":[)" : ",") + R"({"event":")" +
                kind + R"(","signalingUrls":["http://127.0.0.1:9/b"]})";
    }
    events += "]";
  }
  std::string body = head;
  for (int64_t i = 0;; ++i) {
    const std::string ad = std::string(i == 0 ? "" : ",") + R"({"id":"a)" + std::to_string(i) +
                           R"(","startTime":)" + std::to_string(i * 1000) +
                           R"(,"duration":500)" + events + "}";
    if (body.size() + ad.size() + tail.size() > kMaxAdMetadataBytes) break;
    body += ad;
  }
  return body + tail;
}

struct Shape {
  const char* name;
  std::string body;
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"EmptyAds", filled(R"({"adBreaks":[{"ads":[)", "{}", "]}]}")},
      {"EmptyAdBreaks", filled(R"({"adBreaks":[)", "{}", "]}")},
      {"DistinctAds", distinctAds(false)},
      {"DistinctAdsWithBeacons", distinctAds(true)},
      {"EmptyTrackingEntries",
       filled(R"({"adBreaks":[{"ads":[{"id":"a","startTime":0,"duration":1,"trackingEvents":[)",
              "{}", "]}]}]}")},
      {"BeaconUrls",
       filled(R"({"adBreaks":[{"ads":[{"id":"a","startTime":0,"duration":1,"trackingEvents":[)"
              R"({"event":"impression","signalingUrls":[)",
              R"("http://h/")", "]}]}]}]}")},
  };
  return all;
}

// ---- a tracker whose metadata requests are answered with a given body

// Answers every GET with `body` (200), on the completion executor it is given.
class AnsweringClient : public AsyncHttpClient {
 public:
  explicit AnsweringClient(const std::string* body) : body_(body) {}
  HttpCancelHandle get(HttpGetRequest, std::shared_ptr<Executor> executor,
                       HttpCompletion completion) override {
    HttpResponse response;
    response.result = HttpResult::Answered;
    response.status = 200;
    response.body = *body_.load();
    executor->async([completion = std::move(completion), response = std::move(response)] {
      completion(response);
    });
    return HttpCancelHandle();
  }
  void stop() override {}
  void answerWith(const std::string* body) { body_.store(body); }

 private:
  std::atomic<const std::string*> body_;
};

class SilentClient : public AsyncHttpClient {
 public:
  HttpCancelHandle get(HttpGetRequest, std::shared_ptr<Executor>, HttpCompletion) override {
    return HttpCancelHandle();
  }
  void stop() override {}
};

constexpr const char* kStreamURL = "http://127.0.0.1:9/live/index.m3u8?sessid=1";
constexpr const char* kMetadataURL = "http://127.0.0.1:9/live/metadata?sessid=1";

struct Rig {
  explicit Rig(const std::string* body) : client(std::make_shared<AnsweringClient>(body)) {
    KeltraneAdServices services;
    services.completionQueue = completions;
    services.retryQueue = retries;
    services.metadataClient = client;
    services.beaconClient = std::make_shared<SilentClient>();
    tracker = std::make_shared<VQKeltraneSSAIAdManager>(services);
  }
  ~Rig() {
    completions->stop();
    retries->stop();
  }

  std::shared_ptr<ManualExecutor> completions = std::make_shared<ManualExecutor>();
  std::shared_ptr<ManualExecutor> retries = std::make_shared<ManualExecutor>();
  std::shared_ptr<AnsweringClient> client;
  std::shared_ptr<VQKeltraneSSAIAdManager> tracker;
};

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct AnswerFigures {
  double cpuMs = 0;
  double peakMiB = 0;
  double peakRatio = 0;
};
AnswerFigures g_first[8];
AnswerFigures g_again[8];

// Runs the completion waiting on the rig's queue, measuring it: CPU time, and the heap's peak
// above what was in use before it (the body already there) plus the body.
void measureCompletion(Rig& rig, const std::string& body, std::vector<double>& cpu,
                       double& peakBytes) {
  const int64_t before = g_heapInUse.load();
  g_heapPeak.store(before);
  const double start = threadCpuMs();
  rig.completions->runPending();
  cpu.push_back(threadCpuMs() - start);
  const int64_t peak = g_heapPeak.load() - before + static_cast<int64_t>(body.size());
  peakBytes = std::max(peakBytes, static_cast<double>(peak));
}

// Again: the tracker has the same answer already, as at a live refetch; else each answer comes
// to a new set-up (empty timeline, no answer kept).
void answer(benchmark::State& state, bool again, AnswerFigures& out) {
  const Shape& shape = shapes()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(shape.name);
  Rig rig(&shape.body);
  std::vector<double> cpu;
  double peakBytes = 0;
  SilencedStdout silenced;
  if (again) {
    rig.tracker->setup(kStreamURL, true);
    rig.completions->runPending();
  }
  for (auto _ : state) {
    state.PauseTiming();
    if (again) {
      rig.tracker->fetchAdMetadata(kMetadataURL);
    } else {
      rig.tracker->setup(kStreamURL, true);
    }
    state.ResumeTiming();
    measureCompletion(rig, shape.body, cpu, peakBytes);
  }
  out.cpuMs = median(cpu);
  out.peakMiB = peakBytes / (1024.0 * 1024.0);
  out.peakRatio = peakBytes / static_cast<double>(shape.body.size());
  state.counters["cpu_ms"] = out.cpuMs;
  state.counters["peak_MiB"] = out.peakMiB;
  state.counters["peak_x"] = out.peakRatio;
}

void BM_Answer(benchmark::State& state) { answer(state, false, g_first[state.range(0)]); }
void BM_SameAnswerAgain(benchmark::State& state) { answer(state, true, g_again[state.range(0)]); }

// ---- ticks while answers arrive

struct TickFigures {
  double worstUs = 0;
  double p999Us = 0;
  double p99Us = 0;
  double medianUs = 0;
  long overOneMs = 0;
  long ticks = 0;
  long answers = 0;
};
TickFigures g_ticks[2];  // [0] alone, [1] while answers arrive

constexpr auto kTickRun = std::chrono::seconds(4);
// A player ticks a few times a second; ticks this much closer together sample the answers'
// whole run many times over, each at its own time.
constexpr auto kTickPeriod = std::chrono::microseconds(200);

constexpr std::size_t kFillingShape = 2;  // DistinctAds

void ticks(benchmark::State& state, bool withAnswers) {
  Rig rig(&shapes()[kFillingShape].body);
  rig.tracker->setup(kStreamURL, false);
  rig.completions->runPending();  // a full timeline to walk: 1000 ads ahead of the ticks
  std::atomic<bool> running{true};
  std::atomic<long> answers{0};
  SilencedStdout silenced;
  std::thread answerThread;
  if (withAnswers) {
    answerThread = std::thread([&] {
      for (std::size_t round = 0; running.load(); ++round) {
        const std::size_t index = round % shapes().size();
        rig.client->answerWith(&shapes()[index].body);
        // Each answer differs from the one before, so each is decoded. Once per round of shapes
        // the timeline starts anew and the distinct ads fill it again; the other answers
        // arrive at a full timeline, as a live stream's refetches do.
        if (index == kFillingShape) rig.tracker->resetTracking();
        rig.tracker->fetchAdMetadata(kMetadataURL);
        rig.completions->runPending();
        answers.fetch_add(1);
      }
    });
  }
  std::vector<double> samples;
  samples.reserve(kTickRun / kTickPeriod + 1);
  const auto end = Clock::now() + kTickRun;
  for (auto _ : state) {
    for (auto next = Clock::now(); next < end; next += kTickPeriod) {
      std::this_thread::sleep_until(next);
      const Clock::time_point begin = Clock::now();
      rig.tracker->reportPlaybackPosition(-1);  // before every ad: nothing is due
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
  }
  running.store(false);
  if (answerThread.joinable()) answerThread.join();
  std::sort(samples.begin(), samples.end());
  TickFigures& out = g_ticks[withAnswers ? 1 : 0];
  const auto at = [&](double share) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(samples.size() * share))];
  };
  out.ticks = static_cast<long>(samples.size());
  out.worstUs = samples.empty() ? 0 : samples.back();
  out.p999Us = samples.empty() ? 0 : at(0.999);
  out.p99Us = samples.empty() ? 0 : at(0.99);
  out.medianUs = samples.empty() ? 0 : at(0.5);
  out.overOneMs =
      static_cast<long>(samples.end() - std::upper_bound(samples.begin(), samples.end(), 1000.0));
  out.answers = answers.load();
  state.counters["worst_us"] = out.worstUs;
  state.counters["p999_us"] = out.p999Us;
  state.counters["over_1ms"] = static_cast<double>(out.overOneMs);
  state.counters["answers"] = static_cast<double>(out.answers);
}

void BM_TickAlone(benchmark::State& state) { ticks(state, false); }
void BM_TickWhileAnswersArrive(benchmark::State& state) { ticks(state, true); }

}  // namespace

BENCHMARK(BM_Answer)->DenseRange(0, 5)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameAnswerAgain)->DenseRange(0, 5)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickAlone)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickWhileAnswersArrive)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nhostile 4 MiB answers, the tracker's completion "
              "(CPU median / heap peak, body included):\n");
  for (std::size_t i = 0; i < shapes().size(); ++i) {
    std::printf("  %-24s first %7.1f ms / %6.1f MiB (%4.1fx)   "
                "again %6.2f ms / %6.1f MiB (%4.1fx)\n",
                shapes()[i].name, g_first[i].cpuMs, g_first[i].peakMiB, g_first[i].peakRatio,
                g_again[i].cpuMs, g_again[i].peakMiB, g_again[i].peakRatio);
  }
  for (const int i : {0, 1}) {
    const TickFigures& t = g_ticks[i];
    std::printf("ticks %s: %ld ticks, %ld answers; worst %.0f us, p99.9 %.1f us, p99 %.1f us, "
                "median %.2f us, over 1 ms: %ld\n",
                i == 0 ? "alone              " : "while answers arrive", t.ticks, t.answers,
                t.worstUs, t.p999Us, t.p99Us, t.medianUs, t.overOneMs);
  }
  return 0;
}
