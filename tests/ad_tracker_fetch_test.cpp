// The ad tracker's metadata requests against a loopback ad service: the request a set-up
// makes, its answer forms and messages, retries on a manual retry queue, live refetches with
// and without catch-up and their pause, set-ups that replace an earlier one, a tracker dropped
// with a request in flight, process exit while the service and the beacon host stall, and a
// stress of answers arriving while the caller ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AdTrackerFixture.h"
#include "CapturedOutput.h"
#include "LoopbackAnswers.h"
#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneBeacons.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "dispatch/GlobalQueue.h"
#include "dispatch/SerialQueue.h"

using namespace VQPathweaveFacade;
using std::chrono::milliseconds;
using vqtest::AdTrackerHarness;
using vqtest::AdWindow;
using vqtest::answerJson;
using vqtest::beaconedAd;
using vqtest::jsonAnswer;
using vqtest::LoopbackAnswer;
using vqtest::windowOnlyJson;

namespace {

constexpr auto kHang = std::chrono::seconds(20);  // only a real hang takes this long
// The blanks at the end are part of the match. Tests that know the reason append it and a newline,
// then compare the whole captured output, so one blank more or less in the tracker's line fails
// them.
const std::string kFetchError = "VQError fetchAdMetadata:  ";
// Compared with the complete output, newline included, so the text has to match the tracker's line
// letter for letter.
const std::string kInvalidUrl = "VQError fetchAdMetadata: Inavlid URL\n";

class AdTrackerFetchTest : public ::testing::Test {
 protected:
  // The directory picks the script on the server: the tracker turns "/svc/index.m3u8?sessid=1"
  // into "/svc/metadata?sessid=1", so a test scripts "/svc/metadata" and sets up with
  // streamURL("svc").
  std::string streamURL(const std::string& dir, const std::string& query = "sessid=1") const {
    return h.server.url("/" + dir + "/index.m3u8?" + query);
  }
  // Builds an answer with a single ad. Left without a window, the answer gives a live stream
  // nothing to refetch by, so tests of refetching must pass one.
  std::string adAnswer(const std::string& id, std::optional<AdWindow> window = std::nullopt) {
    return answerJson({{beaconedAd(id, 1000, 1000, h.server.url("/b"))}}, window);
  }
  std::size_t requestsTo(const std::string& path) const { return h.pathsUnder(path).size(); }
  // Returns the ids in timeline order, so a comparison checks order and duplicates as well as
  // content. A null tracker means the fixture's own; tests that build a RecordingTracker must pass
  // it, or they would read the idle one.
  std::vector<std::string> timelineIds(
      const std::shared_ptr<VQKeltraneSSAIAdManager>& tracker = nullptr) const {
    std::vector<std::string> ids;
    for (const auto& entry : (tracker ? tracker : h.tracker)->trackingState().adTimelineArray) {
      ids.push_back(entry->getAdId());
    }
    return ids;
  }

  // Each test gets a fresh harness. Tests that loop over cases and count requests or pending tasks
  // build another one per case, because those counts add up over a harness's life.
  AdTrackerHarness h;
};

}  // namespace

// The metadata URL keeps the host and directory, replaces the playlist name and carries over
// sessid but not x: "/channel/index.m3u8?x=1&sessid=42" gives "/channel/metadata?sessid=42".
TEST_F(AdTrackerFetchTest, ASetUpRequestsTheMetadataUrlAndBuildsTheTimelineFromTheAnswer) {
  h.server.script("/channel/metadata", jsonAnswer(adAnswer("ad1", AdWindow{0, 60000})));
  h.tracker->setup(h.server.url("/channel/index.m3u8?x=1&sessid=42"), false);
  auto state = h.tracker->trackingState();
  // The flag is set as soon as the request starts, not when its answer arrives. While it is true
  // no other fetch begins, and a processed answer clears it.
  EXPECT_TRUE(state.adMetadataFetched);
  EXPECT_EQ(state.adMetadataURL, h.server.url("/channel/metadata?sessid=42"));
  ASSERT_TRUE(h.deliverAnswer());

  const auto requests = h.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/channel/metadata");
  EXPECT_EQ(requests[0].query, "sessid=42");
  state = h.tracker->trackingState();
  EXPECT_FALSE(state.adMetadataFetched);
  // The full allowance of retries, since no attempt failed.
  EXPECT_EQ(state.adMetadataRetryCount, 2);
  EXPECT_EQ(state.adMetadataEndTime, 60000);
  EXPECT_EQ(timelineIds(), std::vector<std::string>{"ad1"});
  // The answer's window alone does not make the stream live; that comes from the set-up's second
  // argument.
  EXPECT_FALSE(state.isLive);
}

