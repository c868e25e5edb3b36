// The message postman end to end: texts posted through the real sending thread and transport
// to a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EPMsgPostman.h"
#include "EPRecordDrops.h"
#include "LoopbackServer.h"
#include "MetricsStorage.h"
#include "PostmanShutdownAtExit.h"
#include "RecordDropCounts.h"
#include "TestTiming.h"
#include "VQLogger.h"

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;
using vqtest::RecordedRequest;

namespace {

const char* const kProducerPath = "/producer";

// Other code here reaches the postman through this call, so one capacity is asked for throughout.
// The test that expects the newest 256 texts writes that number out by hand and must change along
// with the constant.
EPMsgPostman* postman() { return EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity); }

// The last two arguments carry the video and ad permissions. The others are fixed values that no
// test here varies.
void setPermissions(bool video, bool ad) {
  MetricsStorage::instance()->setRegistrationInfo(30, "", 0, "", 1.0, -1, -1, false, video, ad);
}

// payload(7) gives {"n":7}. The number tells texts apart, so a test can check order, loss and
// repetition by comparing bodies, and the leading brace keeps the text from being read as a
// customer frame.
std::string payload(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

void post(const std::string& text, EPRecordKind kind = EPRecordKind::Video) {
  // A named, non-const string takes the copying route of PostMessage. The handing-over route needs
  // std::move, which one test below uses directly.
  std::string copy = text;
  postman()->PostMessage(copy, kind);
}

// Picks the bodies whose path matches exactly and keeps the order of the server's record. A path
// that was never requested gives an empty list, which the comparisons rely on when nothing should
// have arrived.
std::vector<std::string> bodiesAt(const LoopbackServer& server, const std::string& path) {
  std::vector<std::string> bodies;
  for (const RecordedRequest& request : server.requests()) {
    if (request.path == path) bodies.push_back(request.body);
  }
  return bodies;
}

// Shuts the postman down with the log at `level`; returns what it wrote, *took how long it took.
std::string shutDownLogging(int level, std::chrono::steady_clock::duration* took) {
  // The level is set before the call because the lines of interest are written during Shutdown
  // itself.
  VQLogger::logLevel = level;
  ::testing::internal::CaptureStderr();
  // The clock starts after the capture is set up, so the measured time covers Shutdown alone.
  const auto begin = std::chrono::steady_clock::now();
  postman()->Shutdown();
  *took = std::chrono::steady_clock::now() - begin;
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Goes back to the error level, not to whatever was set before. The tests treat that level as
  // their resting state.
  VQLogger::logLevel = VQLogger::kErrorLevel;
  return log;
}

// Each header the postman sets reaches the server once, with exactly this value.
void expectJsonHeaders(const RecordedRequest& request) {
  const std::pair<const char*, const char*> expected[] = {
      {"charsets", "utf-8"}, {"Accept", "application/json"}, {"Content-Type", "application/json"}};
  for (const auto& header : expected) {
    // The count is checked as well as the value, because a header sent twice with the right value
    // would pass the value check alone.
    EXPECT_EQ(request.headerCount(header.first), 1u) << header.first;
    EXPECT_EQ(request.header(header.first), header.second) << header.first;
  }
  // The user agent given to Start is kept but never sent with a post.
  EXPECT_EQ(request.headerCount("User-Agent"), 0u);
}

class PostmanTest : public ::testing::Test {
 protected:
  // Start is deliberately left to each test: some must post before it, and others need their own
  // answers scripted or another address used. A test that scripts kProducerPath again replaces the
  // 200 set here.
  void SetUp() override {
    setPermissions(true, true);
    server.script(kProducerPath, LoopbackAnswer::with(200));
  }
  void startTo(const std::vector<std::string>& secondaries = {}) {
    postman()->Start(server.url(kProducerPath), "TestAgent/1", secondaries);
  }
  // Starts with a "/mirror" secondary, posts the customer frame and then payload(2), and waits
  // for the three requests they give. *log receives what was logged at debug level meanwhile;
  // false when the requests did not all arrive.
  bool sendFrameAndPayloadToMirror(const std::string& frame, std::string* log) {
    // The answer is scripted before Start, so the mirror is ready before any copy can be sent to
    // it.
    server.script("/mirror", LoopbackAnswer::with(200));
    VQLogger::logLevel = VQLogger::kDebugLevel;
    ::testing::internal::CaptureStderr();
    startTo({server.url("/mirror")});
    post(frame);
    // The frame gives one request, to its customer endpoint. This payload gives two, one to the
    // primary producer and one to the mirror, which makes the three waited for below.
    post(payload(2));
    const bool arrived = server.waitForRequests(3);
    // A request reaches the server before the sender has read the answer and logged it. The pause
    // lets those last lines fall inside the capture.
    if (arrived) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    *log = ::testing::internal::GetCapturedStderr();
    // Capture and log level are both restored even when the wait failed, because googletest allows
    // one stderr capture at a time and a later test must be able to start its own.
    VQLogger::logLevel = VQLogger::kErrorLevel;
    return arrived;
  }
  // googletest builds a new fixture for each test, so recorded requests and scripted answers do
  // not carry over from one test to the next.
  LoopbackServer server;
};

TEST_F(PostmanTest, AnalyticsPayloadCarriesExactlyTheJsonHeaders) {
  startTo();
  post(payload(1));
  // This must be an ASSERT: with no request recorded, at(0) below would throw instead of giving a
  // readable failure.
  ASSERT_TRUE(server.waitForRequests(1));
  const RecordedRequest request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kProducerPath);
  EXPECT_EQ(request.body, payload(1));
  expectJsonHeaders(request);
  EXPECT_EQ(request.headerCount("Authorization"), 0u);
}

