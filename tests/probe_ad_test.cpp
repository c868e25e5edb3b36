// The probe's ad state machine as sequences of ad reports: the exact ad-event records, their
// descriptions and senders, the start latency, keep-alives on a driven clock, pauses, stalls,
// the gating after a completed ad, the pre/mid/post rule and the ad play time.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ExperienceProbe.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "MetricsStorage.h"
#include "ProbeRecorder.h"
#include "VQClock.h"

namespace {

using Role = ExperienceProbe::SenderRole;
using Seen = ProbeRecorder::Seen;
namespace sdk = VQPathweaveSDK;

// An arbitrary fixed start for the driven clock; the expectations depend on differences from it,
// so its value has no influence on them.
constexpr int64_t kStartMs = 1700000000000;
constexpr int64_t kSession = 7;

// Set once a test of this process has made ad reports: the kept ad record lives for the
// whole process, so "no ad record yet" holds only in a fresh one (ctest runs each case alone).
bool adReportsMade = false;

class ProbeAdTest : public ::testing::Test {
 protected:
  // The clock is driven before the store and the probe are reset, so they never see wall time in a
  // test. The recorder is installed last, which keeps whatever the resets send out of the recorded
  // list.
  void SetUp() override {
    VQClock::setDrivenMs(kStartMs);
    MetricsStorage::setCustomerInfo("1234", "subscriber", "type", "tag", 0);
    probe = ExperienceProbe::getInstance();
    store = MetricsStorage::instance();
    store->reset(kSession);
    probe->reset(kSession);
    recorder.install();
  }
  // The reverse of SetUp: the recorder goes first, so the closing reset is not recorded. The probe
  // is a singleton, and resetting it to an unused session id keeps this test's ad state from
  // reaching the next one.
  void TearDown() override {
    recorder.uninstall();
    probe->reset(kSession + 100);
    VQClock::useWallClock();
    adReportsMade = true;
  }

  // Attaches the kept record to the store, so ad-event records carry its values.
  void attachAdRecord() {
    VQAdvertisementInformation info;
    info.adId = "ad-1";
    probe->reportAdInfo(&info);
  }
  void ad(sdk::VQAdState state) { probe->reportAdState(state); }
  // Gives the records the stream identity the serializer needs to write them.
  void describeStream() {
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset", "Asset", "video");
  }
  // The ad interval ("i" of "aif", seconds) a recorded ad record carries on the wire.
  static double adIntervalOnTheWire(const Seen& seen) {
    std::string text;
    EXPECT_TRUE(JSONifyPWMetricsRecord::getJsonifiedString(seen.record, text)) << seen.name;
    const Json::Value ad = vqtest::parseStrictJson(text)["qd"][0]["aif"];
    EXPECT_TRUE(ad.isMember("i")) << text;
    return ad["i"].asDouble();
  }
  void advance(int64_t ms) { VQClock::advanceMs(ms); }
  // The prefix filter leaves out player events such as "START" and "ENDED", so tests that also
  // drive the player can still compare the exact list of ad events.
  std::vector<std::string> adNames() { return recorder.names("AD_"); }