// Each case makes three requests, the first and two retries, while the retry count goes from 2 to
// 1 to 0. The third failure schedules nothing, and the flag that blocks fetching stays set.
TEST_F(AdTrackerFetchTest, EveryFailedAnswerIsWrittenAndRetriedTwiceASecondApartThenFetchingStops) {
  // A connection closed without an answer has no status to name, and the wording of the reason
  // depends on the client, so this case checks for some reason after the prefix and not for a
  // fixed line.
  LoopbackAnswer cut;
  cut.closeWithoutAnswer = true;
  const struct {
    const char* what;
    LoopbackAnswer answer;
    std::string line;  // empty: any reason after the prefix
  } cases[] = {
      {"server error", LoopbackAnswer::with(503, "busy"), kFetchError + "HTTP status 503"},
      // An error page that decodes as an object is no answer.
      {"error page", jsonAnswer(R"({"adBreaks":[]})", 404), kFetchError + "HTTP status 404"},
      {"empty body", jsonAnswer(""),
       kFetchError + decodeAdMetadata("").error},
      {"not JSON", jsonAnswer("<html>"), kFetchError + decodeAdMetadata("<html>").error},
      {"root array", jsonAnswer("[]"), kFetchError + decodeAdMetadata("[]").error},
      {"connection cut", cut, ""},
  };
  for (const auto& c : cases) {
    AdTrackerHarness run;
    run.server.script("/svc/metadata", c.answer);
    CapturedStdout out;
    run.tracker->setup(run.server.url("/svc/index.m3u8?sessid=1"), false);
    for (int attempt = 1; attempt <= 3; ++attempt) {
      ASSERT_TRUE(run.deliverAnswer()) << c.what << " attempt " << attempt;
      // Still set between a failure and its retry, so that a playback tick in that second cannot
      // start a request beside the retry.
      EXPECT_TRUE(run.tracker->trackingState().adMetadataFetched) << c.what;
      // The retry waits a second on the retry queue, not a moment less.
      EXPECT_EQ(run.retries->advance(milliseconds(999)), 0u) << c.what;
      // advance returns how many tasks it ran: one retry after the first and second failure, none
      // after the third.
      EXPECT_EQ(run.retries->advance(milliseconds(1)), attempt < 3 ? 1u : 0u) << c.what;
    }
    EXPECT_EQ(run.retries->pendingCount(), 0u) << c.what;
    EXPECT_EQ(run.tracker->trackingState().adMetadataRetryCount, 0) << c.what;
    EXPECT_EQ(run.server.requestCount(), 3u) << c.what;
    const std::string text = out.release();
    if (!c.line.empty()) {
      EXPECT_EQ(text, c.line + "\n" + c.line + "\n" + c.line + "\n") << c.what;
    } else {
      std::size_t lines = 0;
      // Moving on by one character after each hit finds the next line's prefix. The character
      // after the prefix must not be the newline, as that would mean an empty reason; reading it
      // is in range even at the end of the text, where a string yields a null character.
      for (std::size_t at = 0; (at = text.find(kFetchError, at)) != std::string::npos; ++at) {
        ++lines;
        EXPECT_NE(text[at + kFetchError.size()], '\n') << c.what << ": no reason in " << text;
      }
      EXPECT_EQ(lines, 3u) << text;
    }
    // A failed answer must add nothing, even when its body would decode, as in the 404 case.
    EXPECT_TRUE(run.tracker->trackingState().adTimelineArray.empty()) << c.what;
  }
}

// The count runs 2, 1, 0 and back to 2. Without the reset, a live stream would lose its retries
// for good after a few scattered failures.
TEST_F(AdTrackerFetchTest, AGoodAnswerAfterTwoFailuresRestoresTheRetries) {
  h.server.scriptSequence("/svc/metadata", {LoopbackAnswer::with(500), LoopbackAnswer::with(500),
                                            jsonAnswer(adAnswer("ad1"))});
  h.tracker->setup(streamURL("svc"), false);
  ASSERT_TRUE(h.deliverAnswer());
  h.retries->advance(milliseconds(1000));
  EXPECT_EQ(h.tracker->trackingState().adMetadataRetryCount, 1);
  ASSERT_TRUE(h.deliverAnswer());
  h.retries->advance(milliseconds(1000));
  EXPECT_EQ(h.tracker->trackingState().adMetadataRetryCount, 0);
  ASSERT_TRUE(h.deliverAnswer());
  const auto state = h.tracker->trackingState();
  EXPECT_EQ(state.adMetadataRetryCount, 2);
  EXPECT_FALSE(state.adMetadataFetched);
  EXPECT_EQ(timelineIds(), std::vector<std::string>{"ad1"});
  EXPECT_EQ(h.retries->pendingCount(), 0u);
}