// The senders hand their texts over; other callers keep theirs. Either way the whole text
// arrives, byte for byte.
TEST_F(PostmanTest, TextArrivesWholeWhetherHandedOverOrCopiedAndACopyLeavesTheCallersText) {
  startTo();
  // Longer than any text a string keeps inline, so handing it over moves its storage.
  const std::string copied = "{\"c\":\"" + std::string(5000, 'c') + "\"}";
  const std::string handedOver = "{\"h\":\"" + std::string(5000, 'h') + "\"}";
  std::string callersText = copied;
  postman()->PostMessage(callersText, EPRecordKind::Video);
  // Checked straight after the call, while the text may still be queued: the copying route must
  // not have emptied or altered the caller's string.
  EXPECT_EQ(callersText, copied);
  std::string sendersText = handedOver;
  postman()->PostMessage(std::move(sendersText), EPRecordKind::Video);
  ASSERT_TRUE(server.waitForRequests(2));
  // One comparison covers both content and order: the copied text was posted first and must arrive
  // first, with all 5000 filler characters in each.
  EXPECT_EQ(bodiesAt(server, kProducerPath), (std::vector<std::string>{copied, handedOver}));
}

struct LogLineCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table must capture nothing. They reach the
  // postman through the helpers above.
  void (*act)();
  const char* expectedLine;
};
// googletest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const LogLineCase& c, std::ostream* out) { *out << c.name; }

class PostmanLogLineTest : public PostmanTest, public ::testing::WithParamInterface<LogLineCase> {};

