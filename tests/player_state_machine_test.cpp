// The player state machine as sequences of reports: the exact records the probe hands to its
// senders, in order, with their descriptions, timing values and the sender each one goes to.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "EPProbeSender.h"
#include "ExperienceProbe.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "MetricsStorage.h"
#include "ProbeRecorder.h"
#include "VQClock.h"

namespace {

using Role = ExperienceProbe::SenderRole;
using VQPathweaveSDK::PAUSED;
using VQPathweaveSDK::PLAYING;
using VQPathweaveSDK::STOPPED;

// Driven clock value at the start of a test. Expected latencies and durations are differences
// between clock readings, so they depend on the advances a test makes and not on this number.
constexpr int64_t kStartMs = 1700000000000;
// Command index that the store and the probe are both reset to. A registration outcome has to
// carry the index of the active command to take effect, so tests that report one pass this value.
constexpr int64_t kSession = 1;
constexpr const char* kStats = ProbeRecorder::kStats;
using Seen = ProbeRecorder::Seen;

// Runs the probe and the store on a hand-driven clock with a recorder listening to the probe's
// records. The clock moves only when a test advances it, which is why the tests can compare times
// for equality instead of allowing a tolerance.
class PlayerStateMachineTest : public ::testing::Test {
 protected:
  // The probe and the store are reached through static accessors and carry state from one test to
  // the next, so both are reset here. The clock is driven before either reset, so no real time
  // enters the new session. Stream information follows the store's reset, and the recorder is
  // installed last so that it holds only what the test itself reports.
  void SetUp() override {
    VQClock::setDrivenMs(kStartMs);
    MetricsStorage::setCustomerInfo("1234", "subscriber", "type", "tag", 0);
    MetricsStorage::setPlayerDomainInfo("player", "example.org");
    probe = ExperienceProbe::getInstance();
    store = MetricsStorage::instance();
    store->reset(kSession);
    probe->reset(kSession);
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset", "Asset", "video");
    recorder.install();
  }
  void TearDown() override {
    // The probe outlives the fixture, while the recorder is a member that is destroyed with it.
    // Detaching the observer first keeps the reset below, and anything later, from reaching a dead
    // recorder.
    ExperienceProbe::setRecordObserver(nullptr);
    probe->reset(kSession + 100);  // cancels any armed timer before the process ends
  }

  // Plays the part of a successful registration. The store receives the interval, producer address
  // and permissions before the probe is told, because the probe acts on success at once: it can
  // arm the statistics timer and let the gated sender go. The producer address is on the loopback
  // interface, so no record is addressed to another machine.
  void registerSession(int64_t cmd, int32_t intervalSec = 30) {
    store->setRegistrationInfo(intervalSec, "http://127.0.0.1:9/producer", 0, "", 1.0, -1, -1,
                               true, true, true);
    probe->onSessionRegistered(true, cmd);
  }

  ExperienceProbe* probe = nullptr;
  MetricsStorage* store = nullptr;
  ProbeRecorder recorder{ProbeRecorder::PingNames::Apart};
};

// One step of a scripted sequence.
struct Step {
  enum Kind { Request, Play, Pause, Stop, Advance, SeekStart, SeekDone, BufStart, BufEnd, Error,
              Position, Total };
  Kind kind;
  // Milliseconds for Advance, and the argument handed on by SeekDone, Position and Total. The
  // other kinds ignore it, which is why they are written without a number, as in {S::Play}.
  int64_t value = 0;
};

// The expected names are the complete list of records for the steps, so a case with an empty list
// asserts that nothing at all is produced.
struct SequenceCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// Performs the steps one after the other on the calling thread. Time passes only at Advance, so
// reports between two advances share one timestamp. Position and Total write to the store and
// matter only to a later report that reads them. Nothing is reset here, so a second call continues
// the view where the first left off; several tests use this to check a value midway.
void runSteps(ExperienceProbe* probe, MetricsStorage* store, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    switch (step.kind) {
      case Step::Request: probe->reportUserInitiatedPlayback(); break;
      case Step::Play: probe->reportPlayerState(PLAYING); break;
      case Step::Pause: probe->reportPlayerState(PAUSED); break;
      case Step::Stop: probe->reportPlayerState(STOPPED); break;
      case Step::Advance: VQClock::advanceMs(step.value); break;
      case Step::SeekStart: probe->reportPlayerSeekStarted(); break;
      case Step::SeekDone: probe->reportPlayerSeekCompleted(step.value); break;
      case Step::BufStart: probe->reportBufferingStarted(); break;
      case Step::BufEnd: probe->reportBufferingCompleted(); break;
      case Step::Error: probe->reportError("Decoder failed"); break;
      case Step::Position: store->setPlaybackTime(step.value); break;
      case Step::Total: store->setTotalDuration(step.value); break;
    }
  }
}

