// Fault matrix: whole sessions against a loopback back end that misbehaves in one way per row.
//
// Registration rows start a session and check the observer's outcome, the number of GET
// attempts, and that neither the application's thread nor the registrar's is held past the
// (shortened) transport time-outs. Producer rows register normally and then fault the producer:
// every record the probe produced must reach the collector (at least one attempt) with the
// attempt count the postman promises (one for any HTTP status, two when no status came back),
// within bounded time, and the reporting thread must never wait for the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ExperienceProbe.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "RawHttpPeer.h"
#include "RecordedCalls.h"
#include "TransportSettings.h"
#include "VQClock.h"
#include "VQPathweave.h"
#include "VQiOSHttpCurl.h"

using namespace VQPathweaveSDK;
using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;
using vqtest::RawHttpPeer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

const std::string kRegisterPath = "/vq-apis/register/";
const std::string kCustomer = "42";
const std::string kProducerPath = "/producer";
constexpr int kRegistrationAttempts = 4;
constexpr int kPostAttemptsWithoutStatus = 2;

// Short enough that a row of stalled attempts ends soon, long enough (stretched for sanitizer
// builds) that a healthy loopback exchange on a loaded machine never meets it. Only rows with a
// peer that holds its answer for ever use it; every other row keeps the transport's one-minute
// time-outs.
constexpr long kShortTimeoutMs = vqtest::scaledBound(milliseconds(100)).count();
constexpr std::int64_t kShortBodyCap = 64 * 1024;
// Generous margin for thread start-up and sanitizer slow-down on top of every time-out.
constexpr auto kSlack = vqtest::scaledBound(milliseconds(1500));
// An application report must come back without waiting for the network: a wait on a held
// peer would last the transport's minute, far beyond this bound.
constexpr auto kReportBound = vqtest::scaledBound(milliseconds(250));

milliseconds timeoutsFor(int stalledAttempts) {
  return milliseconds(stalledAttempts * kShortTimeoutMs) + kSlack;
}

VQPathweave* api() { return VQPathweave::getInstance(); }

class Outcomes : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int cmdIdx, VQPathweaveInitializationStatus status,
                                      const char*, bool) override {
    calls.add({cmdIdx, status});
  }
  bool waitFor(std::size_t n, milliseconds timeout) { return calls.waitFor(n, timeout); }
  VQPathweaveInitializationStatus status(std::size_t i) { return calls.all().at(i).second; }

 private:
  vqtest::RecordedCalls<std::pair<int, VQPathweaveInitializationStatus>> calls;
};

// Counts every record the probe hands to a sender.
std::atomic<int> gRecords{0};

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    vqtransport::setBodyCapBytes(kShortBodyCap);
    VQClock::useWallClock();
    VQPathweave::disableManifestsFetch(true);
    ASSERT_TRUE(VQPathweave::registerVQPathweave("P", kCustomer, "K", "sub", "example.com", "t",
                                                 "g", 0));
    VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
    gRecords = 0;
    ExperienceProbe::setRecordObserver(
        [](ExperienceProbe::SenderRole, const MetricBundle&) { gRecords.fetch_add(1); });
  }
  void TearDown() override { ExperienceProbe::setRecordObserver({}); }

  // For rows whose peer never answers: each attempt ends at this short stall time-out.
  static void useShortTimeouts() {
    vqtransport::setConnectTimeoutMs(kShortTimeoutMs);
    vqtransport::setStallTimeoutMs(kShortTimeoutMs);
  }

  // Starts a session against registerBase; checks that the call itself did not wait.
  int startSession(const std::string& registerBase,
                   const std::string& manifest = "http://127.0.0.1:1/master.m3u8") {
    VQContentMetadata metadata;
    metadata.setAssetInfo("a1", "Asset", "v1");
    const auto begin = Clock::now();
    const int index = api()->initializeSession(KDX_MODE_DISABLED, registerBase.c_str(),
                                               manifest, "", metadata, &outcomes);
    EXPECT_LT(Clock::now() - begin, kReportBound) << "session start waited for the network";
    return index;
  }

  // A short stretch of playback; every call is timed against the report bound.
  void play() {
    const std::vector<std::function<void()>> reports = {
        [] { api()->reportUserInitiatedPlayback(); },
        [] { api()->reportPlayerState(PLAYING); },
        [] { api()->reportPlaybackPosition(1000); },
        [] { api()->reportDownloadRate(2500000); },
        [] { api()->reportPlayerSeekStarted(); },
        [] { api()->reportPlayerSeekCompleted(5000); },
        [] { api()->reportPlayerState(PAUSED); },
    };
    for (const auto& report : reports) {
      const auto begin = Clock::now();
      report();
      EXPECT_LT(Clock::now() - begin, kReportBound) << "a report waited for the network";
    }
  }

  static std::string answerWith(const std::string& producerURL,
                                const std::vector<std::string>& secondaries = {}) {
    std::string list;
    for (const std::string& url : secondaries) list += (list.empty() ? "\"" : ",\"") + url + "\"";
    return vqtest::registrationAnswerText(producerURL, 30, R"("secProdList":[)" + list + "]");
  }

  // For rows whose peer trickles its answer: the stall time-out (a minute) never runs out,
  // only the total limit of each download attempt does.
  static void useShortDownloadLimit() { vqtransport::setDownloadTotalTimeoutMs(kShortTimeoutMs); }

  Outcomes outcomes;
};

