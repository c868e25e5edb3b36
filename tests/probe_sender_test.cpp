// Probe senders: holding until registration, time shift, routing to the payload forms and the
// customer frames, and the records' way through the real postman to a loopback server.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EPMsgPostman.h"
#include "EPProbeSender.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "LoopbackServer.h"
#include "MetricRecords.h"
#include "MetricsStorage.h"
#include "PostmanShutdownAtExit.h"
#include "VQLogger.h"

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;
using vqtest::RecordedRequest;

namespace {

// Drives the probe senders through waiting, started, stopped, flushed and reset states, and checks
// both what they hand on and what is posted. A test builds a record with makeRecord, gives it to a
// sender through AddNewProbe, and then looks at one of two points: HandOverLog sees the text as it
// leaves the sender, and the server sees the post the postman makes of it later. Hand-overs are
// read right after the call, while posts have to be waited for. MetricsStorage and the postman are
// shared by the whole process, so SetUp sets the registration values again and empties and
// restarts the postman before each case.
const char* const kProducerPath = "/producer";
// In milliseconds; with the offset of -250 used below, a payload's time becomes 1699999999750.
const int64_t kRecordTime = 1700000000000LL;

// The event goes into both event and eventId, so one argument steers the ad check as well as the
// customer routing. The desc works as a tag: it comes back out of the payload through descOf and
// tells the records apart.
MetricBundle makeRecord(const std::string& event, const std::string& desc,
                        int64_t timestamp = kRecordTime) {
  MetricBundle record;
  record.metrics.streamId.customerId = 42;
  record.metrics.streamId.sessionId = "session-1";
  record.metrics.streamId.dataSrc = "Player";
  record.signature.timestamp = timestamp;
  record.metrics.pbEventInfo.event = event;
  record.metrics.pbEventInfo.eventId = event;
  record.metrics.pbEventInfo.desc = desc;
  return record;
}

using vqtest::parseJson;

// Reads only the first entry of "qd". A member missing from an object reads as null in jsoncpp and
// gives an empty string, so a wrong shape shows up as a failed comparison.
std::string descOf(const std::string& body) { return parseJson(body)["qd"][0]["pe"]["dsc"].asString(); }

// Every key path of the document ("qd/0/sd/ci", ...): the shape of a payload form, which stays
// the same when only values (payload id, times) change.
void collectPaths(const Json::Value& value, const std::string& prefix, std::set<std::string>& out) {
  // For {"qd":[{"sd":{}}]} the set becomes "qd" and "qd/0/sd". Scalars end the recursion, so their
  // values never enter the set.
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      out.insert(prefix + name);
      collectPaths(value[name], prefix + name + "/", out);
    }
  } else if (value.isArray()) {
    // An index only becomes part of the prefix and is not inserted itself, so an array of plain
    // values leaves no trace of its length.
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      collectPaths(value[i], prefix + std::to_string(i) + "/", out);
    }
  }
}

// Gives the nested paths too, not just the top-level names. As a set it ignores member order, so
// two payloads compare equal when their shapes match.
std::set<std::string> memberNames(const std::string& text) {
  std::set<std::string> paths;
  collectPaths(parseJson(text), "", paths);
  return paths;
}

struct HandOver {
  std::string text;
  EPRecordKind kind;
};

// Records every text the senders hand on.
class HandOverLog {
 public:
  // The observer is set for all senders at once and captures this, so the log must stay at its
  // address while it is installed.
  HandOverLog() {
    EPProbeSender::setHandOverObserver(
        [this](const EPProbeSender&, const std::string& text, EPRecordKind kind) {
          // Senders may hand on from several threads at once, as in the concurrent test below.
          std::lock_guard<std::mutex> guard(mutex_);
          seen_.push_back({text, kind});
        });
  }
  // Without this, the next hand-over would call into a destroyed log.
  ~HandOverLog() { EPProbeSender::setHandOverObserver(nullptr); }
  // Returns a copy made under the lock, so a test can walk it while further texts arrive.
  std::vector<HandOver> seen() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<HandOver> seen_;
};

class ProbeSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The last argument is the ad permission: the permission test below passes false there and its
    // ad record is not posted. It is on here so that ad records get through by default.
    MetricsStorage::instance()->setRegistrationInfo(30, "", 0, "", 1.0, -1, -1, false, true, true);
    server.script(kProducerPath, LoopbackAnswer::with(200));
    EPMsgPostman* postman = EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity);
    // Texts an earlier case left queued are not this case's.
    postman->DiscardMsgs();
    // Every case has a server of its own with its own URL, so the postman must be pointed at it
    // anew each time.
    postman->Start(server.url(kProducerPath), "TestAgent/1", {});
  }
  // Keeps the order of server.requests(), which the tests rely on when they index the result or
  // look at its last element. The path is not checked.
  std::vector<std::string> producerBodies() const {
    std::vector<std::string> bodies;
    for (const RecordedRequest& request : server.requests()) bodies.push_back(request.body);
    return bodies;
  }
  // Declared before handOvers and therefore destroyed after it: the observer is removed while the
  // server still exists.
  LoopbackServer server;
  HandOverLog handOvers;
};

TEST_F(ProbeSenderTest, RecordsHeldBeforeRegistrationArriveInOrderShiftedAfterStart) {
  EPProbeSenderGated sender(EP_ASAP);
  for (const char* desc : {"one", "two", "three"}) {
    MetricBundle record = makeRecord("START", desc);
    sender.AddNewProbe(record, 0);
  }
  // The absence of a post cannot be waited for, so the test gives a wrong one 100 ms to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(sender.pendingCount(), 3u);

  // Set after the records were added and still expected in their times, so the shift has to happen
  // when held records are released, not when they are added.
  sender.setTimeOffset(-250);
  sender.start();
  // Fatal on failure, as is the size check below, because the loop indexes three bodies.
  ASSERT_TRUE(server.waitForRequests(3));
  const std::vector<std::string> bodies = producerBodies();
  ASSERT_EQ(bodies.size(), 3u);
  const char* expected[] = {"one", "two", "three"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(descOf(bodies[i]), expected[i]);
    EXPECT_EQ(parseJson(bodies[i])["t"].asInt64(), 1699999999750LL);
  }
  EXPECT_EQ(sender.pendingCount(), 0u);
}

TEST_F(ProbeSenderTest, StartedSenderPostsAtOnceAndStopMakesRecordsWaitAgain) {
  EPProbeSenderASAP sender(EP_ASAP);
  sender.start();
  MetricBundle first = makeRecord("START", "first");
  sender.AddNewProbe(first, 1);
  ASSERT_TRUE(server.waitForRequests(1));
  // Closes the gate again without ending the sender's use: the second record is held until the
  // next start, which releases it without a new AddNewProbe.
  sender.stop();
  MetricBundle second = makeRecord("PAUSE", "second");
  sender.AddNewProbe(second, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(server.requestCount(), 1u);
  sender.start();
  ASSERT_TRUE(server.waitForRequests(2));
  EXPECT_EQ(descOf(producerBodies()[1]), "second");
}

TEST_F(ProbeSenderTest, FlushBeforeRegistrationDropsHeldRecordsAndResetDropsToo) {
  EPProbeSenderGated sender(EP_ASAP);
  MetricBundle record = makeRecord("START", "dropped");
  sender.AddNewProbe(record, 0);
  // On a sender that has not started, flush discards; on a started one it queues what is there.
  // The two debug lines in the log test show the same split.
  sender.flush();
  EXPECT_EQ(sender.pendingCount(), 0u);
  sender.AddNewProbe(record, 0);
  sender.reset();
  // Starting would release anything that survived the flush or the reset, so an empty log
  // afterwards proves that both dropped their record.
  sender.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Checked besides the server because it shows that nothing even left the sender, whatever the
  // postman's timing.
  EXPECT_TRUE(handOvers.seen().empty());
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ProbeSenderTest, HeldRecordsAreBoundedAndTheOldestAreDropped) {
  EPProbeSenderGated sender(EP_ASAP);
  // Records are numbered from 1 and there are 44 too many, so numbers 1 to 44 are dropped and 45
  // is the oldest one left.
  const int total = static_cast<int>(EPProbeSender::kMaxPendingRecords) + 44;
  for (int n = 1; n <= total; ++n) {
    MetricBundle record = makeRecord("START", std::to_string(n));
    sender.AddNewProbe(record, n);
  }
  EXPECT_EQ(sender.pendingCount(), EPProbeSender::kMaxPendingRecords);
  sender.start();
  // The hand-over log is enough here and needs no wait, since start hands on the held records
  // before it returns.
  const std::vector<HandOver> seen = handOvers.seen();
  ASSERT_EQ(seen.size(), EPProbeSender::kMaxPendingRecords);
  EXPECT_EQ(descOf(seen.front().text), "45");
  EXPECT_EQ(descOf(seen.back().text), std::to_string(total));
}

TEST_F(ProbeSenderTest, HeldRecordsAreCompletedByTheStoreAtStartLiveOnesAreNot) {
  EPProbeSenderGated held(EP_ASAP);
  MetricBundle early = makeRecord("START", "held");
  held.AddNewProbe(early, 0);
  // Arrives after the record was built, as the registration's mode does.
  MetricsStorage::instance()->setMode("LateMode");
  held.start();
  EPProbeSenderASAP live(EP_ASAP);
  live.start();
  // Built after the mode was stored and still expected without "m": a record added to a started
  // sender is handed on without the store's completion.
  MetricBundle late = makeRecord("START", "live");
  live.AddNewProbe(late, 1);
  const std::vector<HandOver> seen = handOvers.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(parseJson(seen[0].text)["qd"][0]["sd"]["m"].asString(), "LateMode") << seen[0].text;
  EXPECT_FALSE(parseJson(seen[1].text)["qd"][0]["sd"].isMember("m")) << seen[1].text;
}

struct SenderLogCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything; they get
  // sender and record as arguments.
  void (*act)(EPProbeSender& sender, MetricBundle& record);
  const char* expectedLine;
};
// Lets gtest print the case by name instead of dumping the bytes of the struct.
void PrintTo(const SenderLogCase& c, std::ostream* out) { *out << c.name; }