  ExperienceProbe* probe = nullptr;
  MetricsStorage* store = nullptr;
  ProbeRecorder recorder;
};

// On the driven clock the impression falls at 300 ms and the play at 1800 ms. The latency is 1800
// - 300 = 1500, so the wait between request and impression does not count.
TEST_F(ProbeAdTest, RequestImpressionPlayGiveTheirEventsAndLatencyFromImpressionToPlay) {
  ad(sdk::AD_REQUEST);
  advance(300);
  ad(sdk::AD_IMPRESSION);
  advance(1500);
  ad(sdk::AD_PLAY);
  advance(100);
  ad(sdk::AD_PLAY);  // the same ad plays only once

  const std::vector<Seen> records = recorder.matching("AD_");
  // A fatal check, because the lines below index the list up to 2 and must not run on a shorter
  // one.
  ASSERT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION", "AD_PLAY"}));
  EXPECT_EQ(records[0].record.metrics.pbEventInfo.desc, "Ad has been requested");
  EXPECT_EQ(records[1].record.metrics.pbEventInfo.desc, "Ad impression has been made");
  EXPECT_EQ(records[2].record.metrics.pbEventInfo.desc, "Ad Playback started");
  for (const Seen& s : records) EXPECT_EQ(s.role, Role::Gated) << s.name;
  ASSERT_FALSE(records[2].record.metrics.playbackInfos.empty());
  EXPECT_EQ(records[2].record.metrics.playbackInfos[0].latency, 1500.0);
}

// The 2000 ms between request and play must not be taken as latency: without an impression there
// is no starting point, and the value is 0 rather than unset.
TEST_F(ProbeAdTest, PlayWithoutImpressionHasZeroLatency) {
  ad(sdk::AD_REQUEST);
  advance(2000);
  ad(sdk::AD_PLAY);
  const Seen play = recorder.last("AD_PLAY");
  ASSERT_FALSE(play.record.metrics.playbackInfos.empty());
  EXPECT_EQ(play.record.metrics.playbackInfos[0].latency, 0.0);
}

// One reporting cadence: the player reports AD_PLAYING the given number of times at a fixed step,
// and the last field lists the play times, counted from AD_PLAY, at which a record must appear.
struct KeepAliveCase {
  const char* name;
  int64_t reportEveryMs;
  int reports;
  std::vector<int64_t> keepAlivesAtMs;  // after "AD_PLAY"
};

// GoogleTest finds this overload by argument type and prints the case's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const KeepAliveCase& c, std::ostream* out) { *out << c.name; }

class AdKeepAliveTest : public ProbeAdTest,
                        public ::testing::WithParamInterface<KeepAliveCase> {};

// The probe has no timer of its own in this test: a keep-alive can come only from an AD_PLAYING
// report, so the cadence of the reports decides which multiples of five seconds are hit.
TEST_P(AdKeepAliveTest, KeepAlivesFallOnWholeMultiplesOfFiveSeconds) {
  const KeepAliveCase& c = GetParam();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  const int64_t playAt = VQClock::nowMs();
  for (int i = 0; i < c.reports; ++i) {
    advance(c.reportEveryMs);
    ad(sdk::AD_PLAYING);
  }
  std::vector<int64_t> seenAt;
  for (const Seen& s : recorder.matching("AD_PLAYING")) {
    EXPECT_EQ(s.record.metrics.pbEventInfo.desc, "AD KEEP ALIVE");
    // Taken relative to the play start, so the expected lists need not know the clock's start
    // value.
    seenAt.push_back(s.atMs - playAt);
  }
  EXPECT_EQ(seenAt, c.keepAlivesAtMs);
}

// A report at a time that is no multiple of 5000 is not made up for later. With a 2000 ms step,
// the report at 6000 gives nothing, and the first keep-alive comes at 10000. Sixteen reports of
// 1000 ms end at 16000, hence three keep-alives; twelve of 500 ms end at 6000, hence one.
INSTANTIATE_TEST_SUITE_P(
    Cadences, AdKeepAliveTest,
    ::testing::Values(KeepAliveCase{"EverySecond", 1000, 16, {5000, 10000, 15000}},
                      KeepAliveCase{"EveryTwoSeconds", 2000, 11, {10000, 20000}},
                      KeepAliveCase{"EveryHalfSecond", 500, 12, {5000}}),
    [](const ::testing::TestParamInfo<KeepAliveCase>& info) { return info.param.name; });

// Five whole seconds have passed since the impression, a time at which a playing ad would send its
// keep-alive, so the missing AD_PLAY alone explains the silence.
TEST_F(ProbeAdTest, PlayingReportsBeforePlayProduceNothing) {
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  advance(5000);
  ad(sdk::AD_PLAYING);
  EXPECT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION"}));
}

// The pause runs from 2000 ms to 5000 ms after the play start, and the resume record, not the
// pause record, carries the 3000 ms.
TEST_F(ProbeAdTest, PauseAndResumeCarryTheAdPauseDuration) {
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  advance(2000);
  ad(sdk::AD_PAUSED);
  advance(3000);
  ad(sdk::AD_RESUMED);
  EXPECT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION", "AD_PLAY",
                                                 "AD_PAUSED", "AD_RESUMED"}));
  EXPECT_EQ(recorder.last("AD_PAUSED").record.metrics.pbEventInfo.desc, "Ad has been paused");
  const Seen resumed = recorder.last("AD_RESUMED");
  EXPECT_EQ(resumed.record.metrics.pbEventInfo.desc, "Ad has been resumed");
  ASSERT_FALSE(resumed.record.metrics.playbackInfos.empty());
  EXPECT_EQ(resumed.record.metrics.playbackInfos[0].pauseDuration, 3000);
}

