// Session starts while other application threads keep reporting, against a loopback back end.
//
// A report that races a session start belongs either to the view that is ending or to the new
// session, and in both cases reaches the collector with a session identity: the record count
// seen by the probe must equal what the collector received plus what a named rule dropped, and
// no record may be refused for want of an identity.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ExperienceProbe.h"
#include "JsonParse.h"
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
constexpr int kReportingThreads = 3;
constexpr int kSessionStarts = 12;

class Outcomes : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int, VQPathweaveInitializationStatus status, const char*,
                                      bool) override {
    calls.add(status);
  }
  vqtest::RecordedCalls<VQPathweaveInitializationStatus> calls;
};

}  // namespace

TEST(SessionStartRace, RecordsReportedWhileSessionsStartKeepTheirIdentityAndArrive) {
  VQClock::useWallClock();
  vqtest::LoopbackServer server;
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));
  server.script(kRegisterPath + "42",
                vqtest::registrationAnswer(server.url(kProducerPath)));
  VQPathweave::disableManifestsFetch(true);
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "sub", "example.com", "t", "g", 0));
  VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
  std::atomic<long> produced{0};
  ExperienceProbe::setRecordObserver(
      [&produced](ExperienceProbe::SenderRole, const MetricBundle&) { produced.fetch_add(1); });

  Outcomes outcomes;
  VQContentMetadata metadata;
  metadata.setAssetInfo("a1", "Asset", "v1");
  VQPathweave* api = VQPathweave::getInstance();
  const auto start = [&] {
    return api->initializeSession(KDX_MODE_DISABLED, server.url(kRegisterPath).c_str(),
                                  "http://127.0.0.1:1/master.m3u8", "", metadata, &outcomes);
  };
  ASSERT_EQ(start(), 1);
  ASSERT_TRUE(outcomes.calls.waitFor(1, vqtest::scaledBound(seconds(2))));
  api->reportUserInitiatedPlayback();
  api->reportPlayerState(PLAYING);

  // Seeks build an event record each; they keep coming while the sessions below start.
  std::atomic<bool> stop{false};
  std::vector<std::thread> reporters;
  // A failed assertion below returns early: the reporters still end and are joined.
  struct JoinAtExit {
    std::atomic<bool>& stop;
    std::vector<std::thread>& threads;
    ~JoinAtExit() {
      stop = true;
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } joinAtExit{stop, reporters};
  for (int id = 0; id < kReportingThreads; ++id) {
    reporters.emplace_back([&stop, api, id] {
      int64_t position = id * 1000;
      while (!stop.load()) {
        api->reportPlayerSeekStarted();
        position += 500;
        api->reportPlayerSeekCompleted(position);
        std::this_thread::sleep_for(milliseconds(5));
      }
    });
  }
  for (int session = 2; session <= kSessionStarts; ++session) {
    std::this_thread::sleep_for(milliseconds(20));
    ASSERT_EQ(start(), session);
    // Each session registers before the next starts, so none of its held records is dropped
    // for a registration that never came.
    ASSERT_TRUE(outcomes.calls.waitFor(static_cast<std::size_t>(session),
                                 vqtest::scaledBound(seconds(2))));
    api->reportUserInitiatedPlayback();
    api->reportPlayerState(PLAYING);
  }
  stop = true;
  for (std::thread& reporter : reporters) reporter.join();
  api->reportPlayerState(STOPPED);
  for (VQPathweaveInitializationStatus status : outcomes.calls.all()) EXPECT_EQ(status, REGISTERED);

  const auto posted = [&] {
    long n = 0;
    for (const vqtest::RecordedRequest& request : server.requests()) {
      n += request.path == kProducerPath;
    }
    return n;
  };
  // Two rules may drop a record of a registered session here: a sender keeps at most 256
  // records while its session registers, and the postman's full queue lets its oldest text go.
  // Every other drop would be a loss.
  const auto definedDrops = [] {
    return vqtest::dropsUnder({EPDropRule::HeldOverflow, EPDropRule::QueueFull});
  };
  const auto accounted = [&] { return posted() + static_cast<long>(definedDrops()); };
  const auto deadline = Clock::now() + vqtest::scaledBound(seconds(5));
  while (accounted() < produced.load() && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  ExperienceProbe::setRecordObserver({});
  EXPECT_EQ(accounted(), produced.load()) << "drops: " << vqtest::describeDrops();
  EXPECT_EQ(EPRecordDrops::count(EPDropRule::NotSerialised), 0)
      << "records built without a session identity";
  EXPECT_EQ(EPRecordDrops::total(), definedDrops()) << "drops: " << vqtest::describeDrops();
  EXPECT_GT(produced.load(), 100) << "too few records raced the session starts to mean anything";
  for (const vqtest::RecordedRequest& request : server.requests()) {
    if (request.path != kProducerPath) continue;
    std::string error;
    EXPECT_TRUE(vqtest::tryParseStrictJson(request.body, &error)) << error;
  }
}