class ProbeSenderLogTest : public ProbeSenderTest,
                           public ::testing::WithParamInterface<SenderLogCase> {};

TEST_P(ProbeSenderLogTest, OperationWritesItsDebugLine) {
  const SenderLogCase& c = GetParam();
  EPProbeSenderASAP sender(EP_ASAP);
  MetricBundle record = makeRecord("START", "log");
  // The level is shared by the whole process, so it is raised only around the captured call and
  // set back before the check.
  VQLogger::logLevel = VQLogger::kDebugLevel;
  ::testing::internal::CaptureStderr();
  c.act(sender, record);
  const std::string log = ::testing::internal::GetCapturedStderr();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  // A substring search, because an operation may write other lines too: "addStarted" also logs the
  // start. The trailing space in the expected text and the newline are part of the match.
  EXPECT_NE(log.find(std::string("/D/EPProbeSender]") + c.expectedLine + "\n"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ProbeSenderLogTest,
    ::testing::Values(
        SenderLogCase{"addWaiting", [](EPProbeSender& s, MetricBundle& r) { s.AddNewProbe(r, 0); },
                      "WAIT TO SEND MSG "},
        SenderLogCase{"addStarted",
                      [](EPProbeSender& s, MetricBundle& r) {
                        s.start();
                        s.AddNewProbe(r, 0);
                      },
                      "CAN SEND MSG "},
        SenderLogCase{"start", [](EPProbeSender& s, MetricBundle&) { s.start(); }, "READY TO SEND "},
        SenderLogCase{"flushStarted",
                      [](EPProbeSender& s, MetricBundle&) {
                        s.start();
                        s.flush();
                      },
                      "FLUSH - Q EXISTING METRICS "},
        SenderLogCase{"flushWaiting", [](EPProbeSender& s, MetricBundle&) { s.flush(); },
                      "DISCARD EXISTING METRICS (IF AVL) "}),
    [](const ::testing::TestParamInfo<SenderLogCase>& info) { return std::string(info.param.name); });

// A time of -1 means unset. Shifted blindly by -250 it would become -251, and by 500 it would
// become 499, which looks like a real time.
TEST(ShiftTimestamps, AddsTheOffsetToEverySetTimeAndKeepsUnsetTimesUnset) {
  MetricBundle record = makeRecord("START", "");
  record.metrics.streamId.sst = 1000;
  // One set and one unset entry in each list show that the decision is made per entry, not per
  // record.
  SegmentInfo set, unset;
  set.timestamp = 2000;
  unset.timestamp = -1;
  record.metrics.segmentInfos = {set, unset};
  PlaybackInfo sampleSet, sampleUnset;
  sampleSet.timestamp = 3000;
  sampleUnset.timestamp = -1;
  record.metrics.playbackInfos = {sampleSet, sampleUnset};
  shiftTimestamps(record, -250);
  EXPECT_EQ(record.signature.timestamp, kRecordTime - 250);
  EXPECT_EQ(record.metrics.streamId.sst, 750);
  EXPECT_EQ(record.metrics.segmentInfos[0].timestamp, 1750);
  EXPECT_EQ(record.metrics.segmentInfos[1].timestamp, -1);
  EXPECT_EQ(record.metrics.playbackInfos[0].timestamp, 2750);
  EXPECT_EQ(record.metrics.playbackInfos[1].timestamp, -1);

  // A record has only one sst, so its unset case needs a second record. The positive offset covers
  // the other direction of the shift.
  MetricBundle unsetStart = makeRecord("START", "");
  unsetStart.metrics.streamId.sst = -1;
  shiftTimestamps(unsetStart, 500);
  EXPECT_EQ(unsetStart.metrics.streamId.sst, -1);
}

TEST_F(ProbeSenderTest, PingFormOnlyForPingRecordsPostedAfterRegistration) {
  MetricBundle ping = makeRecord("", "");
  ping.metrics.streamId.dataSrc = "Player-ping";
  // Both forms are rendered from the same record to serve as references, so any difference in
  // paths comes from the form and not from the data.
  std::string pingForm, genericForm;
  JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(ping, pingForm);
  JSONifyPWMetricsRecord::getJsonifiedString(ping, genericForm);
  // If the two forms had the same shape, the comparisons below could not tell them apart.
  ASSERT_NE(memberNames(pingForm), memberNames(genericForm));

  // The same ping goes through two senders: held first and released by start, it must not take the
  // ping form; added after start, it must match that form exactly.
  EPProbeSenderASAP held(EP_ASAP);
  held.AddNewProbe(ping, 0);
  held.start();
  EPProbeSenderASAP live(EP_ASAP);
  live.start();
  live.AddNewProbe(ping, 1);

  const std::vector<HandOver> seen = handOvers.seen();
  ASSERT_EQ(seen.size(), 2u);
  // The held record is completed by the store at start, so only its form is compared.
  EXPECT_NE(memberNames(seen[0].text), memberNames(pingForm));
  EXPECT_TRUE(parseJson(seen[0].text)["qd"][0].isMember("sd"));
  EXPECT_EQ(memberNames(seen[1].text), memberNames(pingForm));
}

TEST_F(ProbeSenderTest, RecordKindDecidesTheAdPermission) {
  struct Case {
    const char* event;
    const char* desc;
    EPRecordKind kind;
  };
  // The kind follows the event alone. "AD_PLAY" is an ad, but a description beginning with "AD_"
  // does not make one, and "AD_BREAK_START" counts as video despite its prefix.
  const Case cases[] = {{"AD_PLAY", "", EPRecordKind::Ad},
                        {"START", "AD_ looks like an ad", EPRecordKind::Video},
                        {"AD_BREAK_START", "", EPRecordKind::Video},
                        {"", "", EPRecordKind::Video}};
  EPProbeSenderASAP sender(EP_ASAP);
  sender.start();
  for (const Case& c : cases) {
    MetricBundle record = makeRecord(c.event, c.desc);
    sender.AddNewProbe(record, 0);
  }
  const std::vector<HandOver> seen = handOvers.seen();
  ASSERT_EQ(seen.size(), 4u);
  // One thread adds the records to a started sender, so hand-over i belongs to case i.
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].kind, cases[i].kind) << cases[i].event;
}