// Names with no entry, such as the statistics record, are not checked for a description. The ERROR
// text is the one runSteps passes to reportError, so the two have to change together.
const std::map<std::string, std::string>& descriptions() {
  static const std::map<std::string, std::string> table = {
      {"ONLOAD", "Player Loading"},
      {"START", "Playback Attempted to Start"},
      {"PAUSE", "Playback Paused"},
      {"RESUME", "Playback Resumed"},
      {"COMPLETE", "Playback Completed"},
      {"ENDED", "Playback Ended"},
      {"BUFFERING_START", "Buffering Started"},
      {"BUFFERING_COMPLETE", "Buffering Completed"},
      {"SEEK_START", "Playback Seek Started"},
      {"SEEK_COMPLETE", "Playback Seek Completed"},
      {"ERROR", "Decoder failed"},
  };
  return table;
}

using S = Step;

// The generic payload a recorded record becomes, as the back end would read it.
Json::Value payloadOf(const Seen& seen) {
  std::string text;
  // A failed conversion is noted without stopping, since a fatal assertion cannot be used in a
  // function that returns a value. The name identifies the record in the failure message.
  EXPECT_TRUE(JSONifyPWMetricsRecord::getJsonifiedString(seen.record, text)) << seen.name;
  return vqtest::parseStrictJson(text);
}

// The play duration ("pd", whole seconds) a recorded record carries on the wire.
int playDurationOnTheWire(const Seen& seen) { return payloadOf(seen)["pd"].asInt(); }