std::vector<std::string> bodiesAt(const LoopbackServer& server, const std::string& path) {
  std::vector<std::string> bodies;
  for (const vqtest::RecordedRequest& request : server.requests()) {
    if (request.path == path) bodies.push_back(request.body);
  }
  return bodies;
}

// Waits until `count()` reaches `wanted()` and stays there for a quiet spell.
bool settles(const std::function<std::size_t()>& count, const std::function<std::size_t()>& wanted,
             milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  const auto quiet = milliseconds(2 * kShortTimeoutMs);
  while (Clock::now() < deadline) {
    if (count() == wanted()) {
      std::this_thread::sleep_for(quiet);
      if (count() == wanted()) return true;
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// Each distinct body with the number of times it arrived.
std::map<std::string, std::size_t> tally(const std::vector<std::string>& bodies) {
  std::map<std::string, std::size_t> counts;
  for (const std::string& body : bodies) ++counts[body];
  return counts;
}

}  // namespace

// ---- registration rows

enum class RegistrationFault { Ok, Refused, Status500, Status201, Stalled, ClosedMidBody,
                               Oversized, ChunkedNoLength, ChunkedOversized, Trickling };

struct RegistrationRow {
  const char* name;
  RegistrationFault fault;
  VQPathweaveInitializationStatus expected;
  int expectedAttempts;  // -1: nothing can count them (no listener)
  int stalledAttempts;   // attempts that each last a full time-out
};

void PrintTo(const RegistrationRow& row, std::ostream* out) { *out << row.name; }

class RegistrationFaults : public FaultMatrix,
                           public ::testing::WithParamInterface<RegistrationRow> {};

TEST_P(RegistrationFaults, OutcomeAttemptsAndBoundedWait) {
  const RegistrationRow& row = GetParam();
  LoopbackServer server;
  std::unique_ptr<RawHttpPeer> raw;
  std::string base = server.url(kRegisterPath);
  const std::string path = kRegisterPath + kCustomer;
  const std::string good = answerWith(server.url(kProducerPath));
  LoopbackAnswer answer = LoopbackAnswer::with(200, good);
  answer.contentType = "application/json";
  switch (row.fault) {
    case RegistrationFault::Ok: break;
    case RegistrationFault::Refused: {
      LoopbackServer gone;
      base = gone.url(kRegisterPath);
      break;
    }
    case RegistrationFault::Status500: answer.status = 500; break;
    case RegistrationFault::Status201: answer.status = 201; break;
    case RegistrationFault::Stalled:
      answer.hold = true;
      useShortTimeouts();
      break;
    case RegistrationFault::ClosedMidBody:
      raw = std::make_unique<RawHttpPeer>(RawHttpPeer::Behaviour::CloseMidBody);
      base = raw->url(kRegisterPath);
      break;
    case RegistrationFault::Oversized:
      answer.body = good.substr(0, good.size() - 1) + R"(,"pad":")" +
                    std::string(4 * kShortBodyCap, 'x') + "\"}";
      break;
    case RegistrationFault::ChunkedNoLength: answer.chunked = true; answer.chunkSize = 16; break;
    case RegistrationFault::Trickling:
      answer.trickleEvery = std::chrono::seconds(1);  // the whole answer would take minutes
      useShortDownloadLimit();
      break;
    case RegistrationFault::ChunkedOversized:
      answer.chunked = true;
      answer.body = good.substr(0, good.size() - 1) + R"(,"pad":")" +
                    std::string(4 * kShortBodyCap, 'x') + "\"}";
      break;
  }
  server.script(path, answer);

  const auto begin = Clock::now();
  const int index = startSession(base);
  ASSERT_GT(index, 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(row.stalledAttempts)))
      << "the registrar was held past the time-outs";
  EXPECT_LT(Clock::now() - begin, timeoutsFor(row.stalledAttempts));
  EXPECT_EQ(outcomes.status(0), row.expected);

  if (row.expectedAttempts >= 0) {
    const std::size_t attempts = raw ? raw->requestCount() : server.requestCount();
    EXPECT_EQ(attempts, static_cast<std::size_t>(row.expectedAttempts));
  }
  if (row.expected == REGISTERED) {
    // The session is live: its records reach the producer.
    play();
    EXPECT_TRUE(server.waitForRequests(2, timeoutsFor(0)));
    EXPECT_FALSE(bodiesAt(server, kProducerPath).empty());
  } else {
    // Nothing of a session that never registered is ever posted.
    play();
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_TRUE(bodiesAt(server, kProducerPath).empty());
  }
  server.releaseHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RegistrationFaults,
    ::testing::Values(
        RegistrationRow{"Ok", RegistrationFault::Ok, REGISTERED, 1, 0},
        RegistrationRow{"Refused", RegistrationFault::Refused, REGISTRATION_FAILED, -1, 0},
        RegistrationRow{"ServerError", RegistrationFault::Status500, REGISTRATION_FAILED,
                        kRegistrationAttempts, 0},
        RegistrationRow{"CreatedIsFinal", RegistrationFault::Status201, REGISTRATION_FAILED, 1, 0},
        RegistrationRow{"StalledPastTimeout", RegistrationFault::Stalled, REGISTRATION_FAILED,
                        kRegistrationAttempts, kRegistrationAttempts},
        RegistrationRow{"ClosedMidBody", RegistrationFault::ClosedMidBody, REGISTRATION_FAILED,
                        kRegistrationAttempts, 0},
        RegistrationRow{"OversizedBody", RegistrationFault::Oversized, REGISTRATION_FAILED,
                        kRegistrationAttempts, 0},
        RegistrationRow{"ChunkedWithoutLength", RegistrationFault::ChunkedNoLength, REGISTERED, 1,
                        0},
        RegistrationRow{"ChunkedOversized", RegistrationFault::ChunkedOversized,
                        REGISTRATION_FAILED, kRegistrationAttempts, 0},
        RegistrationRow{"TricklingPastTheLimit", RegistrationFault::Trickling,
                        REGISTRATION_FAILED, kRegistrationAttempts, kRegistrationAttempts}),
    [](const ::testing::TestParamInfo<RegistrationRow>& info) { return info.param.name; });