TEST_F(ProbeSenderTest, PermissionOffDropsOnlyTheRecordsOfThatKind) {
  // Same values as in SetUp except for the last one, which turns the ad permission off.
  MetricsStorage::instance()->setRegistrationInfo(30, "", 0, "", 1.0, -1, -1, false, true, false);
  EPProbeSenderASAP sender(EP_ASAP);
  sender.start();
  MetricBundle ad = makeRecord("AD_PLAY", "permission ad");
  // Carries "AD_" in its description to show that the filter does not look there either.
  MetricBundle video = makeRecord("START", "permission video AD_ text");
  // Queued last: once it arrives, everything this test queued before it has been posted.
  MetricBundle sentinel = makeRecord("PAUSE", "permission sentinel");
  sender.AddNewProbe(ad, 0);
  sender.AddNewProbe(video, 1);
  sender.AddNewProbe(sentinel, 2);
  // The postman is process-wide: a text an earlier case left queued may still reach this
  // server, so only this case's own records are looked at.
  std::vector<std::string> own;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    // Every pass reads all bodies again, so the list starts empty to avoid counting a record
    // twice.
    own.clear();
    for (const std::string& body : producerBodies()) {
      const std::string desc = descOf(body);
      // rfind with position 0 can match only at the start, which makes it a prefix test.
      if (desc.rfind("permission ", 0) == 0) own.push_back(desc);
    }
    // On a time-out the loop simply ends, and the comparison below reports what did arrive.
    if (!own.empty() && own.back() == "permission sentinel") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::vector<std::string> expected = {"permission video AD_ text", "permission sentinel"};
  EXPECT_EQ(own, expected);
}