// A view opens with a request and ends with a stop. Repeating the current state adds no record,
// and neither does a pause or stop after the view has ended. A statistics record comes before the
// first PAUSE and before COMPLETE or ENDED, but not before RESUME. A stall begun before playback
// leaves no BUFFERING_START, yet its end is still reported once playing.
TEST_F(PlayerStateMachineTest, ReportSequencesProduceTheExactEventsInOrder) {
  // The completion limit is 95 percent of the total, truncated to whole milliseconds. For a total
  // of 100001 that is 95000.95, cut to 95000: a stop at 95000 gives COMPLETE and one at 94999
  // gives ENDED. With no total set there is no limit to reach, so even position 99999 gives ENDED.
  const std::vector<SequenceCase> cases = {
      {"PlayingBeforeRequestOnlyLogs", {{S::Play}, {S::Pause}, {S::Stop}}, {}},
      {"PauseTwiceThenResume",
       {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Pause}, {S::Pause}, {S::Advance, 2000},
        {S::Play}, {S::Play}},
       {"ONLOAD", "START", kStats, "PAUSE", "RESUME"}},
      {"StopAtTruncatedNinetyFivePercentCompletes",
       {{S::Total, 100001}, {S::Request}, {S::Play}, {S::Advance, 5000}, {S::Position, 95000},
        {S::Stop}},
       {"ONLOAD", "START", kStats, "COMPLETE"}},
      {"StopOneMillisecondShortEnds",
       {{S::Total, 100001}, {S::Request}, {S::Play}, {S::Advance, 5000}, {S::Position, 94999},
        {S::Stop}},
       {"ONLOAD", "START", kStats, "ENDED"}},
      {"StopWithoutKnownTotalEnds",
       {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Position, 99999}, {S::Stop}},
       {"ONLOAD", "START", kStats, "ENDED"}},
      {"SecondViewEndsLikeTheFirst",
       {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop}, {S::Request}, {S::Play},
        {S::Advance, 5000}, {S::Stop}},
       {"ONLOAD", "START", kStats, "ENDED", "ONLOAD", "START", kStats, "ENDED"}},
      {"PauseAndStopAfterStopProduceNothing",
       {{S::Request}, {S::Play}, {S::Advance, 2000}, {S::Stop}, {S::Pause}, {S::Stop}},
       {"ONLOAD", "START", kStats, "ENDED"}},
      {"StopBeforePlayingEndsTheRequestedView",
       {{S::Request}, {S::Stop}, {S::Play}},
       {"ONLOAD", kStats, "ENDED"}},
      {"StallBeforeStartIsForgotten",
       {{S::Request}, {S::BufStart}, {S::Play}, {S::BufEnd}},
       {"ONLOAD", "START", "BUFFERING_COMPLETE"}},
      {"StallDuringPlayback",
       {{S::Request}, {S::Play}, {S::BufStart}, {S::Advance, 700}, {S::BufEnd}},
       {"ONLOAD", "START", "BUFFERING_START", "BUFFERING_COMPLETE"}},
      {"SeeksAndErrorsCountInEveryState",
       {{S::SeekStart}, {S::SeekDone, 1000}, {S::Error}},
       {"SEEK_START", "SEEK_COMPLETE", "ERROR"}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case begins from a fresh session, as the total and position set by one case would
    // otherwise decide between COMPLETE and ENDED in the next. The recorder is cleared after both
    // resets so that records they might cause are not counted.
    store->reset(kSession);
    probe->reset(kSession);
    recorder.clear();
    runSteps(probe, store, c.steps);
    EXPECT_EQ(recorder.names(), c.expected);
    for (const Seen& s : recorder.all()) {
      const auto it = descriptions().find(s.name);
      if (it != descriptions().end()) {
        EXPECT_EQ(s.record.metrics.pbEventInfo.desc, it->second) << s.name;
      }
      // Statistics have a sender of their own, ONLOAD and ERROR go out at once, and the remaining
      // records go to the gated sender, which keeps them pending until the session is registered.
      const Role expectedRole = s.name == kStats ? Role::Statistics
                                : (s.name == "ONLOAD" || s.name == "ERROR") ? Role::Immediate
                                                                            : Role::Gated;
      EXPECT_EQ(s.role, expectedRole) << s.name;
    }
  }
}

TEST_F(PlayerStateMachineTest, StartLatencyIsTimeFromRequestToPlaying) {
  probe->reportUserInitiatedPlayback();
  VQClock::advanceMs(1500);
  probe->reportPlayerState(PLAYING);
  const Seen start = recorder.last("START");
  // Fatal on purpose: the next line indexes the first element and must not run on an empty list.
  ASSERT_EQ(start.record.metrics.playbackInfos.size(), 1u);
  EXPECT_EQ(start.record.metrics.playbackInfos[0].latency, 1500.0);
}

// Only the 3000 ms between the pause and the second PLAYING count. The 5000 ms played before the
// pause are not part of it.
TEST_F(PlayerStateMachineTest, ResumeCarriesThePauseDuration) {
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Pause},
                          {S::Advance, 3000}, {S::Play}});
  const Seen resume = recorder.last("RESUME");
  ASSERT_EQ(resume.record.metrics.playbackInfos.size(), 1u);
  EXPECT_EQ(resume.record.metrics.playbackInfos[0].pauseDuration, 3000);
}

// The player is paused for 1000 + 2000 + 1000 = 4000 ms, of which the seek takes 2000. The seek
// reports its own 2000 and the resume reports the remaining 2000, so the same time is not counted
// twice.
TEST_F(PlayerStateMachineTest, SeekWhilePausedIsNotCountedAsPause) {
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Pause},
                          {S::Advance, 1000}, {S::SeekStart}, {S::Advance, 2000},
                          {S::SeekDone, 20000}, {S::Advance, 1000}, {S::Play}});
  EXPECT_EQ(recorder.last("SEEK_COMPLETE").record.metrics.playbackInfos.at(0).seekDuration, 2000);
  EXPECT_EQ(recorder.last("RESUME").record.metrics.playbackInfos.at(0).pauseDuration, 2000);
}