namespace {

// Records each virtual step of the flow, then takes the base step.
class RecordingTracker : public VQKeltraneSSAIAdManager {
 public:
  using VQKeltraneSSAIAdManager::VQKeltraneSSAIAdManager;

  // Recording comes before the base call, so a step that leads straight to another one still
  // stands ahead of it in the list.
  void fetchAdMetadata(const std::string& url) override {
    record("fetch " + url);
    VQKeltraneSSAIAdManager::fetchAdMetadata(url);
  }
  void scheduleMetadataRetry(const std::string& url) override {
    record("retry " + url);
    VQKeltraneSSAIAdManager::scheduleMetadataRetry(url);
  }
  void processAdMetadata(const AdMetadata& metadata) override {
    // A missing list of ad breaks is recorded as "process 0", the same as an empty one.
    record("process " + std::to_string(metadata.adBreaks ? metadata.adBreaks->size() : 0));
    {
      // The lock covers just the push. The base step runs without it, because it may call another
      // overridden step, and locking this mutex twice on one thread would deadlock.
      std::lock_guard<std::mutex> guard(mutex_);
      // A borrowed address: comparing it is always possible, but reading through it is valid only
      // while the tracker still holds that model.
      models_.push_back(&metadata);
    }
    VQKeltraneSSAIAdManager::processAdMetadata(metadata);
  }
  std::vector<std::string> steps() const {
    // Returns a copy made under the lock, so the caller can compare it while further steps are
    // recorded.
    std::lock_guard<std::mutex> guard(mutex_);
    return steps_;
  }
  // The models processAdMetadata was given, by address.
  std::vector<const AdMetadata*> models() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return models_;
  }

 private:
  void record(std::string step) {
    std::lock_guard<std::mutex> guard(mutex_);
    steps_.push_back(std::move(step));
  }
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> steps_;
  std::vector<const AdMetadata*> models_;
};

// The tracker shares the harness's queues and clients, so deliverAnswer and the manual retry queue
// drive it just as they drive h.tracker. It does not replace h.tracker, which stays idle unless a
// test sets it up.
std::shared_ptr<RecordingTracker> recordingTracker(AdTrackerHarness& h) {
  KeltraneAdServices services;
  services.completionQueue = h.completions;
  services.retryQueue = h.retries;
  services.metadataClient = h.metadataClient;
  services.beaconClient = h.beaconClient;
  auto tracker = std::make_shared<RecordingTracker>(services);
  tracker->setDelegate(h.recorder);
  return tracker;
}

// A body of `piece`s, comma-separated, between head and tail, as long as the decoder takes.
std::string filledBody(const std::string& head, const std::string& piece,
                       const std::string& tail) {
  std::string body = head;
  // Each piece is charged one comma, though the first has none, so the body ends at least one byte
  // under the limit. With a limit of 4,194,304 bytes, the 21-byte head, the 4-byte tail and "{}"
  // give 4,194,279 / 3 = 1,398,093 pieces and a body of 4,194,303 bytes. Head and tail together
  // must fit the limit, or the unsigned subtraction wraps.
  const std::size_t count = (kMaxAdMetadataBytes - head.size() - tail.size()) / (piece.size() + 1);
  body.reserve(kMaxAdMetadataBytes);
  for (std::size_t i = 0; i < count; ++i) body += (i == 0 ? "" : ",") + piece;
  return body + tail;
}

// Distinct ads as long as the decoder takes: about 81,000 of them.
std::string distinctAdsBody() {
  const std::string head = R"({"adBreaks":[{"ads":[)";
  const std::string tail = "]}]}";
  std::string body = head;
  // No end condition here: the size check in the body ends the loop.
  for (int i = 0;; ++i) {
    // Ads start 1000 apart and last 500, so they differ in id and do not overlap: a2 runs from
    // 2000 to 2500.
    const std::string ad = std::string(i == 0 ? "" : ",") + R"({"id":"a)" + std::to_string(i) +
                           R"(","startTime":)" + std::to_string(int64_t{i} * 1000) +
                           R"(,"duration":500})";
    // The tail is counted before the ad is added, so the closing brackets always fit and the body
    // stays valid JSON within the limit.
    if (body.size() + ad.size() + tail.size() > kMaxAdMetadataBytes) break;
    body += ad;
  }
  return body + tail;
}

}  // namespace