struct RouteCase {
  const char* eventId;
  // A framed text is the event id directly followed by the JSON, as in "_plrp_START{"; an unframed
  // one begins with "{".
  const char* expectedPrefix;  // nullptr: nothing handed on
};
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.eventId; }

class ProbeSenderRoutingTest : public ProbeSenderTest,
                               public ::testing::WithParamInterface<RouteCase> {};

// The marker and the rest of the id decide together: "firstquartile" is dropped after "_plrp_" but
// framed after "_qymk_", while "SEEKED" goes the other way round.
TEST_P(ProbeSenderRoutingTest, CustomerRoutingFramesOrDropsByTheEventId) {
  const RouteCase& c = GetParam();
  // Frames go to the loopback server, never to a customer's built-in endpoint.
  MetricsStorage::instance()->setPelloraParameters(server.url("/customer/"), "key", "sid", "cid");
  MetricsStorage::instance()->setCustomerRoutingEnabled(true);
  EPProbeSenderASAP sender(EP_ASAP);
  sender.start();
  MetricBundle record = makeRecord(c.eventId, "desc");
  sender.AddNewProbe(record, 0);
  // The flag is process-wide. It is cleared before the checks, so the early return below cannot
  // leave it on.
  MetricsStorage::instance()->setCustomerRoutingEnabled(false);
  const std::vector<HandOver> seen = handOvers.seen();
  if (c.expectedPrefix == nullptr) {
    // gtest evaluates the streamed message only when the check fails, and then seen has an
    // element, so front() is not called on an empty vector.
    EXPECT_TRUE(seen.empty()) << seen.front().text;
    return;
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text.rfind(c.expectedPrefix, 0), 0u) << seen[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    EventIds, ProbeSenderRoutingTest,
    ::testing::Values(RouteCase{"_plrp_firstquartile", nullptr},
                      RouteCase{"_plrp_COMPLETE", nullptr},
                      RouteCase{"_plrp_ENDED", nullptr},
                      RouteCase{"_plrp_progressmark10", nullptr},
                      RouteCase{"_plrp_secondquartile", nullptr},
                      RouteCase{"_plrp_midpoint", nullptr},
                      RouteCase{"_plrp_thirdquartile", nullptr},
                      RouteCase{"_plrp_complete", nullptr},
                      RouteCase{"_plrp_SEEKED", "_plrp_SEEKED{"},
                      RouteCase{"_plrp_ERROR", "_plrp_ERROR{"},
                      RouteCase{"_plrp_START", "_plrp_START{"},
                      RouteCase{"_qymk_firstquartile", "_qymk_firstquartile{"},
                      RouteCase{"_qymk_BUFFERING_START", nullptr},
                      RouteCase{"_qymk_ONLOAD", nullptr},
                      RouteCase{"_qymk_COMPLETE", nullptr},
                      RouteCase{"_qymk_SEEKED", nullptr},
                      RouteCase{"_qymk_SEEKING", nullptr},
                      RouteCase{"_qymk_BUFFERING_FINISHED", nullptr},
                      RouteCase{"_qymk_VideoPlaybackQualityChanged", nullptr},
                      RouteCase{"_qymk_ERROR", nullptr},
                      RouteCase{"_qymk_ENDED", "_qymk_ENDED{"},
                      RouteCase{"_qymk_progressmark10", "_qymk_progressmark10{"},
                      RouteCase{"_qymk_PAUSE", "_qymk_PAUSE{"},
                      // Markers count only at the start of a well-formed id.
                      RouteCase{"START_qymk_PAUSE", "{"},
                      RouteCase{"_qymk_PA USE", "{"},
                      RouteCase{"START", "{"},
                      RouteCase{"AD_", "{"}),
    [](const ::testing::TestParamInfo<RouteCase>& info) {
      // Test names may hold only letters, digits and underscores, so "_qymk_PA USE" at index 24
      // becomes "_qymk_PA_USE_24". The index keeps names unique even if two ids turn into the same
      // text.
      std::string name;
      for (const char* c = info.param.eventId; *c; ++c) name += std::isalnum(*c) ? *c : '_';
      return name + "_" + std::to_string(info.index);
    });

TEST_F(ProbeSenderTest, PingRecordWithoutCustomerMarkerTakesTheGenericFormWhileRouting) {
  MetricsStorage::instance()->setCustomerRoutingEnabled(true);
  MetricBundle ping = makeRecord("", "");
  ping.metrics.streamId.dataSrc = "Player-ping";
  // Serves as the reference shape. With routing off, this same ping added to a started sender
  // would take the ping form, so a match here shows that routing changes the choice.
  std::string genericForm;
  JSONifyPWMetricsRecord::getJsonifiedString(ping, genericForm);
  EPProbeSenderASAP sender(EP_ASAP);
  sender.start();
  sender.AddNewProbe(ping, 0);
  const std::vector<HandOver> seen = handOvers.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(memberNames(seen[0].text), memberNames(genericForm));
}

// Several reporting threads, a slow server and session restarts: every record arrives once and
// each thread's records keep their order.
TEST_F(ProbeSenderTest, ConcurrentReportsAcrossSessionRestartsKeepOrderAndLoseNothing) {
  LoopbackAnswer slow = LoopbackAnswer::with(200);
  // The short delay lets posts pile up in the postman, so that restarts meet a queue that is not
  // empty.
  slow.delay = std::chrono::milliseconds(2);
  server.script(kProducerPath, slow);
  EPProbeSenderGated gated(EP_ASAP);
  EPProbeSenderASAP stats(EP_ASAP);
  const int kThreads = 4;
  const int kPerThread = 40;
  std::atomic<bool> reporting{true};

  // The only thread that starts, flushes and stops the senders while the reporters run, so the
  // gate changes in a fixed order but at arbitrary moments for the reporters.
  std::thread restarter([&] {
    while (reporting.load()) {
      for (EPProbeSender* sender : {static_cast<EPProbeSender*>(&gated),
                                    static_cast<EPProbeSender*>(&stats)}) {
        sender->setTimeOffset(0);
        sender->start();
      }
      // Starting the postman again with the same URL while texts are queued must not lose them.
      EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)
          ->Start(server.url(kProducerPath), "TestAgent/1", {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Flush has to come before stop. A started sender queues its records on flush, whereas a
      // stopped one would discard them and the total would fall short.
      gated.flush();
      gated.stop();
      stats.flush();
      stats.stop();
    }
  });
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) {
    // Captures t by value because the loop changes it while the threads run.
    reporters.emplace_back([&, t] {
      for (int n = 0; n < kPerThread; ++n) {
        MetricBundle record = makeRecord("START", std::to_string(t) + ":" + std::to_string(n));
        // Even numbers go to gated and odd ones to stats, so each thread feeds both senders and
        // both feed the one postman.
        EPProbeSender& sender = n % 2 ? static_cast<EPProbeSender&>(stats) : gated;
        sender.AddNewProbe(record, n);
      }
    });
  }
  for (std::thread& reporter : reporters) reporter.join();
  reporting = false;
  // Joined before the final starts, since the restarter could otherwise stop the senders again. It
  // leaves both stopped, and records added after its last flush are held until those starts
  // release them.
  restarter.join();
  gated.start();
  stats.start();

  // 4 threads with 40 records each make 160 posts.
  const std::size_t total = kThreads * kPerThread;
  ASSERT_TRUE(server.waitForRequests(total, std::chrono::seconds(60)));
  std::map<int, std::vector<int>> perThread;
  for (const std::string& body : producerBodies()) {
    const std::string desc = descOf(body);
    const std::size_t colon = desc.find(':');
    // "2:17" is record 17 of thread 2. Bodies are taken in arrival order, so each list shows the
    // order in which that thread's records came in.
    perThread[std::stoi(desc.substr(0, colon))].push_back(std::stoi(desc.substr(colon + 1)));
  }
  for (int t = 0; t < kThreads; ++t) {
    std::vector<int> even, odd;
    // Order is kept only within one sender, and even and odd numbers took different ones. They may
    // interleave freely, so each half is checked for order by itself.
    for (int n : perThread[t]) (n % 2 ? odd : even).push_back(n);
    // A lost or an extra record moves this sum away from 40.
    ASSERT_EQ(even.size() + odd.size(), static_cast<std::size_t>(kPerThread)) << t;
    EXPECT_TRUE(std::is_sorted(even.begin(), even.end())) << t;
    EXPECT_TRUE(std::is_sorted(odd.begin(), odd.end())) << t;
  }
}

}  // namespace