// The duration stops at 4000 ms and stays there through the 10000 ms pause. After the resume it
// continues from that value, so one more second gives 5000 and not 15000.
TEST_F(PlayerStateMachineTest, PlayDurationIsFrozenWhilePausedAndExcludesPauses) {
  EXPECT_EQ(probe->getPlaybackDuration(), 0);
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 4000}, {S::Pause},
                          {S::Advance, 10000}});
  EXPECT_EQ(probe->getPlaybackDuration(), 4000);
  // The record's signature holds whole seconds, whereas getPlaybackDuration returns milliseconds.
  EXPECT_EQ(recorder.last("PAUSE").record.signature.playDuration, 4);
  runSteps(probe, store, {{S::Play}, {S::Advance, 1000}});
  EXPECT_EQ(probe->getPlaybackDuration(), 5000);
}

// Both views play for 5 s. In the paused one, the 10 s between pause and stop must not turn the
// result into 15.
TEST_F(PlayerStateMachineTest, RecordsAfterAStopKeepThePlayDurationOfTheStop) {
  const struct {
    const char* name;
    std::vector<Step> view;  // ends with the stop, 5 s played
  } cases[] = {
      {"StopWhilePlaying", {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop}}},
      {"StopWhilePaused",
       {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Pause}, {S::Advance, 10000}, {S::Stop}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store->reset(kSession);
    probe->reset(kSession);
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset", "Asset", "video");
    recorder.clear();
    runSteps(probe, store, c.view);
    EXPECT_EQ(playDurationOnTheWire(recorder.last("ENDED")), 5);
    // The error comes one minute after the stop and the next request another minute later. If the
    // play clock were still running they would carry 65 and 125 instead of 5.
    runSteps(probe, store, {{S::Advance, 60000}, {S::Error}, {S::Advance, 60000}, {S::Request}});
    EXPECT_EQ(playDurationOnTheWire(recorder.last("ERROR")), 5);
    EXPECT_EQ(playDurationOnTheWire(recorder.last("ONLOAD")), 5);  // the next view's request
  }
}

// The second START must show neither the 5 s played in the first view nor the second that passes
// between its own request and PLAYING.
TEST_F(PlayerStateMachineTest, StartOfANewViewCarriesZeroPlayDuration) {
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop},
                          {S::Advance, 1000}, {S::Request}, {S::Advance, 1000}, {S::Play}});
  const std::vector<Seen> starts = recorder.matching("START");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(playDurationOnTheWire(starts[0]), 0);
  EXPECT_EQ(playDurationOnTheWire(starts[1]), 0);
  // From there on the new view counts its own time.
  runSteps(probe, store, {{S::Advance, 3000}, {S::Pause}});
  // Three seconds since the second START. A total carried over from the first view would give 8.
  EXPECT_EQ(playDurationOnTheWire(recorder.last("PAUSE")), 3);
}

// The ad plays for 4 s between the request and the first PLAYING. That value belongs to the ad's
// records, and the START that follows has to be back at zero.
TEST_F(PlayerStateMachineTest, StartAfterAPreRollCarriesZeroPlayDuration) {
  // An ad record writes the ad's play time into the record's play duration.
  VQAdvertisementInformation ad;
  ad.adId = "pre-roll";
  probe->reportAdInfo(&ad);  // the ad records carry the kept ad record's values
  probe->reportUserInitiatedPlayback();
  probe->reportAdState(VQPathweaveSDK::AD_REQUEST);
  probe->reportAdState(VQPathweaveSDK::AD_IMPRESSION);
  probe->reportAdState(VQPathweaveSDK::AD_PLAY);
  VQClock::advanceMs(4000);
  probe->reportAdState(VQPathweaveSDK::AD_COMPLETE);
  EXPECT_EQ(playDurationOnTheWire(recorder.last("AD_COMPLETE")), 4);
  probe->reportPlayerState(PLAYING);
  EXPECT_EQ(playDurationOnTheWire(recorder.last("START")), 0);
}