// ---- producer rows

enum class ProducerFault { Status500, NoAnswer, Stalled, ClosedMidRequest };

struct ProducerRow {
  const char* name;
  ProducerFault fault;
  int attemptsPerRecord;
  bool stalls;
};

void PrintTo(const ProducerRow& row, std::ostream* out) { *out << row.name; }

class ProducerFaults : public FaultMatrix, public ::testing::WithParamInterface<ProducerRow> {};

TEST_P(ProducerFaults, EveryRecordArrivesWithThePromisedAttempts) {
  const ProducerRow& row = GetParam();
  LoopbackServer server;
  std::unique_ptr<RawHttpPeer> raw;
  std::string producer = server.url(kProducerPath);
  LoopbackAnswer answer = LoopbackAnswer::with(500);
  switch (row.fault) {
    case ProducerFault::Status500: break;
    case ProducerFault::NoAnswer: answer.closeWithoutAnswer = true; break;
    case ProducerFault::Stalled:
      answer.hold = true;
      useShortTimeouts();
      break;
    case ProducerFault::ClosedMidRequest:
      raw = std::make_unique<RawHttpPeer>(RawHttpPeer::Behaviour::CloseMidRequest);
      producer = raw->url(kProducerPath);
      break;
  }
  server.script(kProducerPath, answer);
  server.script(kRegisterPath + kCustomer, LoopbackAnswer::with(200, answerWith(producer)));

  ASSERT_GT(startSession(server.url(kRegisterPath)), 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(0)));
  ASSERT_EQ(outcomes.status(0), REGISTERED);
  play();

  const auto attempts = [&]() -> std::size_t {
    return raw ? raw->requestCount() : bodiesAt(server, kProducerPath).size();
  };
  const auto wanted = [&]() -> std::size_t {
    return static_cast<std::size_t>(gRecords.load() * row.attemptsPerRecord);
  };
  const int stalledAttempts = row.stalls ? 2 * kPostAttemptsWithoutStatus * 16 : 0;
  ASSERT_TRUE(settles(attempts, wanted, timeoutsFor(stalledAttempts)))
      << attempts() << " attempts for " << gRecords.load() << " records";
  EXPECT_GT(gRecords.load(), 0);
  if (!raw) {
    // Every record arrived, each exactly as often as promised.
    const auto counts = tally(bodiesAt(server, kProducerPath));
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(gRecords.load()));
    for (const auto& entry : counts) {
      EXPECT_EQ(entry.second, static_cast<std::size_t>(row.attemptsPerRecord)) << entry.first;
    }
  }
  server.releaseHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProducerFaults,
    ::testing::Values(
        ProducerRow{"ServerErrorSentOnce", ProducerFault::Status500, 1, false},
        ProducerRow{"NoAnswerSentTwice", ProducerFault::NoAnswer, kPostAttemptsWithoutStatus, false},
        ProducerRow{"StalledSentTwice", ProducerFault::Stalled, kPostAttemptsWithoutStatus, true},
        ProducerRow{"ClosedMidRequestSentTwice", ProducerFault::ClosedMidRequest,
                    kPostAttemptsWithoutStatus, false}),
    [](const ::testing::TestParamInfo<ProducerRow>& info) { return info.param.name; });