// Pins both the order of the steps and that they go through virtual calls: a direct call inside
// the tracker would leave a gap in the recorded list.
TEST_F(AdTrackerFetchTest, TheFlowGoesThroughTheVirtualOperationsASubclassOverrides) {
  h.server.scriptSequence("/svc/metadata", {LoopbackAnswer::with(500),
                                            jsonAnswer(adAnswer("ad1", AdWindow{0, 5000}))});
  auto tracker = recordingTracker(h);
  const std::string url = h.server.url("/svc/metadata?sessid=1");
  CapturedStdout out;
  tracker->setup(streamURL("svc"), true);
  ASSERT_TRUE(h.deliverAnswer());                 // 500: a retry
  h.retries->advance(milliseconds(1000));         // the retry fetches again
  ASSERT_TRUE(h.deliverAnswer());                 // the answer
  // The end of the window already counts as outside it, so 5000 is enough for the window 0 to
  // 5000.
  tracker->reportPlaybackPosition(5000);          // past the window: a live refetch
  EXPECT_EQ(tracker->steps(), (std::vector<std::string>{"fetch " + url, "retry " + url,
                                                        "fetch " + url, "process 1",
                                                        "fetch " + url}));
  EXPECT_EQ(tracker->trackingState().adTimelineArray.size(), 1u);
  EXPECT_EQ(out.release(), kFetchError + "HTTP status 500\n");
  // The live refetch is still under way. The server repeats the last answer of a sequence, so this
  // request is answered too.
  ASSERT_TRUE(h.deliverAnswer());
}

// Ads without an id all go by "NA", so a million of them leave one entry. Empty breaks leave none.
// Distinct ads fill the timeline up to a999, the thousandth, and the rest are skipped with a
// single line rather than one per ad.
TEST_F(AdTrackerFetchTest, HostileAnswersOfFourMebibytesGiveTheTimelineOfTheirUsableAds) {
  const struct {
    const char* what;
    std::string body;
    std::size_t entries;
    std::string lastId;
    std::string output;
  } cases[] = {
      {"a million empty ads", filledBody(R"({"adBreaks":[{"ads":[)", "{}", "]}]}"), 1, "NA", ""},
      {"a million empty ad breaks", filledBody(R"({"adBreaks":[)", "{}", "]}"), 0, "", ""},
      {"distinct ads", distinctAdsBody(), 1000, "a999",
       "VQError processAdMetadata: ad timeline full, ads skipped\n"},
  };
  for (const auto& c : cases) {
    // Makes sure that the bodies really press against the limit. The last distinct ads take about
    // 52 bytes each, so the unused rest stays under 64.
    ASSERT_GT(c.body.size(), kMaxAdMetadataBytes - 64) << c.what;
    AdTrackerHarness run;
    run.server.script("/svc/metadata", jsonAnswer(c.body));
    auto tracker = recordingTracker(run);
    CapturedStdout out;
    tracker->setup(run.server.url("/svc/index.m3u8?sessid=1"), false);
    ASSERT_TRUE(run.deliverAnswer()) << c.what;
    EXPECT_EQ(out.release(), c.output) << c.what;
    const auto state = tracker->trackingState();
    ASSERT_EQ(state.adTimelineArray.size(), c.entries) << c.what;
    if (c.entries > 0) {
      EXPECT_EQ(state.adTimelineArray.back()->getAdId(), c.lastId) << c.what;
    }
    EXPECT_FALSE(state.adMetadataFetched) << c.what;
    // What the tracker was handed: the ads it can use, not the answer's million elements.
    ASSERT_EQ(tracker->models().size(), 1u) << c.what;
    // Reads through the recorded address, which relies on the tracker still holding the model of
    // its latest answer.
    const AdMetadata& model = *tracker->models()[0];
    std::size_t ads = 0;
    for (const AdBreak& adBreak : model.adBreaks.value_or(std::vector<AdBreak>())) {
      ads += adBreak.ads ? adBreak.ads->size() : 0;
    }
    // Slightly above the 1000 entries of a full timeline and far below the million elements sent,
    // so a decoder that kept them would fail here.
    EXPECT_LE(model.adBreaks.value_or(std::vector<AdBreak>()).size(), 1002u) << c.what;
    EXPECT_LE(ads, 1002u) << c.what;
  }
}

// The same body must still be processed, since the pause depends on its unchanged window, but the
// decoded model is reused. That is why three models are recorded and the first two share an
// address.
TEST_F(AdTrackerFetchTest, ALiveRefetchOfTheSameAnswerIsNotDecodedAgain) {
  const std::string same = adAnswer("ad1", AdWindow{0, 5000});
  h.server.scriptSequence("/live/metadata",
                          {jsonAnswer(same), jsonAnswer(same),
                           jsonAnswer(adAnswer("ad2", AdWindow{5000, 10000}))});
  auto tracker = recordingTracker(h);
  tracker->setup(streamURL("live"), true);
  ASSERT_TRUE(h.deliverAnswer());
  tracker->reportPlaybackPosition(6000);  // the window moved from unset: refetch at once
  ASSERT_TRUE(h.deliverAnswer());
  h.retries->advance(kLiveRefetchPause);  // the same window: the pause, then the next refetch
  tracker->reportPlaybackPosition(6000);
  ASSERT_TRUE(h.deliverAnswer());
  const std::vector<const AdMetadata*> models = tracker->models();
  ASSERT_EQ(models.size(), 3u);
  EXPECT_EQ(models[1], models[0]) << "the same body was decoded again";
  EXPECT_NE(models[2], models[0]) << "another body must be decoded";
  // A live answer adds to the timeline: ad1 stays although the last answer no longer lists it.
  EXPECT_EQ(timelineIds(tracker), (std::vector<std::string>{"ad1", "ad2"}));
  EXPECT_EQ(h.server.requestCount(), 3u);
}