// The first view lasts 6 s with a 3 s stall, which leaves 3. The second lasts 10 s with a 2 s
// stall, which leaves 8. Subtracting the session's whole stall time of 5 s from the second view
// would wrongly give 5.
TEST_F(PlayerStateMachineTest, PlayDurationSubtractsOnlyTheStallsOfItsOwnView) {
  // First view: 3 s played around a 3 s stall.
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 2000}, {S::BufStart},
                          {S::Advance, 3000}, {S::BufEnd}, {S::Advance, 1000}, {S::Stop}});
  EXPECT_EQ(playDurationOnTheWire(recorder.last("ENDED")), 3);
  // Second view of the same session: 8 s played around a 2 s stall of its own.
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 4000}, {S::BufStart},
                          {S::Advance, 2000}, {S::BufEnd}, {S::Advance, 4000}, {S::Pause}});
  const Json::Value pause = payloadOf(recorder.last("PAUSE"));
  EXPECT_EQ(pause["pd"].asInt(), 8);
  // The stall sums the payload carries stay the session's.
  const Json::Value& sample = pause["qd"][0]["pif"][0];
  // The 3000 ms stall of the first view plus the 2000 ms stall of the second. These sums run on
  // across views, unlike the play duration checked above.
  EXPECT_EQ(sample["sb"].asInt(), 5000);
  EXPECT_EQ(sample["sbc"].asInt(), 5000);
}

// PLAYING after a stop, with no request in between, opens a new session by itself if the old one
// was registered. The new session has its own id and the automatic restart index, but keeps the
// producer address, time offset and custom tags.
TEST_F(PlayerStateMachineTest, AutomaticRestartAfterRegisteredStopKeepsConfiguration) {
  registerSession(kSession);
  store->setServerTimeOffset(-250);
  store->setCustomMetadata("channel", "news");
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop}});
  const std::string firstSession = recorder.last("ENDED").record.metrics.streamId.sessionId;
  // Leaves only the restart's own records for the comparison of names below. The old session id
  // has to be read before this.
  recorder.clear();

  VQClock::advanceMs(1000);
  probe->reportPlayerState(PLAYING);

  EXPECT_EQ(probe->activeCommand(), MetricsStorage::kAutoRestartCmdId);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"ONLOAD", "START"}));
  const Seen start = recorder.last("START");
  EXPECT_NE(start.record.metrics.streamId.sessionId, firstSession);
  EXPECT_EQ(start.record.metrics.customTags.at("channel"), "news");
  EXPECT_EQ(store->getBackendProducerUrl(), "http://127.0.0.1:9/producer");
  EXPECT_EQ(store->getServerTimeOffset(), -250);
  // No second registration is reported in this test: the new session takes over the registered
  // state, so it can send and has its timer armed as soon as it starts.
  EXPECT_TRUE(probe->readyToSendBeacons());
  EXPECT_TRUE(probe->statisticsTimerArmed());

  // The earlier index's late outcome changes nothing.
  probe->onSessionRegistered(false, kSession);
  // A refusal for the active index would make the probe ignore this pause. That a PAUSE is still
  // recorded shows that the outcome was matched against the active command and discarded.
  probe->reportPlayerState(PAUSED);
  EXPECT_EQ(recorder.names().back(), "PAUSE");
}