// The content must be started first, since "ENDED" belongs to the player's view and not to the ad.
// The ad pause is never resumed; the stop 4000 ms later closes it, and the whole span is handed to
// the "ENDED" record.
TEST_F(ProbeAdTest, PlayerStopClosesAnOpenAdPauseAsPauseTime) {
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(sdk::PLAYING);
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  advance(1000);
  ad(sdk::AD_PAUSED);
  advance(4000);
  probe->reportPlayerState(sdk::STOPPED);
  const Seen ended = recorder.last("ENDED");
  ASSERT_FALSE(ended.record.metrics.playbackInfos.empty());
  EXPECT_EQ(ended.record.metrics.playbackInfos[0].pauseDuration, 4000);
}

// Six reports after the completion leave no record. The following impression opens the gate again,
// and with it the second AD_PLAY counts, although a repeated play of the same ad would be dropped.
TEST_F(ProbeAdTest, AfterCompleteOnlyRequestOrImpressionCount) {
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  advance(1000);
  ad(sdk::AD_COMPLETE);
  advance(5000);
  ad(sdk::AD_PLAYED_FIRST_QUARTILE);
  ad(sdk::AD_PAUSED);
  ad(sdk::AD_PLAYING);
  ad(sdk::AD_RESUMED);
  ad(sdk::AD_CLICK);
  ad(sdk::AD_ENDED);
  ad(sdk::AD_IMPRESSION);  // the next ad
  ad(sdk::AD_PLAY);
  EXPECT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION", "AD_PLAY",
                                                 "AD_COMPLETE", "AD_IMPRESSION", "AD_PLAY"}));
  EXPECT_EQ(recorder.last("AD_COMPLETE").record.metrics.pbEventInfo.desc,
            "Ad completed playing");
}

// One state reported during play, with the event name, the description and the sender its record
// must have.
struct StateEventCase {
  sdk::VQAdState state;
  const char* event;
  const char* description;
  Role role;
};

void PrintTo(const StateEventCase& c, std::ostream* out) { *out << c.event; }

class AdStateEventTest : public ProbeAdTest,
                         public ::testing::WithParamInterface<StateEventCase> {};

TEST_P(AdStateEventTest, EachStateDuringPlayGivesItsEvent) {
  const StateEventCase& c = GetParam();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_PLAY);
  // Drops the request and play records, so that the single name expected below can come only from
  // the state under test.
  recorder.clear();
  ad(c.state);
  ASSERT_EQ(adNames(), std::vector<std::string>{c.event});
  const Seen seen = recorder.last(c.event);
  EXPECT_EQ(seen.record.metrics.pbEventInfo.desc, c.description);
  EXPECT_EQ(seen.role, c.role);
}

