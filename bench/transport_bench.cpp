// Sequential 2 KB JSON POSTs to a loopback server: through c_sendPOSTRequest, and through a
// plain libcurl loop that reuses one easy handle. Prints the transport's share of the plain
// loop's throughput (target: at least 0.8).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "VQTransport.h"
#include "support/RatioReporter.h"

namespace {

constexpr std::size_t kBodyBytes = 2048;
// A kept-alive connection occupies one of the server's workers for as long as it stays open, and
// interleavedRatio holds two posters at once, so a single worker could leave one of them waiting.
constexpr std::size_t kWorkers = 4;
constexpr std::size_t kKeepAliveRequests = 10000000;
// Both names must match the benchmark functions' names, under which BENCHMARK registers them; on a
// mismatch timeOf returns 0 and main leaves out the line for the separate runs.
constexpr const char* kTransportName = "BM_TransportPost";
constexpr const char* kPlainName = "BM_PlainCurlPost";

// Sizes the filler so that the whole text, wrapper included, is kBodyBytes long: the opening takes
// 12 characters and the closing 2, which leaves 2048 - 12 - 2 = 2034 x's.
std::string jsonBody() {
  std::string body = "{\"payload\":\"";
  body.append(kBodyBytes - body.size() - 2, 'x');
  body += "\"}";
  return body;
}

class BenchServer {
 public:
  BenchServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_.set_tcp_nodelay(true);
    // With a low limit the server would close the connection every so many requests, and the plain
    // loop's time would then include reconnecting.
    server_.set_keep_alive_max_count(kKeepAliveRequests);
    server_.Post("/post", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("{}", "application/json");
    });
    // Binding before the thread starts means the port the system picked is stored before url() can
    // be called; the wait below holds the constructor until the server is running.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BenchServer() {
    // Ends the listening loop on thread_; without it the join would never return.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/post"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

BenchServer* gServer = nullptr;

// One POST through the transport; true when it was answered with 200.
class TransportPoster {
 public:
  TransportPoster() : url_(gServer->url()), body_(jsonBody()) {}
  bool post() {
    _HTTPHeaderVal headers[] = {{"Accept", "application/json"},
                                {"Content-Type", "application/json"},
                                {"User-Agent", "bench"}};
    return c_sendPOSTRequest(url_.c_str(), body_.data(), static_cast<int>(body_.size()), headers,
                             3) == 200;
  }

 private:
  std::string url_;
  std::string body_;
};

// Claims every byte as consumed: a smaller count makes libcurl fail the transfer, and without a
// callback the answer would be written to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same POST through one reused libcurl easy handle, nothing else around it.
class PlainCurlPoster {
 public:
  PlainCurlPoster() : url_(gServer->url()), body_(jsonBody()), easy_(curl_easy_init()) {
    headers_ = curl_slist_append(headers_, "Accept: application/json");
    headers_ = curl_slist_append(headers_, "Content-Type: application/json");
    headers_ = curl_slist_append(headers_, "User-Agent: bench");
    // A name with no value keeps libcurl from adding Expect: 100-continue, which could make a post
    // wait for the server's go-ahead.
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // libcurl keeps this pointer instead of copying the body, so body_ must stay unchanged while
    // the handle is in use; the same goes for the list in headers_, freed only in the destructor.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, discard);
  }
  ~PlainCurlPoster() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(easy_);
  }
  PlainCurlPoster(const PlainCurlPoster&) = delete;
  PlainCurlPoster& operator=(const PlainCurlPoster&) = delete;
  bool post() {
    long status = 0;
    if (curl_easy_perform(easy_) != CURLE_OK) return false;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
  }

 private:
  std::string url_;
  std::string body_;
  CURL* easy_;
  curl_slist* headers_ = nullptr;
};

// The poster is built ahead of the loop, so its setup is not timed.
template <class Poster>
void runPosts(benchmark::State& state) {
  Poster poster;
  for (auto _ : state) {
    if (!poster.post()) state.SkipWithError("POST failed");
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TransportPost(benchmark::State& state) { runPosts<TransportPoster>(state); }
void BM_PlainCurlPost(benchmark::State& state) { runPosts<PlainCurlPoster>(state); }

// Alternates short blocks of both loops and takes the median of the blocks' ratios, so that
// bursts of load from elsewhere on the machine do not decide the figure; returns the
// transport's share of the plain loop's throughput.
double interleavedRatio() {
  constexpr int kRounds = 31;
  constexpr int kPostsPerBlock = 100;
  TransportPoster transport;
  PlainCurlPoster plain;
  const auto timeBlock = [](auto& poster) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPostsPerBlock; ++i) poster.post();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    const double transportSeconds = timeBlock(transport);
    const double plainSeconds = timeBlock(plain);
    // Both blocks make the same number of posts, so dividing the times this way round gives the
    // throughput share: 0.10 s plain against 0.125 s transport is 0.8.
    ratios.push_back(plainSeconds / transportSeconds);
  }
  std::sort(ratios.begin(), ratios.end());
  // Of 31 sorted ratios this takes index 15, with 15 on either side.
  return ratios[ratios.size() / 2];
}

BENCHMARK(BM_TransportPost)->MinTime(2.0);
BENCHMARK(BM_PlainCurlPost)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // A write to a connection the peer has closed then returns an error instead of ending the
  // process; with CURLOPT_NOSIGNAL set, libcurl leaves this signal to the application.
  signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  BenchServer server;
  gServer = &server;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double transport = reporter.timeOf(kTransportName);
  const double plain = reporter.timeOf(kPlainName);
  if (transport > 0.0 && plain > 0.0) {
    std::printf("separate runs: transport throughput / plain libcurl throughput = %.3f\n",
                plain / transport);
  }
  std::printf("interleaved (median of blocks): transport throughput / plain libcurl throughput = %.3f "
              "(target >= 0.8)\n",
              interleavedRatio());
  gServer = nullptr;
  return 0;
}