// ---- secondary producers

TEST_F(FaultMatrix, DeadAndStalledSecondariesNeverCostThePrimaryARecord) {
  useShortTimeouts();
  LoopbackServer server;
  std::string deadSecondary;
  {
    LoopbackServer gone;
    deadSecondary = gone.url("/dead");
  }
  LoopbackAnswer stall;
  stall.hold = true;
  server.script(kProducerPath, LoopbackAnswer::with(200));
  server.script("/stalled", stall);
  server.script("/mirror", LoopbackAnswer::with(200));
  server.script(kRegisterPath + kCustomer,
                LoopbackAnswer::with(200, answerWith(server.url(kProducerPath),
                                                     {deadSecondary, server.url("/stalled"),
                                                      server.url("/mirror")})));
  ASSERT_GT(startSession(server.url(kRegisterPath)), 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(0)));
  ASSERT_EQ(outcomes.status(0), REGISTERED);
  play();

  const auto primary = [&]() -> std::size_t { return bodiesAt(server, kProducerPath).size(); };
  const auto mirrored = [&]() -> std::size_t { return bodiesAt(server, "/mirror").size(); };
  const auto records = [&]() -> std::size_t { return static_cast<std::size_t>(gRecords.load()); };
  // Each record costs one stalled secondary post.
  ASSERT_TRUE(settles(mirrored, records, timeoutsFor(2 * 16)));
  EXPECT_EQ(primary(), records());
  EXPECT_EQ(bodiesAt(server, "/stalled").size(), records());  // one attempt each, no retry
  EXPECT_EQ(bodiesAt(server, kProducerPath), bodiesAt(server, "/mirror"));
  server.releaseHeld();
}

