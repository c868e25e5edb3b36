// What reaches the back end when the application's process ends right after the player
// stops: a program (tests/programs/exit_after_stop) measures a short view through the flat C
// API against a loopback back end run here, and returns from main after the stop; another
// (tests/programs/exit_in_flight) does the same through the facade over HTTPS while every layer
// of the library still has work in flight, many times over.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "AdTrackerFixture.h"
#include "ChildProcess.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "PostedPayloads.h"
#include "RawHttpPeer.h"
#include "TestCertificateAuthority.h"
#include "TestTiming.h"
#include "VQClock.h"
#include "ads/KeltraneAdServices.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const std::string kRegisterPath = "/vq-apis/register/";
const std::string kProducerPath = "/producer";
constexpr long long kShutdownBoundMs = 3000;

void scriptRegistration(vqtest::LoopbackServer& server) {
  server.script(kRegisterPath + "42",
                vqtest::registrationAnswer(server.url(kProducerPath)));
}

std::vector<vqtest::RecordedRequest> posts(const vqtest::LoopbackServer& server) {
  std::vector<vqtest::RecordedRequest> found;
  for (const vqtest::RecordedRequest& request : server.requests()) {
    if (request.path == kProducerPath) found.push_back(request);
  }
  return found;
}

// "STATS" for a statistics record, else its event name.
std::string kindOf(const Json::Value& payload) {
  return vqtest::isStatistics(payload) ? "STATS" : vqtest::eventOf(payload);
}

vqtest::ChildOutcome runView(const vqtest::LoopbackServer& server, const char* mode) {
  return vqtest::runTestProgram("exit_after_stop", {server.url(kRegisterPath), mode},
                                vqtest::scaledBound(seconds(15)));
}

}  // namespace

TEST(ProcessExit, ViewsLastRecordsArriveWhenTheProcessEndsRightAfterTheStop) {
  vqtest::LoopbackServer server;
  scriptRegistration(server);
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));

  const vqtest::ChildOutcome child = runView(server, "wait");
  ASSERT_FALSE(child.timedOut);
  ASSERT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);

  std::vector<std::string> kinds;
  for (const Json::Value& payload : vqtest::postedPayloads(server, kProducerPath)) {
    kinds.push_back(kindOf(payload));
  }
  const std::vector<std::string> expected = {"ONLOAD", "START",  "SEEK_START", "SEEK_COMPLETE",
                                             "ERROR",  "STATS", "ENDED"};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(static_cast<long long>(kinds.size()), vqtest::valueAfter(child.out, "produced"));
}

TEST(ProcessExit, StalledCollectorCostsTheExitAtMostTheShutdownBoundAndSaysWhatItDiscarded) {
  vqtest::LoopbackServer server;
  scriptRegistration(server);
  vqtest::LoopbackAnswer held;
  held.hold = true;
  server.script(kProducerPath, held);

  const vqtest::ChildOutcome child = runView(server, "wait");
  ASSERT_FALSE(child.timedOut) << "the process did not end with a stalled collector";
  ASSERT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);
  const long long returnedAt = vqtest::valueAfter(child.out, "returning_at_ms");
  ASSERT_GT(returnedAt, 0);
  // Only a post left waiting on the stalled collector (its time-out is a minute) could exceed
  // this; the slack covers the process's own teardown on a slow build.
  EXPECT_LT(child.endedAtMs - returnedAt,
            kShutdownBoundMs + vqtest::scaledBound(milliseconds(250)).count());

  // Everything still queued when the bound ran out is discarded, and the line counts it: what
  // the probe produced, less the post the collector holds.
  std::smatch match;
  const std::regex line("Cleaning the Q\\. Enteries Removed ([0-9]+)");
  ASSERT_TRUE(std::regex_search(child.err, match, line)) << "no discard line";
  const long long discarded = std::stoll(match[1]);
  const long long produced = vqtest::valueAfter(child.out, "produced");
  EXPECT_GT(discarded, 0);
  EXPECT_EQ(discarded, produced - static_cast<long long>(posts(server).size()));
  server.releaseHeld();
}

TEST(ProcessExit, SessionThatNeverRegisteredSendsNothingAndEndsPromptly) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held;
  held.hold = true;
  server.script(kRegisterPath + "42", held);
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));

  // The process ends while the registrar is at (or just about to send) its GET, which the
  // collector holds: that GET is cut short too, not left to its one-minute time-out.
  const vqtest::ChildOutcome child = runView(server, "nowait");
  ASSERT_FALSE(child.timedOut);
  EXPECT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);
  const long long returnedAt = vqtest::valueAfter(child.out, "returning_at_ms");
  ASSERT_GT(returnedAt, 0);
  EXPECT_LT(child.endedAtMs - returnedAt,
            kShutdownBoundMs + vqtest::scaledBound(milliseconds(250)).count());
  EXPECT_GT(vqtest::valueAfter(child.out, "produced"), 0);
  EXPECT_TRUE(posts(server).empty());
  server.releaseHeld();
}