// Four requests in total: the set-up, the refetch at 10000 and its two retries. The flag then
// stays set, and that is what keeps the later ticks from asking again.
TEST_F(AdTrackerFetchTest, AfterTheLastRetryFailsLaterTicksOutsideTheWindowStartNoRequest) {
  h.server.scriptSequence("/live/metadata",
                          {jsonAnswer(windowOnlyJson({0, 10000})), LoopbackAnswer::with(500)});
  h.tracker->setup(streamURL("live"), true);
  ASSERT_TRUE(h.deliverAnswer());
  h.tracker->reportPlaybackPosition(10000);  // the window moved from unset: refetch at once
  // The third advance finds no retry to run; it only shows that waiting longer changes nothing.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(h.deliverAnswer());
    h.retries->advance(milliseconds(1000));
  }
  for (int64_t position = 11000; position < 20000; position += 100) {
    h.tracker->reportPlaybackPosition(position);
  }
  EXPECT_TRUE(h.tracker->trackingState().adMetadataFetched);
  EXPECT_EQ(h.completions->pendingCount(), 0u);
  EXPECT_EQ(h.server.requestCount(), 4u);
}

TEST_F(AdTrackerFetchTest, UnusableMetadataUrlsWriteTheInvalidUrlLineAndStopFetching) {
  const std::string host = h.server.url("/").substr(7);  // "127.0.0.1:<port>/"
  const std::string cases[] = {
      "http://" + host + "x.m3u8",                   // no query: empty URL
      "http://" + host + "x.m3u8?a=1",               // neither item: empty URL
      "http://" + host + "x.m3u8?start=5",           // "&start=5": no scheme, no host
      "file:///tmp/x.m3u8?sessid=1",
      "ftp://" + host + "x.m3u8?sessid=1",
      "http://" + host + "x.m3u8?sessid=1\x01",      // a control character
      "http://" + host + "x.m3u8?sessid=1 2",        // a blank
  };
  for (const std::string& stream : cases) {
    // Each case starts from a reset tracker, so what an earlier URL stopped does not decide the
    // next one.
    h.tracker->resetTracking();
    CapturedStdout out;
    h.tracker->setup(stream, true);
    EXPECT_TRUE(h.tracker->trackingState().adMetadataFetched) << stream;
    // Fetching has stopped: a valid URL starts nothing until the next set-up.
    h.tracker->fetchAdMetadata(h.server.url("/svc/metadata?sessid=1"));
    // Exactly one line: the set-up writes it, and the blocked fetch after it writes nothing.
    EXPECT_EQ(out.release(), kInvalidUrl) << stream;
  }
  EXPECT_EQ(h.completions->pendingCount(), 0u);
  EXPECT_EQ(h.server.requestCount(), 0u);
}

// A position before the window is always sent. One past the window is sent only if the stream URL
// already has a start item, and it is then appended behind that item, so the query carries start
// twice.
TEST_F(AdTrackerFetchTest, LiveRefetchesAskForThePositionBeforeTheWindowOrOnACatchupStream) {
  const struct {
    const char* query;
    int64_t position;
    const char* asked;
  } cases[] = {
      {"sessid=1", 70000, "sessid=1"},
      {"sessid=1", 60000, "sessid=1"},  // the window's end is outside it
      {"sessid=1", 500, "sessid=1&start=500"},
      {"sessid=1&start=5", 70000, "sessid=1&start=5&start=70000"},
      {"sessid=1&start=5", 500, "sessid=1&start=5&start=500"},
  };
  for (const auto& c : cases) {
    AdTrackerHarness run;
    run.server.script("/live/metadata", jsonAnswer(windowOnlyJson({1000, 60000})));
    run.tracker->setup(run.server.url(std::string("/live/index.m3u8?") + c.query), true);
    ASSERT_TRUE(run.deliverAnswer());
    run.tracker->reportPlaybackPosition(30000);  // inside: no refetch
    EXPECT_FALSE(run.tracker->trackingState().adMetadataFetched) << c.query;
    run.tracker->reportPlaybackPosition(c.position);
    EXPECT_TRUE(run.tracker->trackingState().adMetadataFetched) << c.query;
    // Waits for the request to reach the server and not for its answer, because only the query
    // matters here.
    ASSERT_TRUE(run.server.waitForRequests(2, kHang));
    EXPECT_EQ(run.server.requests()[1].query, c.asked) << c.query << " at " << c.position;
    // The stored URL stays as the set-up built it.
    EXPECT_EQ(run.tracker->trackingState().adMetadataURL,
              run.server.url(std::string("/live/metadata?") + c.query));
  }
}