// Every store value the automatic restart saves and puts back, as one comparable text (the
// mode is left out: the restart always ends with bitrate optimisation disabled).
std::string restartedConfiguration(MetricsStorage* store) {
  // The separators keep neighbouring fields apart, so that a value moving from one field to the
  // next changes the text. A setting the restart should preserve has to be added here as well, or
  // losing it would go unnoticed by the comparison.
  std::ostringstream out;
  // Nine slots because getContentMetadata fills nine strings. The stream information uses the
  // first five, which are written out before the second call overwrites them.
  std::string t[9];
  store->getStreamInfo(t[0], t[1], t[2], t[3], t[4]);
  out << t[0] << '|' << t[1] << '|' << t[2] << '|' << t[3] << '|' << t[4] << '\n';
  store->getContentMetadata(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
  for (const std::string& text : t) out << text << '|';
  out << '\n' << store->getBackendStatsInterval() << '|' << store->getBackendTimestamp() << '|'
      << store->getBackendProducerUrl() << '|' << store->getCFValue() << '|'
      << store->getMaxStepsUp() << '|' << store->getMaxStepsDown() << '|'
      << store->getFernwickPermission() << store->getVideoQoEPermission()
      << store->getAdQoEPermission() << '|' << store->getServerTimeOffset() << '\n';
  double latitude = 0, longitude = 0;
  store->getLocation(latitude, longitude);
  out << store->getIsLive() << '|' << store->getTotalDuration() << '|' << latitude << '|'
      << longitude << '\n';
  std::string maxRes, minRes, format;
  double maxFps = 0, minFps = 0;
  uint32_t profiles = 0;
  store->getStreamMediaInfo(maxRes, minRes, format, maxFps, minFps, profiles);
  out << maxRes << '|' << minRes << '|' << format << '|' << maxFps << '|' << minFps << '|'
      << profiles << '\n';
  for (const auto& tag : store->getCustomMetadata()) out << tag.first << '=' << tag.second << ';';
  return out.str();
}

// The store is filled with values distinct enough that one left at a default or put back into the
// wrong field shows up. One of the three permissions is false for the same reason.
TEST_F(PlayerStateMachineTest, AutomaticRestartRestoresTheSavedConfiguration) {
  store->setRegistrationInfo(45, "http://127.0.0.1:9/producer", 1699999999000, "", 2.5, 3, 2,
                             true, false, true);
  probe->onSessionRegistered(true, kSession);
  store->setServerTimeOffset(-250);
  store->setAssetMetadata("movie", "widevine", "7", "drama", "2", "Series");
  store->setTotalDuration(600000);
  store->setIsLive(true);
  store->setLocation(48.25, 11.5);
  store->setStreamMediaInfo("1920x1080", "640x360", "HLS", 30.0f, 25.0f, 4);
  store->setCustomMetadata("channel", "news");
  store->setCustomMetadata("region", "south");
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop}});
  // Taken after the stop and before the restart, so it is the state the restart has to reproduce.
  const std::string before = restartedConfiguration(store);

  VQClock::advanceMs(1000);
  probe->reportPlayerState(PLAYING);

  // Without this check the comparison could pass for the wrong reason: if no restart took place,
  // the store would simply be unchanged.
  ASSERT_EQ(probe->activeCommand(), MetricsStorage::kAutoRestartCmdId);
  EXPECT_EQ(restartedConfiguration(store), before);
  std::string mode;
  store->getMode(mode);
  // Checked separately because the restart sets the mode itself instead of restoring it.
  EXPECT_EQ(mode, ExperienceProbe::kKDXModeDisabled);
}

// With no registration outcome yet there is no configuration to carry over, so PLAYING opens
// another view under the same index. This needs a view that had played: in the sequence table,
// PLAYING after a view stopped before it ever played produces nothing.
TEST_F(PlayerStateMachineTest, PlayingAfterStopBeforeRegistrationStaysInTheSession) {
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop},
                          {S::Advance, 1000}, {S::Play}});
  EXPECT_EQ(probe->activeCommand(), kSession);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"ONLOAD", "START", kStats, "ENDED", "ONLOAD", "START"}));
  EXPECT_FALSE(probe->readyToSendBeacons());
  // ONLOAD goes out by the immediate sender, while records such as START and ENDED collect here
  // until the registration arrives.
  EXPECT_GT(probe->sender(Role::Gated)->pendingCount(), 0u);
  // The real outcome still applies to the session.
  registerSession(kSession);
  EXPECT_TRUE(probe->readyToSendBeacons());
  EXPECT_EQ(probe->sender(Role::Gated)->pendingCount(), 0u);
}