TEST_F(FaultMatrix, SilentSecondaryCostsThePrimaryNothing) {
  // The transport keeps its one-minute time-outs: a record that waited behind the silent
  // secondary would arrive that much later.
  LoopbackServer server;
  LoopbackAnswer silent;
  silent.hold = true;
  server.script(kProducerPath, LoopbackAnswer::with(200));
  server.script("/silent", silent);
  server.script(kRegisterPath + kCustomer,
                LoopbackAnswer::with(200, answerWith(server.url(kProducerPath),
                                                     {server.url("/silent")})));
  ASSERT_GT(startSession(server.url(kRegisterPath)), 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(0)));
  ASSERT_EQ(outcomes.status(0), REGISTERED);
  play();

  const auto primary = [&]() -> std::size_t { return bodiesAt(server, kProducerPath).size(); };
  const auto records = [&]() -> std::size_t { return static_cast<std::size_t>(gRecords.load()); };
  ASSERT_TRUE(settles(primary, records, timeoutsFor(0)))
      << primary() << " of " << records() << " records reached the primary producer";
  EXPECT_EQ(tally(bodiesAt(server, kProducerPath)).size(), records());
  EXPECT_GE(server.heldCount(), 1u) << "the secondary still holds its first copy";
  server.releaseHeld();
}

TEST_F(FaultMatrix, AnswerWithTenThousandSecondariesCopiesToTheFirstSixteenOnly) {
  vqtransport::setBodyCapBytes(vqtransport::kDefaultBodyCapBytes);  // the answer is 300 KB
  LoopbackServer server;
  server.scriptDefault(LoopbackAnswer::with(200));
  std::vector<std::string> secondaries;
  for (int i = 0; i < 10000; ++i) secondaries.push_back(server.url("/s" + std::to_string(i)));
  server.script(kRegisterPath + kCustomer,
                LoopbackAnswer::with(200, answerWith(server.url(kProducerPath), secondaries)));
  ASSERT_GT(startSession(server.url(kRegisterPath)), 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(0)));
  ASSERT_EQ(outcomes.status(0), REGISTERED);
  play();

  constexpr std::size_t kKept = 16;
  const auto copies = [&]() -> std::size_t {
    std::size_t n = 0;
    for (const vqtest::RecordedRequest& request : server.requests()) {
      if (request.path.compare(0, 2, "/s") == 0) ++n;
    }
    return n;
  };
  const auto records = [&]() -> std::size_t { return static_cast<std::size_t>(gRecords.load()); };
  ASSERT_TRUE(settles(copies, [&] { return kKept * records(); }, timeoutsFor(0)))
      << copies() << " copies of " << records() << " records";
  EXPECT_EQ(tally(bodiesAt(server, kProducerPath)).size(), records());
  const std::vector<std::string> primaryBodies = bodiesAt(server, kProducerPath);
  for (std::size_t i = 0; i < kKept; ++i) {
    EXPECT_EQ(bodiesAt(server, "/s" + std::to_string(i)), primaryBodies) << "secondary " << i;
  }
}