// Windows in order: 0 to 10000 twice, then 10000 to 20000, then none. An answer that does not move
// the window would otherwise be asked for again on the very next tick, so it starts a pause; a
// moved window leaves the next refetch free at once.
TEST_F(AdTrackerFetchTest, AnAnswerThatLeftTheWindowPausesRefetchesForASecondAMovedOneDoesNot) {
  h.server.scriptSequence("/live/metadata", {jsonAnswer(windowOnlyJson({0, 10000})),
                                             jsonAnswer(windowOnlyJson({0, 10000})),
                                             jsonAnswer(windowOnlyJson({10000, 20000})),
                                             jsonAnswer(answerJson({}))});
  h.tracker->setup(streamURL("live"), true);
  ASSERT_TRUE(h.deliverAnswer());
  h.tracker->reportPlaybackPosition(10000);
  EXPECT_TRUE(h.tracker->trackingState().adMetadataFetched);  // first window: at once
  ASSERT_TRUE(h.deliverAnswer());                             // the same window again

  // Ticks every few milliseconds outside the window start nothing during the pause.
  for (int64_t position = 10000; position < 10200; position += 5) {
    h.tracker->reportPlaybackPosition(position);
    EXPECT_FALSE(h.tracker->trackingState().adMetadataFetched) << position;
  }
  h.retries->advance(milliseconds(999));
  // At 999 ms the pause still holds; the last millisecond below ends it. The end of the pause
  // starts no request itself, the next tick does.
  h.tracker->reportPlaybackPosition(10200);
  EXPECT_FALSE(h.tracker->trackingState().adMetadataFetched);
  h.retries->advance(milliseconds(1));
  h.tracker->reportPlaybackPosition(10200);
  EXPECT_TRUE(h.tracker->trackingState().adMetadataFetched);
  ASSERT_TRUE(h.deliverAnswer());  // the window moved

  h.tracker->reportPlaybackPosition(20000);
  EXPECT_TRUE(h.tracker->trackingState().adMetadataFetched);  // moved: at once again
  ASSERT_TRUE(h.deliverAnswer());                             // no window at all: a pause
  h.tracker->reportPlaybackPosition(20000);
  EXPECT_FALSE(h.tracker->trackingState().adMetadataFetched);
  // The set-up and three refetches; the ticks during the pauses added none.
  EXPECT_EQ(h.server.requestCount(), 4u);
}

TEST_F(AdTrackerFetchTest, StreamsWithoutAWindowOrNotLiveNeverRefetch) {
  const struct {
    bool live;
    std::string answer;
  } cases[] = {{true, adAnswer("a")}, {false, adAnswer("a", AdWindow{0, 10000})}};
  for (const auto& c : cases) {
    AdTrackerHarness run;
    run.server.script("/svc/metadata", jsonAnswer(c.answer));
    run.tracker->setup(run.server.url("/svc/index.m3u8?sessid=1"), c.live);
    ASSERT_TRUE(run.deliverAnswer());
    // Lets far more than a pause go by, so that a pause cannot be the reason for the missing
    // refetch.
    run.retries->advance(milliseconds(5000));
    for (int64_t position : {-5000, 0, 10000, 50000}) run.tracker->reportPlaybackPosition(position);
    EXPECT_FALSE(run.tracker->trackingState().adMetadataFetched) << c.live;
    EXPECT_EQ(run.server.requestCount(), 1u) << c.live;
  }
}

// A cancelled request still completes, but its completion must count neither as a failure nor as
// an answer: no line, no retry and no ad from it.
TEST_F(AdTrackerFetchTest, ASecondSetUpCancelsTheFirstRequestAndDropsItsAnswerSilently) {
  LoopbackAnswer held = jsonAnswer(adAnswer("first"));
  held.hold = true;
  h.server.script("/one/metadata", held);
  h.server.script("/two/metadata", jsonAnswer(adAnswer("second")));
  CapturedStdout out;
  h.tracker->setup(streamURL("one"), false);
  // The first request must have reached the server before the second set-up, so that the
  // cancelling meets a request in flight.
  ASSERT_TRUE(h.server.waitForHeld(1, kHang));
  h.tracker->setup(streamURL("two"), false);
  // Both completions arrive: the first one cancelled at once, the second one answered.
  ASSERT_TRUE(h.completions->waitForPending(2, kHang));
  h.completions->runPending();
  // Released only after the completions have run, so the second completion cannot be the first
  // request's answer.
  h.server.releaseHeld();
  EXPECT_EQ(out.release(), "");
  EXPECT_EQ(timelineIds(), std::vector<std::string>{"second"});
  EXPECT_EQ(h.retries->pendingCount(), 0u);
  EXPECT_FALSE(h.tracker->trackingState().adMetadataFetched);
}