// There is no wait between the operation and the end of the capture, so the expected line has to
// be written on the calling thread before the operation returns.
TEST_P(PostmanLogLineTest, QueueOperationWritesItsDebugLine) {
  const LogLineCase& c = GetParam();
  VQLogger::logLevel = VQLogger::kDebugLevel;
  ::testing::internal::CaptureStderr();
  c.act();
  const std::string log = ::testing::internal::GetCapturedStderr();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  // The tag in front and the newline behind pin the whole message, so a line that merely begins
  // with the expected text, such as one ending in 2560, does not match.
  EXPECT_NE(log.find(std::string("/D/POSTMAN]") + c.expectedLine + "\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, PostmanLogLineTest,
    ::testing::Values(
        LogLineCase{"post", [] { post(payload(1)); }, "Post to Q 256"},
        LogLineCase{"start", [] { postman()->Start("", "", {}); }, "Start the Q 256"},
        LogLineCase{"stop", [] { postman()->Stop(); }, "Stop the Q 256"},
        LogLineCase{"discard",
                    [] {
                      // The count of 2 holds only if the queue was empty beforehand and neither
                      // text has been taken for sending, so no Start comes before these posts.
                      post(payload(1));
                      post(payload(2));
                      postman()->DiscardMsgs();
                    },
                    "Cleaning the Q. Enteries Removed 2"}),
    [](const ::testing::TestParamInfo<LogLineCase>& info) { return std::string(info.param.name); });

struct AttemptCase {
  const char* name;
  LoopbackAnswer answer;
  // How many times the same text must reach the failing address: 1 when any status came back, 2
  // when none did.
  std::size_t expectedAttempts;
  const char* expectedLogLine;
};
void PrintTo(const AttemptCase& c, std::ostream* out) { *out << c.name; }

class PostmanAttemptTest : public PostmanTest, public ::testing::WithParamInterface<AttemptCase> {};

TEST_P(PostmanAttemptTest, SecondAttemptOnlyWhenNoStatusCameBack) {
  const AttemptCase& c = GetParam();
  server.script("/failing", c.answer);
  VQLogger::logLevel = VQLogger::kDebugLevel;
  ::testing::internal::CaptureStderr();
  postman()->Start(server.url("/failing"), "", {});
  post(payload(1));
  // The attempts are awaited before the second Start changes the address. Otherwise the first text
  // could be sent to the new one.
  ASSERT_TRUE(server.waitForRequests(c.expectedAttempts));
  // A sentinel sent afterwards proves no further attempt of the first text is coming.
  postman()->Start(server.url(kProducerPath), "", {});
  post(payload(2));
  // The server counts requests over all paths, so the sentinel adds one: 1 + 1 = 2 for a case that
  // was answered, 2 + 1 = 3 for noAnswer.
  ASSERT_TRUE(server.waitForRequests(c.expectedAttempts + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string log = ::testing::internal::GetCapturedStderr();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  // The parentheses choose the count-and-value constructor: noAnswer expects two copies of
  // payload(1), the other cases one.
  EXPECT_EQ(bodiesAt(server, "/failing"), std::vector<std::string>(c.expectedAttempts, payload(1)));
  EXPECT_EQ(bodiesAt(server, kProducerPath), std::vector<std::string>{payload(2)});
  EXPECT_NE(log.find(c.expectedLogLine), std::string::npos) << log;
}

// The connection closes without a status line. That is what the postman sees as no answer, in
// contrast to an error status such as 500.
LoopbackAnswer noAnswer() {
  LoopbackAnswer answer;
  answer.closeWithoutAnswer = true;
  return answer;
}

// 404 and 500 are failures in the log but still answers, so they get one attempt. Without an
// answer, the logged response code is empty.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, PostmanAttemptTest,
    ::testing::Values(AttemptCase{"ok", LoopbackAnswer::with(200), 1, "]OK - 200"},
                      AttemptCase{"serverError", LoopbackAnswer::with(500), 1,
                                  "]ERROR\n<< ResponseCode:500"},
                      AttemptCase{"notFound", LoopbackAnswer::with(404), 1,
                                  "]ERROR\n<< ResponseCode:404"},
                      AttemptCase{"noAnswer", noAnswer(), 2, "]ERROR\n<< ResponseCode:\n"}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return std::string(info.param.name); });

TEST_F(PostmanTest, EverySecondaryProducerGetsOneCopyInOrder) {
  server.script("/second", LoopbackAnswer::with(500));
  server.script("/third", noAnswer());  // a mirror without an answer is not tried again
  startTo({server.url("/second"), server.url("/third")});
  post(payload(1));
  post(payload(2));
  // Two texts go to three addresses each, which makes 6. The pause that follows gives an unwanted
  // retry time to show up as an extra entry in the lists below.
  ASSERT_TRUE(server.waitForRequests(6));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The primary producer and the secondaries' lane run side by side: each keeps its own order,
  // and a text's copies follow its primary post.
  std::vector<std::string> primary;
  std::vector<std::string> copies;
  // Position of each primary post in the overall record: primaryAt[0] belongs to payload(1) and
  // primaryAt[1] to payload(2).
  std::vector<std::size_t> primaryAt;
  std::size_t at = 0;
  for (const RecordedRequest& request : server.requests()) {
    if (request.path == kProducerPath) {
      primary.push_back(request.body);
      primaryAt.push_back(at);
    } else {
      // Path and body are joined, so one string such as /second{"n":1} checks both where a copy
      // went and which text it held.
      copies.push_back(request.path + request.body);
      const std::size_t text = request.body == payload(1) ? 0 : 1;
      // Also guards the index below. If a copy of payload(2) arrives when one primary post is
      // recorded, text is 1 and the size is 1, so the test stops here.
      ASSERT_LT(text, primaryAt.size()) << "a copy went out before its primary post";
      EXPECT_GT(at, primaryAt[text]);
    }
    ++at;
  }
  EXPECT_EQ(primary, (std::vector<std::string>{payload(1), payload(2)}));
  // The lane finishes both mirrors for one text before it begins the next, even though /second
  // answers 500 and /third gives no answer.
  EXPECT_EQ(copies, (std::vector<std::string>{"/second" + payload(1), "/third" + payload(1),
                                              "/second" + payload(2), "/third" + payload(2)}));
  for (const RecordedRequest& request : server.requests()) expectJsonHeaders(request);
}

TEST_F(PostmanTest, NoAnswerIsRetriedWithTheSameTextAndCountedAsARetry) {
  server.script("/failing", noAnswer());
  // The drop and retry counters are static and outlive a test, so they are cleared before the
  // exact counts at the end can mean anything.
  EPRecordDrops::resetCounts();
  VQLogger::logLevel = VQLogger::kDebugLevel;
  ::testing::internal::CaptureStderr();
  postman()->Start(server.url("/failing"), "", {});
  post(payload(1));
  ASSERT_TRUE(server.waitForRequests(2));
  postman()->Start(server.url(kProducerPath), "", {});
  post(payload(2));  // a sentinel: its answer comes at once
  // Two attempts at the failing address plus the sentinel. Its arrival shows that the sender has
  // moved on from the first text.
  ASSERT_TRUE(server.waitForRequests(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string log = ::testing::internal::GetCapturedStderr();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  // At least once: the collector may hold the first copy, and gets the very same text again.
  EXPECT_EQ(bodiesAt(server, "/failing"), (std::vector<std::string>{payload(1), payload(1)}));
  EXPECT_NE(log.find("/D/POSTMAN]no answer: attempt 2 of 2 posts the same text again\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/D/RecordDrops]retried 1 record(s): no answer, posted again\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/D/RecordDrops]dropped 1 record(s): given up\n"), std::string::npos) << log;
  // Two attempts make one retry, and the text is then given up once. The retry is counted apart
  // from the drop.
  EXPECT_EQ(EPRecordDrops::retries(), 1);
  EXPECT_EQ(EPRecordDrops::count(EPDropRule::GivenUp), 1);
}

// Everything a silent secondary producer holds, in order, while the primary producer answers.
class SilentSecondaryTest : public PostmanTest {
 protected:
  void SetUp() override {
    PostmanTest::SetUp();
    LoopbackAnswer silent;
    // The server accepts the request but withholds its answer until releaseHeld, so the lane stays
    // stuck on its first copy.
    silent.hold = true;
    server.script("/silent", silent);
    server.script("/mirror", LoopbackAnswer::with(200));
    EPRecordDrops::resetCounts();
  }
  // Runs before the fixture's server member is destroyed, so held requests are let go while the
  // server still exists.
  void TearDown() override { server.releaseHeld(); }
  // Posts texts 1..n one after the other, each once the primary producer has the one before.
  bool postOneByOne(int n) {
    for (int i = 1; i <= n; ++i) {
      post(payload(i));
      if (!waitForPrimary(static_cast<std::size_t>(i))) return false;
    }
    return true;
  }
  bool waitForPrimary(std::size_t n) {
    // Polls the primary path alone. The server's own wait counts all requests, so copies to a
    // secondary would satisfy it too early.
    return vqtest::waitUntil([&] { return bodiesAt(server, kProducerPath).size() >= n; },
                             LoopbackServer::kDefaultWait);
  }
};

TEST_F(SilentSecondaryTest, PrimaryGetsEveryTextAtOnceWhileTheSecondaryHoldsItsCopy) {
  // With the transport's minute-long time-outs, each text would wait that long behind the
  // silent secondary if the two shared the sending thread.
  startTo({server.url("/silent"), server.url("/mirror")});
  constexpr int kTexts = 40;
  for (int i = 1; i <= kTexts; ++i) post(payload(i));
  ASSERT_TRUE(waitForPrimary(kTexts)) << bodiesAt(server, kProducerPath).size() << " arrived";
  std::vector<std::string> expected;
  for (int i = 1; i <= kTexts; ++i) expected.push_back(payload(i));
  EXPECT_EQ(bodiesAt(server, kProducerPath), expected);
  // One copy is held at the silent address while all 40 primary posts have arrived, so the stall
  // was real and did not delay them.
  EXPECT_TRUE(server.waitForHeld(1));
  EXPECT_EQ(EPRecordDrops::total(), 0) << vqtest::describeDrops();
}

TEST_F(SilentSecondaryTest, CopiesBeyondTheLanesBoundAreDroppedByRuleAndShutdownStaysBounded) {
  startTo({server.url("/silent")});
  // More texts than the default capacity, so with the first copy never answered the lane has to
  // displace some.
  constexpr int kTexts = EPMsgPostman::kDefaultCapacity + 44;
  ASSERT_TRUE(postOneByOne(kTexts));
  EXPECT_GT(EPRecordDrops::count(EPDropRule::SecondaryQueueFull), 0) << vqtest::describeDrops();

  std::chrono::steady_clock::duration took{};
  const std::string log = shutDownLogging(VQLogger::kWarningLevel, &took);
  // The copy in flight is ended, so both threads were gone before the bound ran out.
  EXPECT_LT(took, std::chrono::milliseconds(EPMsgPostman::kShutdownWaitMs) +
                      vqtest::scaledBound(std::chrono::milliseconds(500)));
  EXPECT_EQ(log.find("still busy at shutdown"), std::string::npos) << log;

  // Every copy was sent, displaced or discarded (one taken just before the end may be
  // neither), and no record was lost.
  const std::int64_t sent = static_cast<std::int64_t>(bodiesAt(server, "/silent").size());
  const std::int64_t accounted = sent +
                                 EPRecordDrops::count(EPDropRule::SecondaryQueueFull) +
                                 EPRecordDrops::count(EPDropRule::SecondaryDiscarded);
  EXPECT_LE(accounted, kTexts);
  // With one copy sent, for example, displaced and discarded together must come to kTexts - 2 or
  // kTexts - 1. Anything less means copies vanished without being counted.
  EXPECT_GE(accounted, kTexts - 1) << vqtest::describeDrops() << ", sent " << sent;
  EXPECT_GT(EPRecordDrops::count(EPDropRule::SecondaryDiscarded), 0);
  // total() stays 0 although the two secondary counts above are positive: lost copies are kept out
  // of it, since the primary producer received the records.
  EXPECT_EQ(EPRecordDrops::total(), 0) << vqtest::describeDrops();
  EXPECT_EQ(bodiesAt(server, kProducerPath).size(), static_cast<std::size_t>(kTexts));
}

struct PermissionCase {
  bool video;
  bool ad;
  std::vector<std::string> expected;
};
void PrintTo(const PermissionCase& c, std::ostream* out) {
  *out << "video " << c.video << ", ad " << c.ad;
}

class PostmanPermissionTest : public PostmanTest,
                              public ::testing::WithParamInterface<PermissionCase> {};

// The video text contains AD_ inside a field, so a check that searched the text would wrongly
// treat it as an ad.
TEST_P(PostmanPermissionTest, PermissionFollowsTheRecordKindNotTheText) {
  const PermissionCase& c = GetParam();
  setPermissions(c.video, c.ad);
  startTo();
  post("{\"e\":\"START\",\"d\":\"AD_ in a video field\"}", EPRecordKind::Video);
  post("{\"e\":\"AD_PLAY\"}", EPRecordKind::Ad);
  // The flags are switched back while the earlier texts may still be queued, so the result depends
  // on permission being decided when a text is posted, not when it is sent.
  setPermissions(true, true);
  post(payload(99));  // sentinel
  // The sentinel is always permitted. With both flags off, the expected list is empty and it is
  // the one request to wait for.
  ASSERT_TRUE(server.waitForRequests(c.expected.size() + 1));
  std::vector<std::string> expected = c.expected;
  expected.push_back(payload(99));
  EXPECT_EQ(bodiesAt(server, kProducerPath), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PostmanPermissionTest,
    ::testing::Values(
        PermissionCase{true, true, {"{\"e\":\"START\",\"d\":\"AD_ in a video field\"}", "{\"e\":\"AD_PLAY\"}"}},
        PermissionCase{true, false, {"{\"e\":\"START\",\"d\":\"AD_ in a video field\"}"}},
        PermissionCase{false, true, {"{\"e\":\"AD_PLAY\"}"}},
        PermissionCase{false, false, {}}),
    [](const ::testing::TestParamInfo<PermissionCase>& info) {
      return std::string(info.param.video ? "videoOn" : "videoOff") +
             (info.param.ad ? "AdOn" : "AdOff");
    });

TEST_F(PostmanTest, TextsQueuedBeforeTheFirstStartKeepTheNewest256) {
  for (int n = 1; n <= 300; ++n) post(payload(n));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Before Start there is no address to send to, so the texts must only pile up in the queue.
  EXPECT_EQ(server.requestCount(), 0u);
  startTo();
  // Each text is a separate post, so this wait is given a longer limit of its own.
  ASSERT_TRUE(server.waitForRequests(256, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::vector<std::string> bodies = bodiesAt(server, kProducerPath);
  ASSERT_EQ(bodies.size(), 256u);
  // Of 300 texts the oldest 44 are displaced, leaving 45 to 300: index 0 holds payload(45) and
  // index 255 holds payload(300).
  for (int i = 0; i < 256; ++i) EXPECT_EQ(bodies[i], payload(45 + i));
}

TEST_F(PostmanTest, FirstCustomerFrameGoesToItsEndpointWithTheEventNameAndBodyNeverLogged) {
  const std::string apiKey = "secret-api-key-123";
  MetricsStorage::instance()->setPelloraParameters(server.url("/track/"), apiKey, "sid", "cid");
  // The storage and the postman are both given the same values, so the test does not depend on
  // which of them is consulted.
  postman()->setPelloraURL(server.url("/track/"), apiKey, "sid", "cid");
  server.script("/track/START", LoopbackAnswer::with(200));
  // The key sits inside the body, so logging the body at debug level would reveal it to the search
  // below. The line breaks and odd spacing also show that the body is sent unchanged.
  const std::string body = "{\n \"api_key\" : \"" + apiKey + "\"\n}";
  std::string log;
  ASSERT_TRUE(sendFrameAndPayloadToMirror("_plrp_START" + body, &log));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The event name between the marker and the first brace is appended to the base address: /track/
  // plus START.
  EXPECT_EQ(requests[0].path, "/track/START");
  EXPECT_EQ(requests[0].body, body);
  expectJsonHeaders(requests[0]);
  EXPECT_EQ(requests[0].headerCount("Authorization"), 0u);
  EXPECT_EQ(requests[1].path, kProducerPath);
  EXPECT_EQ(requests[2].path, "/mirror");
  EXPECT_EQ(requests[2].body, payload(2));  // only the analytics payload is mirrored
  EXPECT_EQ(log.find(apiKey), std::string::npos) << log;
  EXPECT_NE(log.find("]OK - 200"), std::string::npos);
}

TEST_F(PostmanTest, SecondCustomerFrameCarriesTheJwtHeaderWithoutSuffixAndTokenNeverLogged) {
  const std::string token = "tok.en-456";
  MetricsStorage::instance()->setQuaymarkParameters(server.url("/v0/tracking/events"), token,
                                                    "profile", "cid");
  postman()->setQuaymarkURL(server.url("/v0/tracking/events"), token, "profile", "cid");
  server.script("/v0/tracking/events", LoopbackAnswer::with(200));
  // The token is repeated in the body, so the log check covers both the header and the body.
  const std::string body = "{\n \"eventType\" : \"PAUSE\", \"echo\" : \"" + token + "\"\n}";
  std::string log;
  ASSERT_TRUE(sendFrameAndPayloadToMirror("_qymk_PAUSE" + body, &log));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The address is used as configured. Unlike the first customer's, it does not get the event
  // name, PAUSE, appended.
  EXPECT_EQ(requests[0].path, "/v0/tracking/events");
  EXPECT_EQ(requests[0].body, body);
  EXPECT_EQ(requests[0].header("Authorization"), "JWT " + token);
  EXPECT_EQ(requests[0].headerCount("Authorization"), 1u);
  expectJsonHeaders(requests[0]);
  expectJsonHeaders(requests[2]);  // the mirror copy carries the same headers
  // The token belongs to the customer endpoint. The mirror copy sent afterwards must not inherit
  // that header.
  EXPECT_EQ(requests[2].headerCount("Authorization"), 0u);
  EXPECT_EQ(requests[1].path, kProducerPath);
  EXPECT_EQ(requests[2].path, "/mirror");
  EXPECT_EQ(log.find(token), std::string::npos) << log;
}

TEST_F(PostmanTest, CustomerMarkersCountOnlyAtTheStartOfTheText) {
  MetricsStorage::instance()->setQuaymarkParameters(server.url("/customer"), "t", "p", "c");
  startTo();
  // Both markers appear here, but the text begins with a brace, so it is ordinary analytics and
  // goes to the producer whole.
  const std::string analytics = "{\"e\":\"x_qymk_START\",\"id\":\"_plrp_START\"}";
  post(analytics);
  post("_qymk_bad name{\"x\":1}");  // malformed frame: neither customer nor producer
  post("_plrp_NOBODY");             // a frame without JSON is not posted
  post(payload(3));
  ASSERT_TRUE(server.waitForRequests(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(bodiesAt(server, kProducerPath), (std::vector<std::string>{analytics, payload(3)}));
  // The total over all paths rules out a request to /customer, which the per-path comparison above
  // would not reveal.
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST(CustomerFrame, ParsesOnlyWellFormedFramesAtOffsetZero) {
  struct Case {
    std::string text;
    bool ok;
    EPCustomer customer;
    std::string eventName;
  };
  // The rejected rows are, in order: a marker inside JSON, a marker after another character, an
  // empty event name, a name with path characters, and a frame without a body. A name can become
  // part of an address, so dots and slashes are refused.
  const std::vector<Case> cases = {
      {"_plrp_START{\"a\":1}", true, EPCustomer::Pellora, "START"},
      {"_qymk_PLAYBACK_UPDATE{ }", true, EPCustomer::Quaymark, "PLAYBACK_UPDATE"},
      {"{\"_qymk_\":1}", false, EPCustomer::None, ""},
      {"x_plrp_START{}", false, EPCustomer::None, ""},
      {"_plrp_{}", false, EPCustomer::None, ""},
      {"_plrp_../x{}", false, EPCustomer::None, ""},
      {"_qymk_START", false, EPCustomer::None, ""},
  };
  for (const Case& c : cases) {
    EPCustomerFrame frame;
    EXPECT_EQ(parseCustomerFrame(c.text, frame), c.ok) << c.text;
    // After a refusal the frame's contents are not checked, so the customer and name in the
    // rejected rows are placeholders.
    if (c.ok) {
      EXPECT_EQ(frame.customer, c.customer) << c.text;
      EXPECT_EQ(frame.eventName, c.eventName) << c.text;
      EXPECT_EQ(frame.body.front(), '{') << c.text;
    }
  }
}

TEST_F(PostmanTest, ShutdownBeforeTheFirstStartEndsTheThreadAndDiscardsTheQueue) {
  post(payload(1));
  const auto begin = std::chrono::steady_clock::now();
  postman()->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
  // Shutdown is final: a later Start with a working address must not bring sending back, and
  // neither the old text nor the new one may arrive.
  postman()->Start(server.url(kProducerPath), "", {});
  post(payload(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(postman()->isStopping());
}

TEST_F(PostmanTest, ShutdownDuringAStalledPostIsBoundedAndNeverPostsElsewhere) {
  LoopbackAnswer stall;
  stall.hold = true;
  server.script(kProducerPath, stall);
  startTo({server.url("/mirror")});
  post(payload(1));
  post(payload(2));
  // Shutdown must find the first post in flight. Without this wait it could come before the
  // request was sent, and a different path would be tested.
  ASSERT_TRUE(server.waitForHeld(1));
  std::chrono::steady_clock::duration took{};
  const std::string log = shutDownLogging(VQLogger::kDebugLevel, &took);
  EXPECT_LT(took, std::chrono::milliseconds(EPMsgPostman::kShutdownWaitMs + 2000));
  // The held post was ended, so the thread was gone before the bound ran out; the text behind
  // it is discarded and counted.
  EXPECT_EQ(log.find("sending thread still busy at shutdown"), std::string::npos) << log;
  // Exactly one text is left to remove, payload(2). The post in flight has already left the queue
  // and is not counted.
  EXPECT_NE(log.find("]Cleaning the Q. Enteries Removed 1\n"), std::string::npos) << log;
  // Releasing the answer afterwards gives a surviving thread the chance to carry on, which the
  // request count below would show.
  server.releaseHeld();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The held post is the only request: no retry, no mirror, no second text.
  ASSERT_EQ(server.requestCount(), 1u);
  EXPECT_EQ(server.requests()[0].body, payload(1));
}

TEST_F(PostmanTest, ShutdownDeliversWhatIsQueuedBeforeItStops) {
  LoopbackAnswer slow = LoopbackAnswer::with(200);
  // Five answers at 50 ms each take about 250 ms, so most texts are still queued when Shutdown is
  // called, yet they fit well within its bound.
  slow.delay = std::chrono::milliseconds(50);
  server.script(kProducerPath, slow);
  startTo({});
  for (int i = 1; i <= 5; ++i) post(payload(i));
  const auto begin = std::chrono::steady_clock::now();
  postman()->Shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - begin,
            std::chrono::milliseconds(EPMsgPostman::kShutdownWaitMs + 2000));
  std::vector<std::string> expected;
  for (int i = 1; i <= 5; ++i) expected.push_back(payload(i));
  // Read without any wait, so Shutdown itself must have blocked until the fifth text was
  // delivered.
  EXPECT_EQ(bodiesAt(server, kProducerPath), expected);
  // Nothing is accepted once it has stopped.
  post(payload(6));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(bodiesAt(server, kProducerPath).size(), 5u);
}

}  // namespace