// ONLOAD was recorded before the refusal. Afterwards PLAYING, PAUSED and STOPPED leave no record,
// but an error is still reported.
TEST_F(PlayerStateMachineTest, RefusedRegistrationIgnoresPlayerStatesOnly) {
  probe->reportUserInitiatedPlayback();
  probe->onSessionRegistered(false, kSession);
  runSteps(probe, store, {{S::Play}, {S::Pause}, {S::Stop}, {S::Error}});
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"ONLOAD", "ERROR"}));
}

// The timer needs both a registered session and a playing view, in either order. Here playback
// comes first and the registration is what arms it; the next test has them the other way round.
TEST_F(PlayerStateMachineTest, TimerArmsWhenRegistrationCompletesDuringPlayback) {
  runSteps(probe, store, {{S::Request}, {S::Play}});
  EXPECT_FALSE(probe->statisticsTimerArmed());
  registerSession(kSession);
  EXPECT_TRUE(probe->statisticsTimerArmed());
}

TEST_F(PlayerStateMachineTest, StopDisarmsTimerAndLateRegistrationDoesNotRearmIt) {
  registerSession(kSession);
  runSteps(probe, store, {{S::Request}, {S::Play}});
  EXPECT_TRUE(probe->statisticsTimerArmed());
  probe->reportPlayerState(STOPPED);
  EXPECT_FALSE(probe->statisticsTimerArmed());

  // A view that stopped before its registration completed gets no timer from it.
  store->reset(kSession + 1);
  // Uses a new index so that the registration already reported for the first session does not
  // apply to this one.
  probe->reset(kSession + 1);
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Stop}});
  registerSession(kSession + 1);
  EXPECT_FALSE(probe->statisticsTimerArmed());
}

// The request after the stop is what separates this from an automatic restart: the session and its
// registration stay, and the second PLAYING arms the timer again without another registration.
TEST_F(PlayerStateMachineTest, SecondRegisteredViewEndsAndDisarmsItsTimer) {
  registerSession(kSession);
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 5000}, {S::Stop}, {S::Request},
                          {S::Play}});
  EXPECT_TRUE(probe->statisticsTimerArmed());
  runSteps(probe, store, {{S::Advance, 5000}, {S::Stop}});
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"ONLOAD", "START", kStats, "ENDED",
                                                        "ONLOAD", "START", kStats, "ENDED"}));
  EXPECT_FALSE(probe->statisticsTimerArmed());
  EXPECT_EQ(probe->activeCommand(), kSession);  // a new request is no automatic restart
}

// Customer records normally follow the player record they accompany, but the one for START comes
// before it. A seek has a customer record only on completion, a stall only at its start, and
// statistics have none. The position of each name in the list is part of what is tested.
TEST_F(PlayerStateMachineTest, CustomerEventsAccompanyThePlayerEvents) {
  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider("plrp");
  runSteps(probe, store, {{S::Request}, {S::Play}, {S::Advance, 2000}, {S::Pause}, {S::Play},
                          {S::BufStart}, {S::SeekStart}, {S::SeekDone, 100}, {S::Error}});
  // The store is shared with the tests that run later and the fixture does not touch this switch,
  // so it is turned off here, ahead of the checks.
  store->setCustomerRoutingEnabled(false);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"ONLOAD", "_plrp_ONLOAD", "_plrp_START", "START", kStats,
                                      "PAUSE", "_plrp_PAUSE", "RESUME", "_plrp_RESUME",
                                      "BUFFERING_START", "_plrp_BUFFERING", "SEEK_START",
                                      "SEEK_COMPLETE", "_plrp_SEEKED", "ERROR", "_plrp_ERROR"}));
  const Seen customerStart = recorder.last("_plrp_START");
  EXPECT_EQ(customerStart.record.metrics.pbEventInfo.eventId, "_plrp_START");
  // The customer record has its own wording, with a lower-case "attempted", so the table of player
  // descriptions does not apply to it.
  EXPECT_EQ(customerStart.record.metrics.pbEventInfo.desc, "Playback attempted to start");
  // The customer copy of an error takes the same immediate route as the error itself and does not
  // wait for registration.
  EXPECT_EQ(recorder.last("_plrp_ERROR").role, Role::Immediate);
}

}  // namespace