// AD_ERROR is the one row that goes out through the immediate sender; the other seven wait behind
// the gate. A new state that gives an event during play needs its own row here.
INSTANTIATE_TEST_SUITE_P(
    States, AdStateEventTest,
    ::testing::Values(
        StateEventCase{sdk::AD_SKIPPED, "AD_SKIPPED", "Ad has been skipped", Role::Gated},
        StateEventCase{sdk::AD_ERROR, "AD_ERROR", "AD Unknown Error", Role::Immediate},
        StateEventCase{sdk::AD_BLOCK, "AD_BLOCK", "Ad blocked", Role::Gated},
        StateEventCase{sdk::AD_CLICK, "AD_CLICK", "Ad has been clicked", Role::Gated},
        StateEventCase{sdk::AD_PLAYED_FIRST_QUARTILE, "AD_PLAYED_FIRST_QUARTILE",
                       "Ad reached first quartile", Role::Gated},
        StateEventCase{sdk::AD_PLAYED_SECOND_QUARTILE, "AD_PLAYED_SECOND_QUARTILE",
                       "Ad reached midpoint", Role::Gated},
        StateEventCase{sdk::AD_PLAYED_THIRD_QUARTILE, "AD_PLAYED_THIRD_QUARTILE",
                       "Ad reached third quartile", Role::Gated},
        StateEventCase{sdk::AD_ENDED, "AD_ENDED", "Ad ended", Role::Gated}),
    [](const ::testing::TestParamInfo<StateEventCase>& info) {
      // Cuts the three characters of "AD_" off the event name, so "AD_CLICK" becomes the case name
      // "CLICK".
      return std::string(info.param.event).substr(3);
    });

TEST_F(ProbeAdTest, InternalStateShiftsQuartilesAndEndAndMapsUnknownToZero) {
  // The tabled values up to 11 map to themselves, while 12 to 15 move up by one to 13 to 16. That
  // leaves a gap at internal 12, which no row reaches.
  const std::vector<std::pair<int, int>> table = {{1, 1},   {9, 9},   {11, 11}, {12, 13},
                                                  {13, 14}, {14, 15}, {15, 16}, {0, 0}};
  for (const auto& [given, internal] : table)
    EXPECT_EQ(probe->getInternalAdState(static_cast<sdk::VQAdState>(given)), internal) << given;
}

// The ad is playing, so the gate after a completed ad cannot be the reason for the silence; the
// state itself has no event.
TEST_F(ProbeAdTest, UnknownStateProducesNoEvent) {
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_PLAY);
  recorder.clear();
  // 0 is the one value outside 1..15 that the enumeration can hold without undefined behaviour.
  ad(static_cast<sdk::VQAdState>(0));
  EXPECT_TRUE(adNames().empty());
}

// With no ad report made yet, the error alone must produce two records: a gated "AD_REQUEST" that
// opens the ad, then the error with the caller's text through the immediate sender.
TEST_F(ProbeAdTest, ErrorBeforeAnyAdReportRequestsFirstAndGoesOutAtOnce) {
  if (adReportsMade) GTEST_SKIP() << "needs a process without ad reports (ctest runs it alone)";
  probe->reportAdError("Creative failed", 0);
  const std::vector<Seen> records = recorder.matching("AD_");
  ASSERT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_ERROR"}));
  EXPECT_EQ(records[0].role, Role::Gated);
  EXPECT_EQ(records[1].role, Role::Immediate);
  EXPECT_EQ(records[1].record.metrics.pbEventInfo.desc, "Creative failed");
}

// A position of 0 means the caller has none to give, so the last reported ad playback time is
// used: 4000 ms becomes 4.0 s in the record.
TEST_F(ProbeAdTest, ErrorAtPositionZeroUsesTheAdPlaybackTime) {
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  probe->reportAdPlaybackTime(4000);
  probe->reportAdError("Stalled creative", 0);
  ASSERT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION", "AD_PLAY",
                                                 "AD_ERROR"}));
  const Seen error = recorder.last("AD_ERROR");
  EXPECT_EQ(error.role, Role::Immediate);
  EXPECT_DOUBLE_EQ(error.record.metrics.adInfo.adPbTime, 4.0);
}