// ---- the whole library at exit, over HTTPS, with work in flight in every layer

namespace {

enum class Collector { Healthy, Stalled };

const std::string kAdServicePath = "/svc/metadata";
const std::string kBeaconBase = "/beacon";
// A healthy collector that still takes a moment for each answer and closes the connection after
// it, so the view's last records are being posted, each over a new TLS connection, while the
// process ends.
constexpr milliseconds kCollectorAnswerDelay{100};
// The ad service answers what it held this long after the program was told to end, which on a
// quiet machine is while the process is ending: the waiting beacons then start their TLS
// handshakes. (Where it falls on a loaded machine changes only what the run exercises: every
// run must end cleanly wherever it falls.)
constexpr milliseconds kAdServiceReleaseDelay{300};
// Runs of exit_in_flight per test case, and how many run side by side.
constexpr int kRunsPerBatch = 10;
constexpr int kRunsAtOnce = 3;
// The ad's impression beacons go to the ad service: more than the beacon client lets run at
// once for one host, so some wait (and would start their TLS handshakes as the held ones end).
// Its start beacons go to a host that never answers, so they stall in their TLS handshakes.
constexpr int kImpressionBeacons = 6;
constexpr int kStartBeacons = 2;
// The beacons the beacon client runs at once for the ad service and the program's live
// refetch, held by the ad service.
constexpr std::size_t kHeldByTheAdService = VQPathweaveFacade::kBeaconsPerHost + 1;

// The ad service's first answer: a window that ends at 1 s and an ad from 0 s to 30 s whose
// impression beacons go to the ad service itself and whose start beacons go to the stalling
// peer.
std::string adAnswer(const vqtest::LoopbackServer& adService,
                     const vqtest::RawHttpPeer& stallingPeer) {
  std::vector<std::string> impressions;
  for (int i = 0; i < kImpressionBeacons; ++i) {
    impressions.push_back(adService.url(kBeaconBase + "/impression/" + std::to_string(i)));
  }
  std::vector<std::string> starts;
  for (int i = 0; i < kStartBeacons; ++i) {
    starts.push_back(stallingPeer.httpsUrl(kBeaconBase + "/start/" + std::to_string(i)));
  }
  const Json::Value ad = vqtest::adJson(std::string("ad-1"), 0, 30000,
                                        {vqtest::trackingJson("impression", impressions),
                                         vqtest::trackingJson("start", starts)});
  return vqtest::answerJson({{ad}}, vqtest::AdWindow{0, 1000});
}

// The servers of one run: the collector (registration and producer), the ad service (its first
// answer, then a held refetch, and the held beacons; what it holds goes out once the program
// has been told to end) and a beacon host that never answers (its TLS handshakes stall).
struct InFlightPeers {
  explicit InFlightPeers(Collector collector) {
    this->collector.script(kRegisterPath + "42",
                           vqtest::registrationAnswer(this->collector.url(kProducerPath)));
    vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(200);
    held.hold = true;
    vqtest::LoopbackAnswer slow = vqtest::LoopbackAnswer::with(200);
    slow.delay = kCollectorAnswerDelay;
    slow.headers = {{"Connection", "close"}};
    this->collector.script(kProducerPath, collector == Collector::Healthy ? slow : held);
    adService.scriptSequence(kAdServicePath,
                             {vqtest::jsonAnswer(adAnswer(adService, stallingBeaconHost)), held});
    // Every beacon; each closes its connection, so a waiting beacon needs a TLS handshake of
    // its own.
    vqtest::LoopbackAnswer heldBeacon = held;
    heldBeacon.headers = {{"Connection", "close"}};
    adService.scriptDefault(heldBeacon);
  }
  ~InFlightPeers() {
    collector.releaseHeld();
    adService.releaseHeld();
  }

  vqtest::LoopbackServer collector{vqtest::LoopbackScheme::Https};
  vqtest::LoopbackServer adService{vqtest::LoopbackScheme::Https};
  vqtest::RawHttpPeer stallingBeaconHost{vqtest::RawHttpPeer::Behaviour::NeverAnswer};
};

struct InFlightRun {
  vqtest::ChildOutcome child;
  bool everythingInFlight = false;  // every request had reached its server before the stop
  std::vector<std::string> kinds;   // what the collector received, in order
};

std::string unusedPath() {
  char path[] = "/tmp/vqgo-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) {
    close(fd);
    unlink(path);
  }
  return path;
}