TEST_F(FaultMatrix, TricklingMasterPlaylistStillCompletesTheSession) {
  useShortDownloadLimit();
  VQPathweave::disableManifestsFetch(false);
  LoopbackServer server;
  LoopbackAnswer trickle = vqtest::playlistAnswer(
      "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\nlow/index.m3u8\n");
  trickle.trickleEvery = std::chrono::seconds(1);  // the whole playlist would take a minute
  server.script("/s/master.m3u8", trickle);
  server.script(kProducerPath, LoopbackAnswer::with(200));
  server.script(kRegisterPath + kCustomer,
                LoopbackAnswer::with(200, answerWith(server.url(kProducerPath))));

  const auto begin = Clock::now();
  ASSERT_GT(startSession(server.url(kRegisterPath), server.url("/s/master.m3u8")), 0);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(kRegistrationAttempts)))
      << "the registrar was held past the playlist's download limits";
  EXPECT_LT(Clock::now() - begin, timeoutsFor(kRegistrationAttempts));
  EXPECT_EQ(outcomes.status(0), REGISTERED);
  EXPECT_EQ(bodiesAt(server, "/s/master.m3u8").size(), static_cast<std::size_t>(kRegistrationAttempts));
  EXPECT_TRUE(bodiesAt(server, "/s/low/index.m3u8").empty());
  play();
  EXPECT_TRUE(vqtest::waitUntil([&] { return !bodiesAt(server, kProducerPath).empty(); },
                                timeoutsFor(0)));
}

// Holds the registrar thread just before the old session's registration GET goes out, until
// the test has started the newer session.
struct GetAboutToBegin {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool released = false;