// Three of the five buffering reports are stray and must leave nothing: a start and an end before
// the ad plays, and an end without a start. The final pair alone forms events.
TEST_F(ProbeAdTest, StallsCountOnlyWhileTheAdPlays) {
  ad(sdk::AD_REQUEST);
  probe->reportAdBufferingStarted();  // before the ad plays: ignored
  probe->reportAdBufferingCompleted();
  ad(sdk::AD_PLAY);
  probe->reportAdBufferingCompleted();  // an end without a start
  probe->reportAdBufferingStarted();
  advance(1200);
  probe->reportAdBufferingCompleted();
  EXPECT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_PLAY", "AD_BUFFERING_START",
                                                 "AD_BUFFERING_COMPLETE"}));
  EXPECT_EQ(recorder.last("AD_BUFFERING_START").record.metrics.pbEventInfo.desc,
            "Ad Buffering Started");
  EXPECT_EQ(recorder.last("AD_BUFFERING_COMPLETE").record.metrics.pbEventInfo.desc,
            "Ad Buffering Completed");
}

// Two measures run side by side: the play duration keeps growing for the ad, while the interval
// covers the time since the previous record that took it. The keep-alive at 5 s has 5 and 5; the
// completion at 6 s has 6 and 1, and the intervals add up to the play time.
TEST_F(ProbeAdTest, AdPlayTimeCountsEachSpanOnce) {
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  for (int second = 0; second < 6; ++second) {
    advance(1000);
    ad(sdk::AD_PLAYING);
  }
  ad(sdk::AD_COMPLETE);
  const Seen keepAlive = recorder.last("AD_PLAYING");
  EXPECT_NEAR(keepAlive.record.metrics.adInfo.adPlayDuration, 5.0, 0.01);
  EXPECT_NEAR(keepAlive.record.metrics.adInfo.adInterval, 5.0, 0.01);
  const Seen complete = recorder.last("AD_COMPLETE");
  EXPECT_NEAR(complete.record.metrics.adInfo.adPlayDuration, 6.0, 0.01);
  EXPECT_NEAR(complete.record.metrics.adInfo.adInterval, 1.0, 0.01);
  // The signature carries the ad's play time in whole seconds.
  EXPECT_EQ(complete.record.signature.playDuration, 6);
}

TEST_F(ProbeAdTest, ImpressionOfTheNextAdStartsItsIntervalAtZero) {
  describeStream();
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  // These 2 s of play are left uncollected by any record on purpose: they are what could leak into
  // the next ad's impression.
  for (int second = 0; second < 2; ++second) {  // no keep-alive before 5 s
    advance(1000);
    ad(sdk::AD_PLAYING);
  }
  ad(sdk::AD_IMPRESSION);  // the next ad, without a request of its own
  ASSERT_EQ(adNames(), (std::vector<std::string>{"AD_REQUEST", "AD_IMPRESSION", "AD_PLAY",
                                                 "AD_IMPRESSION"}));
  EXPECT_DOUBLE_EQ(adIntervalOnTheWire(recorder.last("AD_IMPRESSION")), 0.0);
  // The next ad counts its own play time from its play start.
  ad(sdk::AD_PLAY);
  advance(3000);
  ad(sdk::AD_COMPLETE);
  // The second ad played for 3 s. Both interval and play duration must be 3.0; a total of 5.0
  // would mean the first ad's 2 s were carried over.
  const Seen complete = recorder.last("AD_COMPLETE");
  EXPECT_DOUBLE_EQ(adIntervalOnTheWire(complete), 3.0);
  EXPECT_NEAR(complete.record.metrics.adInfo.adPlayDuration, 3.0, 0.01);
}