InFlightRun runInFlight(Collector collector) {
  const auto bound = vqtest::scaledBound(std::chrono::seconds(15));
  InFlightPeers peers(collector);
  const std::string goFile = unusedPath();
  std::atomic<bool> childEnded{false};
  // Tells the program to stop and return once every request it made is in flight; a program
  // that ended early (or a request that never arrives) ends the wait too, and the run fails.
  auto watcher = std::async(std::launch::async, [&] {
    const auto inFlight = [&peers] {
      return peers.adService.heldCount() >= kHeldByTheAdService &&
             peers.stallingBeaconHost.requestCount() >= 1;
    };
    vqtest::waitUntil([&] { return childEnded.load() || inFlight(); }, bound);
    const bool everythingInFlight = inFlight();
    std::ofstream(goFile).put('\n');
    std::this_thread::sleep_for(kAdServiceReleaseDelay);
    peers.adService.releaseHeld();
    return everythingInFlight;
  });
  InFlightRun run;
  run.child = vqtest::runTestProgram(
      "exit_in_flight",
      {vqtest::testCertificateAuthority().caFile(), peers.collector.url(kRegisterPath),
       peers.adService.url("/svc/index.m3u8?sessid=exit-1"), goFile},
      bound);
  childEnded.store(true);
  run.everythingInFlight = watcher.get();
  unlink(goFile.c_str());
  for (const Json::Value& payload : vqtest::postedPayloads(peers.collector, kProducerPath)) {
    run.kinds.push_back(kindOf(payload));
  }
  return run;
}

// Runs the program kRunsPerBatch times, kRunsAtOnce at a time.
std::vector<InFlightRun> runBatch(Collector collector) {
  std::vector<InFlightRun> runs;
  while (static_cast<int>(runs.size()) < kRunsPerBatch) {
    std::vector<std::future<InFlightRun>> atOnce;
    for (int i = 0; i < kRunsAtOnce && static_cast<int>(runs.size() + atOnce.size()) < kRunsPerBatch;
         ++i) {
      atOnce.push_back(std::async(std::launch::async, runInFlight, collector));
    }
    for (auto& run : atOnce) runs.push_back(run.get());
  }
  return runs;
}

// A run that crashed, hung or had a sanitizer report; the child's stderr tail says why.
void expectCleanExit(const InFlightRun& run, int index) {
  const std::string& err = run.child.err;
  const std::string tail = err.size() > 3000 ? err.substr(err.size() - 3000) : err;
  EXPECT_TRUE(run.everythingInFlight) << "run " << index << ": a request never reached its server";
  ASSERT_TRUE(run.child.started) << "run " << index;
  ASSERT_FALSE(run.child.timedOut) << "run " << index << " did not end\n" << tail;
  EXPECT_EQ(run.child.exitCode, 0) << "run " << index << "\n" << tail;
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << "run " << index << "\n" << tail;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << "run " << index << "\n" << tail;
  EXPECT_GT(vqtest::valueAfter(run.child.out, "returning_at_ms"), 0) << "run " << index;
}

class ProcessExitInFlight : public ::testing::TestWithParam<int> {};

TEST_P(ProcessExitInFlight, HealthyCollectorGetsEveryRecordTheStatisticsOfTheStopAndEnded) {
  const std::vector<InFlightRun> runs = runBatch(Collector::Healthy);
  for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
    const InFlightRun& run = runs[i];
    expectCleanExit(run, i);
    ASSERT_GE(run.kinds.size(), 2u) << "run " << i;
    EXPECT_EQ(run.kinds.back(), "ENDED") << "run " << i;
    EXPECT_EQ(run.kinds[run.kinds.size() - 2], "STATS") << "run " << i << ": the stop's statistics";
    EXPECT_EQ(static_cast<long long>(run.kinds.size()), vqtest::valueAfter(run.child.out, "produced"))
        << "run " << i << ": every record the view produced";
  }
}

TEST_P(ProcessExitInFlight, StalledCollectorCostsTheExitAtMostTheShutdownBound) {
  const std::vector<InFlightRun> runs = runBatch(Collector::Stalled);
  for (int i = 0; i < static_cast<int>(runs.size()); ++i) {
    const InFlightRun& run = runs[i];
    expectCleanExit(run, i);
    const long long returnedAt = vqtest::valueAfter(run.child.out, "returning_at_ms");
    EXPECT_LT(run.child.endedAtMs - returnedAt,
              kShutdownBoundMs + vqtest::scaledBound(milliseconds(250)).count())
        << "run " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, ProcessExitInFlight, ::testing::Range(0, 3));

}  // namespace