  static GetAboutToBegin& gate() {
    static GetAboutToBegin instance;
    return instance;
  }
  static void hook(const std::string& url) {
    if (url.find("/old/") == std::string::npos) return;
    GetAboutToBegin& g = gate();
    std::unique_lock<std::mutex> lock(g.mutex);
    g.reached = true;
    g.changed.notify_all();
    g.changed.wait_for(lock, kSlack, [&g] { return g.released; });
  }
  bool waitReached() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kSlack, [this] { return reached; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST_F(FaultMatrix, StartSupersedingAGetAboutToBeginDoesNotDelayTheNewRegistration) {
  // Time-outs far beyond every bound below: a GET of the old session that missed the start's
  // cancel would hold the registrar for that long.
  constexpr long kNeverMs = 30L * 60 * 1000;
  vqtransport::setStallTimeoutMs(kNeverMs);
  vqtransport::setDownloadTotalTimeoutMs(kNeverMs);
  LoopbackServer server;
  LoopbackAnswer held;
  held.hold = true;
  server.script("/old/" + kCustomer, held);
  server.script("/new/" + kCustomer,
                LoopbackAnswer::with(200, answerWith(server.url(kProducerPath))));
  server.script(kProducerPath, LoopbackAnswer::with(200));
  VQiOSHttpCurl::setBeforeGetHook(&GetAboutToBegin::hook);

  const int old = startSession(server.url("/old/"));
  ASSERT_TRUE(GetAboutToBegin::gate().waitReached());
  const int newer = startSession(server.url("/new/"));
  const auto begin = Clock::now();
  GetAboutToBegin::gate().release();  // the old GET begins now, after the new start's cancel

  ASSERT_TRUE(outcomes.waitFor(2, timeoutsFor(0))) << "the new registration was held up";
  EXPECT_LT(Clock::now() - begin, timeoutsFor(0));
  EXPECT_EQ(outcomes.status(0), OLDER_SESSION);
  EXPECT_EQ(outcomes.status(1), REGISTERED);
  EXPECT_LT(old, newer);
  EXPECT_TRUE(bodiesAt(server, "/old/" + kCustomer).empty()) << "the cancelled GET went out";
  EXPECT_EQ(bodiesAt(server, "/new/" + kCustomer).size(), 1u);
  VQiOSHttpCurl::setBeforeGetHook(nullptr);
  server.releaseHeld();
}

// ---- a back end that flips between faults during a session

TEST_F(FaultMatrix, FlippingBackEndLosesOnlyRecordsOfUnregisteredSessions) {
  useShortTimeouts();
  LoopbackServer server;
  LoopbackAnswer noAnswer;
  noAnswer.closeWithoutAnswer = true;
  LoopbackAnswer stall;
  stall.hold = true;
  LoopbackAnswer oversized = LoopbackAnswer::with(200, std::string(4 * kShortBodyCap, 'x'));
  const std::string good = answerWith(server.url(kProducerPath));
  // Session 1 registers after one server error, session 2 meets a stall, a refusal of
  // framing and two errors and fails, session 3 registers at once.
  server.scriptSequence(kRegisterPath + kCustomer,
                        {LoopbackAnswer::with(503), LoopbackAnswer::with(200, good), stall,
                         oversized, noAnswer, LoopbackAnswer::with(500),
                         LoopbackAnswer::with(200, good)});
  // The producer flips through every answer kind, then settles on 200.
  const std::vector<LoopbackAnswer> producerAnswers = {
      LoopbackAnswer::with(200), LoopbackAnswer::with(500), noAnswer, noAnswer,
      LoopbackAnswer::with(200), stall, LoopbackAnswer::with(404), noAnswer,
      LoopbackAnswer::with(200)};
  server.scriptSequence(kProducerPath, producerAnswers);

  std::atomic<int> phase{1};
  std::atomic<int> perPhase[4] = {{0}, {0}, {0}, {0}};
  ExperienceProbe::setRecordObserver([&](ExperienceProbe::SenderRole, const MetricBundle&) {
    perPhase[phase.load()].fetch_add(1);
  });

  ASSERT_EQ(startSession(server.url(kRegisterPath)), 1);
  ASSERT_TRUE(outcomes.waitFor(1, timeoutsFor(0)));
  EXPECT_EQ(outcomes.status(0), REGISTERED);
  play();

  // A session start ends the previous view on the previous session's terms: what it produces
  // belongs to that session, so the phase moves on only once the start has returned.
  startSession(server.url(kRegisterPath));
  phase = 2;
  ASSERT_TRUE(outcomes.waitFor(2, timeoutsFor(2)));
  EXPECT_EQ(outcomes.status(1), REGISTRATION_FAILED);
  play();

  startSession(server.url(kRegisterPath));
  phase = 3;
  ASSERT_TRUE(outcomes.waitFor(3, timeoutsFor(0)));
  EXPECT_EQ(outcomes.status(2), REGISTERED);
  play();
  EXPECT_EQ(bodiesAt(server, kRegisterPath + kCustomer).size(), 2u + 4u + 1u);

  // Model of the producer's answers: a text is tried again only when no status came back.
  const auto expectedAttempts = [&](std::size_t texts) {
    std::size_t request = 0;
    for (std::size_t text = 0; text < texts; ++text) {
      for (int attempt = 0; attempt < kPostAttemptsWithoutStatus; ++attempt) {
        const LoopbackAnswer& a = producerAnswers[std::min(request, producerAnswers.size() - 1)];
        ++request;
        if (!a.closeWithoutAnswer && !a.hold) break;
      }
    }
    return request;
  };
  const std::size_t texts = static_cast<std::size_t>(perPhase[1].load() + perPhase[3].load());
  const auto attempts = [&]() -> std::size_t { return bodiesAt(server, kProducerPath).size(); };
  // libcurl resends a request once, by itself, when a kept-alive connection it reused closes
  // without a byte of answer (its stale-connection rule), so each unanswered close in the
  // script may cost one request more than the postman's own attempts.
  const std::size_t unansweredCloses = static_cast<std::size_t>(
      std::count_if(producerAnswers.begin(), producerAnswers.end(),
                    [](const LoopbackAnswer& a) { return a.closeWithoutAnswer; }));
  const auto deadline = Clock::now() + timeoutsFor(8);
  while (attempts() < expectedAttempts(texts) && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(3 * kShortTimeoutMs));
  EXPECT_GE(attempts(), expectedAttempts(texts))
      << "phases " << perPhase[1] << "/" << perPhase[2] << "/" << perPhase[3];
  EXPECT_LE(attempts(), expectedAttempts(texts) + unansweredCloses);
  // Every record of a registered session reached the collector at least once; the records of
  // the session that never registered were dropped at the next start.
  EXPECT_EQ(tally(bodiesAt(server, kProducerPath)).size(),
            static_cast<std::size_t>(perPhase[1].load() + perPhase[3].load()));
  server.releaseHeld();
}