// The same uncollected 2 s as in the previous test, but now a session change lies between them and
// the next ad record instead of a new impression.
TEST_F(ProbeAdTest, SessionResetStartsTheAdIntervalAtZero) {
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  for (int second = 0; second < 2; ++second) {
    advance(1000);
    ad(sdk::AD_PLAYING);
  }
  // Store and probe are moved to the new session together, under one id. Stream identity and ad
  // record are then supplied again, as the click record needs both to be serialized.
  store->reset(kSession + 1);
  probe->reset(kSession + 1);
  describeStream();
  attachAdRecord();
  ad(sdk::AD_CLICK);
  EXPECT_DOUBLE_EQ(adIntervalOnTheWire(recorder.last("AD_CLICK")), 0.0);
}

// The play spans are 2000 ms before the pause and 3000 ms after it, 5 s in all; counting the pause
// as well would give 9 s.
TEST_F(ProbeAdTest, AdPauseIsNotPlayTime) {
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  advance(2000);
  ad(sdk::AD_PAUSED);
  advance(4000);
  ad(sdk::AD_RESUMED);
  advance(3000);
  ad(sdk::AD_COMPLETE);
  EXPECT_NEAR(recorder.last("AD_COMPLETE").record.metrics.adInfo.adPlayDuration, 5.0, 0.01);
}

// Most fields pass through unchanged. Two are converted: the duration of 15000 ms becomes 15.0 s,
// and type 1 becomes the text "linear".
TEST_F(ProbeAdTest, AdInfoFieldsReachTheAdEventRecords) {
  VQAdvertisementInformation info;
  info.adId = "creative-9";
  info.adTitle = "Spring sale";
  info.adDuration = 15000;
  info.adType = 1;
  info.adPodIndex = 0;
  info.adPodLength = 2;
  info.adPositionInPod = 1;
  probe->reportAdInfo(&info);
  probe->reportAdInfo(nullptr);  // ignored
  ad(sdk::AD_IMPRESSION);
  const AdInfo& part = recorder.last("AD_IMPRESSION").record.metrics.adInfo;
  EXPECT_EQ(part.adId, "creative-9");
  EXPECT_EQ(part.adTitle, "Spring sale");
  EXPECT_EQ(part.adDuration, 15.0);
  EXPECT_EQ(part.adLinear, "linear");
  EXPECT_EQ(part.adPodIndex, 0);
  EXPECT_EQ(part.adPodLength, 2);
  EXPECT_EQ(part.adPodPosition, 1);
}

// One decision of the ad's place relative to the content, taken from whether the content started,
// its position and its total length.
struct PositionCase {
  const char* name;
  bool started;             // "START" was sent (the player plays)
  bool pausedAfterStart;    // and then paused
  int64_t positionMs;
  int64_t totalMs;          // 0: none reported
  const char* expected;     // "" stays undecided
};

void PrintTo(const PositionCase& c, std::ostream* out) { *out << c.name; }

class AdPositionTest : public ProbeAdTest, public ::testing::WithParamInterface<PositionCase> {};

// Player state, total and position are all set before the impression, because the place is decided
// from what the probe and the store hold at that moment.
TEST_P(AdPositionTest, PositionFollowsStartPlayerStateAndDistanceToTheEnd) {
  const PositionCase& c = GetParam();
  if (c.started) {
    probe->reportUserInitiatedPlayback();
    probe->reportPlayerState(sdk::PLAYING);
    if (c.pausedAfterStart) probe->reportPlayerState(sdk::PAUSED);
  }
  if (c.totalMs > 0) store->setTotalDuration(c.totalMs);
  store->setPlaybackTime(c.positionMs);
  attachAdRecord();
  ad(sdk::AD_REQUEST);  // empties the position of an earlier ad
  ad(sdk::AD_IMPRESSION);
  EXPECT_EQ(recorder.last("AD_IMPRESSION").record.metrics.adInfo.adPosition, c.expected);
}