// Cancelling cannot stop work that is already queued, so a completion or retry has to notice that
// a newer set-up has taken over.
TEST_F(AdTrackerFetchTest, AnAnswerOrRetryOfAnEarlierSetUpHasNoEffect) {
  h.server.script("/one/metadata", jsonAnswer(adAnswer("first", AdWindow{0, 5000})));
  h.server.script("/fail/metadata", LoopbackAnswer::with(500));
  h.server.script("/two/metadata", jsonAnswer(adAnswer("second", AdWindow{7, 9})));

  // An answer already handed to the completion queue when the next set-up comes.
  h.tracker->setup(streamURL("one"), true);
  // Waits without running the queue, which leaves the first answer ready but unprocessed when the
  // next set-up comes.
  ASSERT_TRUE(h.completions->waitForPending(1, kHang));
  h.tracker->setup(streamURL("two"), true);
  ASSERT_TRUE(h.completions->waitForPending(2, kHang));
  h.completions->runPending();
  auto state = h.tracker->trackingState();
  EXPECT_EQ(timelineIds(), std::vector<std::string>{"second"});
  // Had the old answer been applied, the window would show 0 to 5000 or the timeline would hold
  // "first".
  EXPECT_EQ(state.adMetadataStartTime, 7);
  EXPECT_EQ(state.adMetadataEndTime, 9);

  // A retry scheduled by the earlier set-up.
  CapturedStdout out;
  h.tracker->setup(streamURL("fail"), false);
  ASSERT_TRUE(h.deliverAnswer());
  EXPECT_EQ(h.retries->pendingCount(), 1u);
  h.tracker->setup(streamURL("two"), false);
  ASSERT_TRUE(h.deliverAnswer());
  // Long enough for the old retry to come due; it must end without a request.
  h.retries->advance(milliseconds(5000));
  EXPECT_EQ(h.completions->pendingCount(), 0u);
  EXPECT_EQ(requestsTo("/fail/"), 1u);
  EXPECT_EQ(out.release(), kFetchError + "HTTP status 500\n");
  state = h.tracker->trackingState();
  // The earlier set-up's failure takes nothing from the retries of the new one.
  EXPECT_EQ(state.adMetadataRetryCount, 2);
  EXPECT_FALSE(state.adMetadataFetched);
}

// Dropping the tracker does not cancel its request, unlike a second set-up on the same tracker.
// The request keeps the tracker alive until its completion has run, and nothing may hold it beyond
// that.
TEST_F(AdTrackerFetchTest, AReplacedTrackerFinishesItsRequestAndIsReleasedAfterwards) {
  LoopbackAnswer held = jsonAnswer(adAnswer("late"));
  held.hold = true;
  h.server.script("/svc/metadata", held);
  h.tracker->setup(streamURL("svc"), false);
  ASSERT_TRUE(h.server.waitForHeld(1, kHang));
  // A weak pointer, so the test itself does not keep the tracker alive.
  std::weak_ptr<VQKeltraneSSAIAdManager> replaced = h.tracker;
  h.tracker = h.makeTracker();  // as the facade does at the next set-up
  EXPECT_FALSE(replaced.expired());  // the request in flight holds it
  h.server.releaseHeld();
  ASSERT_TRUE(h.deliverAnswer());
  EXPECT_TRUE(replaced.expired());
}

using AdTrackerFetchDeathTest = AdTrackerFetchTest;

