// Cost of reporting through the probe senders and the postman, and the sending thread's
// throughput against the raw transport.
//
// (1) calling-thread cost of one event report (build, serialize, queue) while the sending
//     thread posts to a loopback server that answers at once;
// (2) the same while the server stalls every request for seconds: nothing on the calling thread
//     waits for the network, so median and p99 should stay within 2x of (1);
// (3) texts per second posted by the sending thread against one thread posting the same texts
//     directly through VQiOSHttpCurl to the same server.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/Percentiles.h"
#include "EPMsgPostman.h"
#include "EPProbeSender.h"
#include "JSONifyPWMetricsRecord.h"
#include "MetricRecords.h"
#include "MetricsStorage.h"
#include "VQiOSHttpCurl.h"

namespace {

using Clock = std::chrono::steady_clock;

const int kStallMs = 3000;
const int kThroughputTexts = 200;  // below the queue's capacity: nothing is dropped
const char* const kPath = "/producer";

// A loopback server that counts POSTs; when stalling, each answer waits kStallMs (cut short
// at shutdown so the bench ends promptly).
class CountingServer {
 public:
  explicit CountingServer(bool stall) : stall_(stall) {
    server_.Post(kPath, [this](const httplib::Request&, httplib::Response& response) {
      ++received_;
      for (int slept = 0; stall_ && !stopping_ && slept < kStallMs; slept += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      response.set_content("", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CountingServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + kPath; }
  long received() const { return received_.load(); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  const bool stall_;
  std::atomic<bool> stopping_{false};
  std::atomic<long> received_{0};
};

EPMsgPostman* postman() { return EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity); }

void prepareStore() {
  MetricsStorage* store = MetricsStorage::instance();
  MetricsStorage::setCustomerInfo("42", "subscriber", "", "", 0);
  store->reset(1);
  store->setRegistrationInfo(30, "", 0, "", 1.0, -1, -1, false, true, true);
}

// The store fills the customer id from the stream data, which the bench does not report: set
// the identity the serializer's gate asks for.
void completeIdentity(MetricBundle& record) {
  record.metrics.streamId.customerId = 42;
  if (record.metrics.streamId.sessionId.empty()) record.metrics.streamId.sessionId = "bench-session";
}

Percentiles g_normal, g_stalled;
double g_postmanRate = 0, g_rawRate = 0;

void reportEvents(benchmark::State& state, CountingServer& server, Percentiles& out) {
  prepareStore();
  postman()->Start(server.url(), "Bench/1", {});
  EPProbeSenderGated sender(EP_ASAP);
  sender.start();
  MetricsStorage* store = MetricsStorage::instance();
  std::vector<double> samples;
  samples.reserve(1 << 16);
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    MetricBundle record;
    store->getSerializedEventRecord("RESUME", "Playback Resumed", record);
    completeIdentity(record);
    sender.AddNewProbe(record, 0);
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
  }
  out = percentiles(samples);
  state.counters["median_ns"] = out.medianNs;
  state.counters["p99_ns"] = out.p99Ns;
}

void BM_ReportEventNormalServer(benchmark::State& state) {
  CountingServer server(false);
  reportEvents(state, server, g_normal);
}

void BM_ReportEventStalledServer(benchmark::State& state) {
  CountingServer server(true);
  reportEvents(state, server, g_stalled);
  postman()->DiscardMsgs();
}

std::string sampleText() {
  prepareStore();
  MetricBundle record;
  MetricsStorage::instance()->getSerializedEventRecord("RESUME", "Playback Resumed", record);
  completeIdentity(record);
  std::string text;
  JSONifyPWMetricsRecord::getJsonifiedString(record, text);
  return text;
}

void BM_RawTransportThroughput(benchmark::State& state) {
  CountingServer server(false);
  std::string text = sampleText();
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < kThroughputTexts; ++i) {
      VQiOSHttpCurl http;
      http.Init();
      http.Open("POST", server.url());
      http.SetRequestHeader("charsets", "utf-8");
      http.SetRequestHeader("Accept", "application/json");
      http.SetRequestHeader("Content-Type", "application/json");
      std::string code;
      http.Send(text, code);
    }
    g_rawRate = kThroughputTexts / std::chrono::duration<double>(Clock::now() - begin).count();
  }
  state.counters["texts_per_s"] = g_rawRate;
}

void BM_SendingThreadThroughput(benchmark::State& state) {
  CountingServer server(false);
  const std::string text = sampleText();
  for (auto _ : state) {
    postman()->Start(server.url(), "Bench/1", {});
    const long before = server.received();
    const Clock::time_point begin = Clock::now();
    for (int i = 0; i < kThroughputTexts; ++i) {
      std::string copy = text;
      postman()->PostMessage(copy, EPRecordKind::Video);
    }
    while (server.received() - before < kThroughputTexts) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    g_postmanRate = kThroughputTexts / std::chrono::duration<double>(Clock::now() - begin).count();
  }
  state.counters["texts_per_s"] = g_postmanRate;
}

}  // namespace

BENCHMARK(BM_ReportEventNormalServer)->MinTime(1.0);
BENCHMARK(BM_RawTransportThroughput)->Iterations(3);
BENCHMARK(BM_SendingThreadThroughput)->Iterations(3);
// Last: the sending thread stays stuck in a stalled post afterwards.
BENCHMARK(BM_ReportEventStalledServer)->MinTime(1.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\nreport cost, normal server : median %.0f ns, p99 %.0f ns\n", g_normal.medianNs,
              g_normal.p99Ns);
  std::printf("report cost, stalled server: median %.0f ns, p99 %.0f ns\n", g_stalled.medianNs,
              g_stalled.p99Ns);
  if (g_normal.medianNs > 0 && g_normal.p99Ns > 0) {
    std::printf("stalled / normal: median %.2fx, p99 %.2fx (should stay within 2x)\n",
                g_stalled.medianNs / g_normal.medianNs, g_stalled.p99Ns / g_normal.p99Ns);
  }
  std::printf("sending thread %.0f texts/s, raw transport %.0f texts/s, ratio %.2f\n",
              g_postmanRate, g_rawRate, g_rawRate > 0 ? g_postmanRate / g_rawRate : 0.0);
  postman()->Shutdown();
  benchmark::Shutdown();
  return 0;
}