// Two boundaries are pinned. Before the start, 0 and 1 ms still give "pre", while 5000 ms stays
// undecided. Near the end, a remainder of 60000 - 59997 = 3 ms gives "post" and 4 ms still gives
// "mid".
INSTANTIATE_TEST_SUITE_P(
    Rules, AdPositionTest,
    ::testing::Values(PositionCase{"BeforeStartAtZero", false, false, 0, 60000, "pre"},
                      PositionCase{"BeforeStartAtOneMs", false, false, 1, 60000, "pre"},
                      PositionCase{"BeforeStartMidway", false, false, 5000, 60000, ""},
                      PositionCase{"BeforeStartAtTheEnd", false, false, 59998, 60000, "post"},
                      PositionCase{"PlayingWithKnownTotal", true, false, 5000, 60000, "mid"},
                      PositionCase{"PausedWithKnownTotal", true, true, 5000, 60000, "mid"},
                      PositionCase{"PlayingThreeMsFromTheEnd", true, false, 59997, 60000,
                                   "post"},
                      PositionCase{"PlayingFourMsFromTheEnd", true, false, 59996, 60000,
                                   "mid"},
                      PositionCase{"PlayingWithoutTotal", true, false, 5000, 0, "post"}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return info.param.name; });

// A request empties the position and the impression then decides it anew. Here the second
// impression comes without a request, so the "mid" of the first ad stays.
TEST_F(ProbeAdTest, ImpressionOfAFollowingAdKeepsThePosition) {
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(sdk::PLAYING);
  store->setTotalDuration(60000);
  store->setPlaybackTime(5000);
  attachAdRecord();
  ad(sdk::AD_REQUEST);
  ad(sdk::AD_IMPRESSION);
  ad(sdk::AD_PLAY);
  ad(sdk::AD_COMPLETE);
  store->setPlaybackTime(59999);  // would be "post" for a new decision
  ad(sdk::AD_IMPRESSION);
  EXPECT_EQ(recorder.last("AD_IMPRESSION").record.metrics.adInfo.adPosition, "mid");
}

// The store's ad-event builder reads and resets the kept record under its lock on another
// thread while the probe writes it; ThreadSanitizer reports any unguarded touch.
TEST_F(ProbeAdTest, AdRecordSharedWithTheStoreIsRaceFree) {
  attachAdRecord();
  // Atomic, so that the stop flag is not itself a data race that ThreadSanitizer would report.
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      VQAdvertisementInformation copy;
      store->readAdInformation(copy);
      MetricBundle out;
      store->getSerializedAdEventRecord("AD_CLICK", "", out);
    }
  });
  // The cycle ends with a completion and starts with a request, which opens the gate again; so
  // every round passes through the whole state machine instead of being dropped after the first.
  const sdk::VQAdState cycle[] = {sdk::AD_REQUEST, sdk::AD_IMPRESSION, sdk::AD_PLAY,
                                  sdk::AD_PLAYING, sdk::AD_PAUSED,     sdk::AD_RESUMED,
                                  sdk::AD_PLAYED_FIRST_QUARTILE,       sdk::AD_COMPLETE};
  for (int round = 0; round < 50; ++round) {
    for (sdk::VQAdState state : cycle) {
      advance(1000);
      ad(state);
      probe->reportAdPlaybackTime(round * 100);
    }
    // Sent after the completion of each round, so the error path touches the kept record as well
    // while the reader is running.
    probe->reportAdError("late", -1);
  }
  // Must come before the join: the reader loops until it sees the flag, and joining first would
  // wait forever.
  done = true;
  reader.join();
  // Shows that the writer really produced ad events during the run, so a quiet result is not due
  // to reports that were dropped.
  EXPECT_FALSE(recorder.matching("AD_COMPLETE").empty());
}

}  // namespace
