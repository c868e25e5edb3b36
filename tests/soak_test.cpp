// Soak: a minute of real playback (wall clock) with one-second statistics, four reporting
// threads and two session restarts, against a loopback back end.
//
// Proves that a long session neither grows (resident memory and live threads at the start and
// the end of the steady phase stay within generous bounds) nor loses anything: every record
// the probe produced reaches the collector. Nothing here is a performance figure; bench/ has
// those.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ExperienceProbe.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "RecordDropCounts.h"
#include "RecordedCalls.h"
#include "TestTiming.h"
#include "VQClock.h"
#include "VQPathweave.h"

using namespace VQPathweaveSDK;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const std::string kRegisterPath = "/vq-apis/register/";
const std::string kProducerPath = "/producer";
constexpr auto kSoakLength = seconds(60);
constexpr auto kWarmUp = seconds(5);
constexpr int kReportingThreads = 4;
constexpr int kRestarts = 2;
constexpr auto kReportPeriod = milliseconds(25);
constexpr int kSeekEvery = 40;  // reports per thread between two seeks
// Memory and threads must stay flat; the bounds leave room for allocator and sanitizer
// bookkeeping (ASan's quarantine alone keeps freed blocks for a while).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kRssGrowthBoundKb = 256 * 1024;
#else
constexpr long kRssGrowthBoundKb = 64 * 1024;
#endif
constexpr long kThreadGrowthBound = 8;
constexpr auto kDrainTimeout = seconds(60);
const auto kRegistrationBound = vqtest::scaledBound(seconds(2));
// One statistics record a second per session plus the seek events of four threads.
constexpr long kMinimumRecords = 300;

VQPathweave* api() { return VQPathweave::getInstance(); }

long statusField(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size() + 1, name + ":") == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}
long residentKb() { return statusField("VmRSS"); }
long liveThreads() { return statusField("Threads"); }

class Outcomes : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int, VQPathweaveInitializationStatus status, const char*,
                                      bool) override {
    calls.add(status);
  }
  vqtest::RecordedCalls<VQPathweaveInitializationStatus> calls;
};

std::atomic<long> gProduced{0};

// One application thread: frequent position and download-rate reports, a seek now and then.
void reportLoop(int id, const std::atomic<bool>& stop) {
  int position = 0;
  int count = 0;
  while (!stop.load()) {
    position += static_cast<int>(kReportPeriod.count());
    api()->reportPlaybackPosition(position);
    api()->reportDownloadRate(2000000 + id * 1000 + (count % 100));
    if (++count % kSeekEvery == id) {
      api()->reportPlayerSeekStarted();
      position += 10000;
      api()->reportPlayerSeekCompleted(position);
    }
    std::this_thread::sleep_for(kReportPeriod);
  }
}

}  // namespace

TEST(Soak, MinuteOfPlaybackWithRestartsStaysFlatAndLosesNothing) {
  VQClock::useWallClock();
  vqtest::LoopbackServer server;
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));
  server.script(kRegisterPath + "42",
                vqtest::registrationAnswer(server.url(kProducerPath), 1));
  VQPathweave::disableManifestsFetch(true);
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "sub", "example.com", "t", "g", 0));
  VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
  ExperienceProbe::setRecordObserver(
      [](ExperienceProbe::SenderRole, const MetricBundle&) { gProduced.fetch_add(1); });

  Outcomes outcomes;
  VQContentMetadata metadata;
  metadata.setAssetInfo("a1", "Asset", "v1");
  const auto start = [&] {
    return api()->initializeSession(KDX_MODE_DISABLED, server.url(kRegisterPath).c_str(),
                                    "http://127.0.0.1:1/master.m3u8", "", metadata, &outcomes);
  };
  ASSERT_EQ(start(), 1);
  ASSERT_TRUE(outcomes.calls.waitFor(1, kRegistrationBound));
  api()->reportUserInitiatedPlayback();
  api()->reportPlayerState(PLAYING);

  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  for (int id = 0; id < kReportingThreads; ++id) {
    reporters.emplace_back([id, &stop] { reportLoop(id, stop); });
  }

  const auto begin = Clock::now();
  std::this_thread::sleep_for(kWarmUp);
  const long rssAtStart = residentKb();
  const long threadsAtStart = liveThreads();
  const auto restartEvery = (kSoakLength - kWarmUp) / (kRestarts + 1);
  for (int restart = 1; restart <= kRestarts; ++restart) {
    std::this_thread::sleep_until(begin + kWarmUp + restartEvery * restart);
    ASSERT_EQ(start(), 1 + restart);
    ASSERT_TRUE(outcomes.calls.waitFor(1 + restart, kRegistrationBound));
    api()->reportUserInitiatedPlayback();
    api()->reportPlayerState(PLAYING);
  }
  std::this_thread::sleep_until(begin + kSoakLength);
  const long rssAtEnd = residentKb();
  const long threadsAtEnd = liveThreads();

  stop = true;
  for (std::thread& reporter : reporters) reporter.join();
  // A stopped view arms no further statistics tick, so no timer thread outlives the test.
  api()->reportPlayerState(STOPPED);

  for (VQPathweaveInitializationStatus status : outcomes.calls.all()) EXPECT_EQ(status, REGISTERED);
  EXPECT_LT(rssAtEnd - rssAtStart, kRssGrowthBoundKb)
      << "resident " << rssAtStart << " kB -> " << rssAtEnd << " kB";
  EXPECT_LE(threadsAtEnd - threadsAtStart, kThreadGrowthBound)
      << "threads " << threadsAtStart << " -> " << threadsAtEnd;

  // Every session registered, so no record may be missing. The one rule that may drop a record
  // of a registered session here is the postman's full queue (the oldest text gives way), and a
  // loopback collector that answers at once keeps it far from that; every other drop is a loss.
  const auto posted = [&] {
    std::size_t n = 0;
    for (const vqtest::RecordedRequest& request : server.requests()) n += request.path == kProducerPath;
    return static_cast<long>(n);
  };
  // Statistics ticks go on while this waits, so it looks for a moment at which the collector
  // has everything the probe produced so far (produced read before and after the count).
  const auto deadline = Clock::now() + kDrainTimeout;
  bool caughtUp = false;
  long produced = 0;
  long received = 0;
  long queueFull = 0;
  while (!caughtUp && Clock::now() < deadline) {
    produced = gProduced.load();
    queueFull = static_cast<long>(EPRecordDrops::count(EPDropRule::QueueFull));
    received = posted();
    caughtUp = received + queueFull == produced && gProduced.load() == produced;
    if (!caughtUp) std::this_thread::sleep_for(milliseconds(20));
  }
  ExperienceProbe::setRecordObserver({});
  EXPECT_GT(produced, kMinimumRecords) << "the soak produced too little to mean anything";
  EXPECT_TRUE(caughtUp) << received << " records received of " << produced
                        << " produced; drops: " << vqtest::describeDrops();
  EXPECT_EQ(EPRecordDrops::total(), queueFull) << "drops: " << vqtest::describeDrops();
  std::printf("soak: %ld records, resident %ld -> %ld kB, threads %ld -> %ld, drops: %s\n",
              gProduced.load(), rssAtStart, rssAtEnd, threadsAtStart, threadsAtEnd,
              vqtest::describeDrops().c_str());
}