// Googletest runs suites whose names end in DeathTest ahead of the others; the alias gives this
// test such a name with the same fixture.
TEST_F(AdTrackerFetchDeathTest, TheProcessEndsPromptlyWhileTheAdServiceAndABeaconHostStall) {
  // In this style the child starts the program anew and runs the test up to the exit statement, so
  // it has its own working server. A plain fork would copy the process without the server's
  // threads, and nothing would accept the requests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoopbackAnswer held = LoopbackAnswer::with(200);
  held.hold = true;
  h.server.script("/svc/metadata", held);
  h.server.script("/beacon", held);
  const auto start = std::chrono::steady_clock::now();
  // std::exit runs the destructors of static objects, which is where waiting for a stalled request
  // would show. std::_Exit(3) skips them, and its other code fails the test if the two requests
  // never reach the server.
  EXPECT_EXIT(
      {
        // The process defaults: the queues and clients every application gets.
        auto tracker = std::make_shared<VQKeltraneSSAIAdManager>();
        tracker->setup(streamURL("svc"), false);
        sendTrackingRequests({h.server.url("/beacon")});
        if (!h.server.waitForHeld(2, kHang)) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHang);
}

// Uses real queues in place of the manual ones, so answers are handled while this thread ticks.
// The rule under test is that the timeline's ids and XADIDList match in every snapshot.
TEST(AdTrackerStress, AnswersArrivingWhileTheCallerTicksKeepTheTimelineAndIdsInStep) {
  vqtest::LoopbackServer server;
  // Each answer moves the live window on by ten seconds and brings two ads in it, one of them
  // known from the answer before.
  std::vector<LoopbackAnswer> answers;
  const int kAnswers = 100;
  for (int i = 0; i < kAnswers; ++i) {
    const int64_t base = i * 10000;
    // Answer 3 has the window 30000 to 40000 with ad3 at 31000 and ad4 at 41000; answer 4 brings
    // ad4 again at 41000. A repeated id must not enter the timeline twice.
    answers.push_back(jsonAnswer(answerJson(
        {{beaconedAd("ad" + std::to_string(i), base + 1000, 2000, server.url("/b")),
          beaconedAd("ad" + std::to_string(i + 1), base + 11000, 2000, server.url("/b"))}},
        AdWindow{base, base + 10000})));
  }
  server.scriptSequence("/live/metadata", answers);

  VQPathweavePlatform::SerialQueue completions("stress-done");
  VQPathweavePlatform::GlobalQueue retries(2, "stress-retry");
  KeltraneAdServices services;
  services.completionQueue = completions.executor();
  services.retryQueue = retries.executor();
  services.metadataClient = VQPathweavePlatform::makeAsyncHttpClient();
  services.beaconClient = makeKeltraneBeaconClient();
  auto recorder = std::make_shared<vqtest::AdEventRecorder>();
  auto tracker = std::make_shared<VQKeltraneSSAIAdManager>(services);
  tracker->setDelegate(recorder);

  std::atomic<bool> ticking{true};
  // Another thread reads the state meanwhile, as diagnostics would.
  std::thread reader([&] {
    while (ticking.load()) {
      // Both lists come from one call and so from one moment. Two calls could straddle an answer
      // and differ without any error.
      const auto state = tracker->trackingState();
      std::set<std::string> ids;
      for (const auto& entry : state.adTimelineArray) ids.insert(entry->getAdId());
      EXPECT_EQ(ids, state.XADIDList);
      // Equal sizes rule out duplicates, which the set would hide.
      EXPECT_EQ(ids.size(), state.adTimelineArray.size());
      std::this_thread::yield();
    }
  });

  const std::string stream = server.url("/live/index.m3u8?sessid=1");
  tracker->setup(stream, true);
  // Ends the walk if answers stop coming, so a stuck tracker fails the checks below instead of
  // hanging the run.
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  // The playhead walks each window from its start to a second past its end, where it asks for
  // the next one, over and over while the answers come; a set-up half way.
  bool setUpAgain = false;
  for (int64_t step = 0; server.requestCount() < static_cast<std::size_t>(kAnswers) &&
                         std::chrono::steady_clock::now() < deadline;
       ++step) {
    // Read anew on each step, so the walk moves to the next window as soon as an answer brings it.
    // The lower bound keeps the playhead from going negative.
    const int64_t windowStart = std::max<int64_t>(tracker->trackingState().adMetadataStartTime, 0);
    // The offset runs from 0 to 10950 in 220 steps and leaves the 10000 long window at step 200,
    // so the last 20 steps of a walk ask for a refetch.
    tracker->reportPlaybackPosition(windowStart + (step * 50) % 11000);
    if (!setUpAgain && server.requestCount() >= static_cast<std::size_t>(kAnswers / 2)) {
      // Makes the second set-up happen once; the request count stays past the half, so the
      // condition alone would set up again on each step.
      setUpAgain = true;
      tracker->setup(stream, true);
    }
  }
  ticking.store(false);
  reader.join();
  // Far below the hundred answers scripted, since a slow machine may reach the deadline first; it
  // only shows that refetching kept going.
  EXPECT_GE(server.requestCount(), 10u);
  EXPECT_GT(recorder->count(), 0u);

  // The clients stop first so that they hand over no more completions, then the retry queue, which
  // could start fetches, and the completion queue last. The final state is read after that, when
  // no queue changes it any more.
  services.metadataClient->stop();
  services.beaconClient->stop();
  retries.stop();
  completions.stop();
  const auto state = tracker->trackingState();
  std::set<std::string> ids;
  for (const auto& entry : state.adTimelineArray) ids.insert(entry->getAdId());
  EXPECT_EQ(ids, state.XADIDList);
  EXPECT_EQ(ids.size(), state.adTimelineArray.size());
}
