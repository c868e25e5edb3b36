// The probe's descriptive and track reports: customer registration and its refusals, the
// rendition-change comparison and its compact description, track/volume/rate/CDN events, the
// overridden metrics and the customer progress marks of a position report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "ExperienceProbe.h"
#include "MetricsStorage.h"
#include "ProbeRecorder.h"
#include "VQClock.h"
#include "VQLogger.h"

namespace {

using Role = ExperienceProbe::SenderRole;
using Seen = ProbeRecorder::Seen;
namespace sdk = VQPathweaveSDK;

constexpr int64_t kStartMs = 1700000000000;
// Tests that need a second session use this id plus one, and TearDown uses it plus 100, so a reset
// never names the session that is just running.
constexpr int64_t kSession = 11;

class ProbeReportsTest : public ::testing::Test {
 protected:
  // Both singletons are reset under the same session id before the stream is described, as a reset
  // after setStreamInfo could undo it. The recorder comes last, so a test's list starts with its
  // own reports.
  void SetUp() override {
    VQClock::setDrivenMs(kStartMs);
    MetricsStorage::setCustomerInfo("1234", "subscriber", "type", "tag", 0);
    probe = ExperienceProbe::getInstance();
    store = MetricsStorage::instance();
    store->reset(kSession);
    probe->reset(kSession);
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset", "Asset", "video");
    recorder.install();
  }
  // Customer routing and log level live in shared state that outlasts the fixture. Both are put
  // back here, even when a test leaves early through a failed ASSERT.
  void TearDown() override {
    recorder.uninstall();
    store->setCustomerRoutingEnabled(false);
    probe->reset(kSession + 100);
    VQLogger::logLevel = VQLogger::kErrorLevel;
    VQClock::useWallClock();
  }

  ExperienceProbe* probe = nullptr;
  MetricsStorage* store = nullptr;
  ProbeRecorder recorder;
};

// ---- customer registration ----

struct RegistrationCase {
  const char* name;
  const char* playerName;
  const char* customerId;
  const char* component;
  bool accepted;
  const char* errorText;
};

void PrintTo(const RegistrationCase& c, std::ostream* out) { *out << c.name; }

class RegistrationTest : public ProbeReportsTest,
                         public ::testing::WithParamInterface<RegistrationCase> {};

TEST_P(RegistrationTest, MissingArgumentsAreRefusedWithTheirText) {
  const RegistrationCase& c = GetParam();
  CapturedStderr err;
  const bool result = ExperienceProbe::registerCustomerInformation(
      c.playerName, c.customerId, c.component, "sub-1", "example.org", "premium", "tag-1", 0);
  // Taken before the expectations, so that the captured text holds what the registration wrote and
  // nothing else.
  const std::string written = err.release();
  EXPECT_EQ(result, c.accepted);
  EXPECT_EQ(written, c.errorText);
  // An accepted call is read back from three places, because its arguments are spread over the
  // store: customer data, player with domain, and the component name.
  if (c.accepted) {
    EXPECT_TRUE(ExperienceProbe::getRegistrationStatus());
    std::string customer, subscriber, type, tag, player, domain;
    MetricsStorage::getCustomerInfo(customer, subscriber, type, tag);
    MetricsStorage::getPlayerDomainInfo(player, domain);
    EXPECT_EQ(customer, c.customerId);
    EXPECT_EQ(player, c.playerName);
    EXPECT_EQ(domain, "example.org");
    EXPECT_EQ(store->getPlayerComponent(), c.component);
  }
}

// A missing customer id and a missing player name share one text, while the component has its own.
// An empty string counts as missing.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RegistrationTest,
    ::testing::Values(
        RegistrationCase{"NoCustomer", "player", "", "component", false,
                         "Invalid Arg. Player Name or Customer Id Missing\n"},
        RegistrationCase{"NoPlayer", "", "5678", "component", false,
                         "Invalid Arg. Player Name or Customer Id Missing\n"},
        RegistrationCase{"NoComponent", "player", "5678", "", false,
                         "Invalid Arg. Component Name Missing\n"},
        RegistrationCase{"Complete", "player", "5678", "component", true, ""}),
    [](const ::testing::TestParamInfo<RegistrationCase>& info) { return info.param.name; });

// The second call has a valid customer id and fails on the component alone. The stored "1111"
// therefore shows that the arguments are checked before anything is written, and the earlier
// registration stays in force.
TEST_F(ProbeReportsTest, RefusedRegistrationKeepsTheStoredCustomer) {
  ASSERT_TRUE(ExperienceProbe::registerCustomerInformation("player", "1111", "component", "s",
                                                           "d", "t", "g", 0));
  CapturedStderr err;
  EXPECT_FALSE(ExperienceProbe::registerCustomerInformation("player", "2222", "", "s", "d", "t",
                                                            "g", 0));
  // Takes the refusal's error line off the capture; its text is already covered by the
  // parameterized cases.
  err.release();
  std::string customer, subscriber, type, tag;
  MetricsStorage::getCustomerInfo(customer, subscriber, type, tag);
  EXPECT_EQ(customer, "1111");
  EXPECT_TRUE(ExperienceProbe::getRegistrationStatus());
}

// ---- rendition change ----

SegmentInfo segment(int64_t bitrate, const std::string& res, const std::string& audio,
                    const std::string& video, double fps) {
  // Just these five values are set, the ones the comparison looks at; other members keep their
  // defaults.
  SegmentInfo s;
  s.cbrBitrate = bitrate;
  s.res = res;
  s.aCodec = audio;
  s.vCodec = video;
  s.fps = fps;
  return s;
}

// A pair of renditions with the description, and the numbers of upward and downward shifts the
// switch must add. An empty description also means a false return value and no event.
struct RenditionCase {
  const char* name;
  SegmentInfo previous;
  SegmentInfo next;
  const char* description;  // "" when nothing changed
  int upShifts;
  int downShifts;
};

void PrintTo(const RenditionCase& c, std::ostream* out) { *out << c.name; }

class RenditionChangeTest : public ProbeReportsTest,
                            public ::testing::WithParamInterface<RenditionCase> {};

// The comparison has three outcomes that must agree: the return value, the gated event with its
// description, and the shift counts the store later puts into a statistics record.
TEST_P(RenditionChangeTest, ChangedValuesFormTheCompactDescription) {
  const RenditionCase& c = GetParam();
  const bool changed = probe->reportRenditionChange(c.previous, c.next);
  const std::string expected = c.description;
  EXPECT_EQ(changed, !expected.empty());
  const std::vector<Seen> events = recorder.matching("RENDITION_CHANGE");
  if (expected.empty()) {
    EXPECT_TRUE(events.empty());
  } else {
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.metrics.pbEventInfo.desc, expected);
    EXPECT_EQ(events[0].role, Role::Gated);
  }
  // Time has to pass before the store is asked for a statistics record; the newest playback entry
  // in it then shows the shift counts.
  VQClock::advanceMs(2000);
  MetricBundle stats;
  ASSERT_TRUE(store->getSerializedStatsRecord(stats));
  ASSERT_FALSE(stats.metrics.playbackInfos.empty());
  // A count the store has nothing for stays unset (negative) in the sample.
  EXPECT_EQ(std::max(stats.metrics.playbackInfos.back().upShiftCount, 0), c.upShifts);
  EXPECT_EQ(std::max(stats.metrics.playbackInfos.back().downShiftCount, 0), c.downShifts);
}

// Unset values are treated differently on the two sides. An unset new value is no change, so a
// next rendition without values gives nothing. An unset previous value is written as "NA" for
// codecs, 0 for numbers and "0x0" for the resolution, and a first bitrate such as 0@2500 counts as
// no upward shift. A NaN frame rate is also written as 0.
INSTANTIATE_TEST_SUITE_P(
    Switches, RenditionChangeTest,
    ::testing::Values(
        RenditionCase{"UpInBitrateResolutionAndFrameRate",
                      segment(800, "640x360", "aac", "avc1", 25.0),
                      segment(1600, "960x540", "aac", "avc1", 29.97),
                      R"({"B":"800@1600","F":"25@29.97","R":"640x360@960x540"})", 1, 0},
        RenditionCase{"DownInBitrateOnly", segment(1600, "960x540", "aac", "avc1", 30.0),
                      segment(800, "960x540", "aac", "avc1", 30.0), R"({"B":"1600@800"})", 0,
                      1},
        RenditionCase{"OnlyPreviousValuesSet", segment(800, "640x360", "aac", "avc1", 25.0),
                      segment(0, "", "", "", 0.0), "", 0, 0},
        RenditionCase{"FirstRendition", segment(-1, "", "", "", 0.0),
                      segment(2500, "1280x720", "mp4a", "hvc1", 30.0),
                      R"({"A":"NA@mp4a","B":"0@2500","F":"0@30","R":"0x0@1280x720","V":"NA@hvc1"})",
                      0, 0},
        RenditionCase{"CodecsOnly", segment(800, "640x360", "aac", "avc1", 25.0),
                      segment(800, "640x360", "ec-3", "hvc1", 25.0),
                      R"({"A":"aac@ec-3","V":"avc1@hvc1"})", 0, 0},
        RenditionCase{"NaNPreviousFrameRate",
                      segment(800, "640x360", "aac", "avc1",
                              std::numeric_limits<double>::quiet_NaN()),
                      segment(800, "640x360", "aac", "avc1", 23.976), R"({"F":"0@23.976"})",
                      0, 0},
        RenditionCase{"NothingDiffers", segment(800, "640x360", "aac", "avc1", 25.0),
                      segment(800, "640x360", "aac", "avc1", 25.0), "", 0, 0}),
    [](const ::testing::TestParamInfo<RenditionCase>& info) { return info.param.name; });

TEST_F(ProbeReportsTest, RenditionChangeIsRecordedEvenWhenNothingChanged) {
  probe->reportRenditionChange(segment(800, "640x360", "", "", 0.0),
                               segment(1600, "960x540", "", "", 0.0));
  PlaybackInfo recorded;
  {
    MetricsStorage::ScopedLock lock;
    recorded = store->renditionChange_;
  }
  EXPECT_EQ(recorded.prevBitrate, 800);
  EXPECT_EQ(recorded.bitrate, 1600);
  EXPECT_EQ(recorded.prevResWidth, 640);
  EXPECT_EQ(recorded.prevResHeight, 360);
  EXPECT_EQ(recorded.resWidth, 960);
  EXPECT_EQ(recorded.resHeight, 540);

  // Bitrate 0 and empty texts mean no new values, so the call reports no change. Yet it still
  // overwrites the 800 to 1600 entry, and the record is compared with an empty one to show that no
  // old values remain.
  EXPECT_FALSE(probe->reportRenditionChange(segment(1600, "960x540", "", "", 0.0),
                                            segment(0, "", "", "", 0.0)));
  {
    MetricsStorage::ScopedLock lock;
    recorded = store->renditionChange_;
  }
  EXPECT_EQ(recorded, PlaybackInfo());
}

// The point goes along with the last zero, so 30.0 becomes "30" and not "30.". A value too small
// for the digits kept, such as 0.0000001, ends as "0" and not as an empty text.
TEST_F(ProbeReportsTest, DoubleToStringDropsTrailingZerosAndPoint) {
  const std::vector<std::pair<double, std::string>> table = {
      {29.97, "29.97"}, {30.0, "30"}, {0.0, "0"}, {23.976, "23.976"}, {100.5, "100.5"},
      {0.0000001, "0"}};
  for (const auto& [value, text] : table) EXPECT_EQ(ExperienceProbe::doubleToString(value), text);
}

// ---- track, volume, rate and CDN ----

TEST_F(ProbeReportsTest, TrackVolumeAndRateEventsCarryTheirTexts) {
  // The four reports take different routes: the two track changes build their text from old and
  // new value, the volume passes the caller's text through, and the rate change has a fixed one.
  probe->reportSubtitleTrackChange("en", "fr");
  probe->reportAudioTrackChange("stereo", "5.1");
  probe->reportVolumeChange("Volume 40");
  probe->reportPlaybackRateChange();
  const std::vector<Seen> records = recorder.all();
  ASSERT_EQ(recorder.names(), (std::vector<std::string>{"SUBTITLE_CHANGE", "AUDIO_CHANGE",
                                                        "VOLUME_CHANGE", "RATE_CHANGE"}));
  EXPECT_EQ(records[0].record.metrics.pbEventInfo.desc, "Prev: en, New: fr");
  EXPECT_EQ(records[1].record.metrics.pbEventInfo.desc, "Prev: stereo, New: 5.1");
  EXPECT_EQ(records[2].record.metrics.pbEventInfo.desc, "Volume 40");
  EXPECT_EQ(records[3].record.metrics.pbEventInfo.desc, "Playback Rate Changed");
}

// The first CDN is remembered without an event, and the same one again changes nothing. That
// "beta" names "alpha" as its predecessor proves that the empty value and the other dimension did
// not replace the stored one.
TEST_F(ProbeReportsTest, OnlyADifferentCdnIsAChange) {
  probe->reportStringDimension(sdk::CDN, "alpha");
  probe->reportStringDimension(sdk::CDN, "alpha");
  probe->reportStringDimension(sdk::CDN, "");  // ignored
  probe->reportStringDimension(static_cast<sdk::VQStringDimension>(1), "gamma");  // ignored
  probe->reportStringDimension(sdk::CDN, "beta");
  ASSERT_EQ(recorder.names(), std::vector<std::string>{"CDN_CHANGE"});
  EXPECT_EQ(recorder.last("CDN_CHANGE").record.metrics.pbEventInfo.desc,
            "Prev: alpha, New: beta");

  // A new session starts without a CDN: its first one is no change.
  store->reset(kSession + 1);
  probe->reset(kSession + 1);
  recorder.clear();
  probe->reportStringDimension(sdk::CDN, "gamma");
  EXPECT_TRUE(recorder.names().empty());
}

// The event name selects the sender: the player error goes out at once, while an ordinary name
// waits behind the gate. For the ad name, the test pins that it is passed on unchanged.
TEST_F(ProbeReportsTest, ApplicationEventsChooseTheirRecordAndSender) {
  probe->reportEventAndDescription("APP_NOTE", "free text");
  probe->reportEventAndDescription("PLAYER_ERROR_X", "bad");
  probe->reportEventAndDescription("AD_CUSTOM", "ad side");
  const std::vector<Seen> records = recorder.all();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].role, Role::Gated);
  EXPECT_EQ(records[0].record.metrics.pbEventInfo.desc, "free text");
  EXPECT_EQ(records[1].role, Role::Immediate);
  EXPECT_EQ(records[2].name, "AD_CUSTOM");
}

// ---- overridden metrics ----

TEST_F(ProbeReportsTest, LatencyOverrideBeforeStartIsTheStartLatency) {
  probe->reportMetricValue(sdk::LATENCY, "1234");
  probe->reportUserInitiatedPlayback();
  // The measured latency would be 300; the override must win over it, and it is given as text and
  // compared as the number 1234.
  VQClock::advanceMs(300);
  probe->reportPlayerState(sdk::PLAYING);
  const Seen start = recorder.last("START");
  ASSERT_FALSE(start.record.metrics.playbackInfos.empty());
  EXPECT_EQ(start.record.metrics.playbackInfos[0].latency, 1234.0);
}

// The first "START" has already gone out with the measured 300 ms, so the override cannot change
// it. It is kept instead, and the null report that follows must not erase it.
TEST_F(ProbeReportsTest, LatencyOverrideAfterStartIsLoggedAndUsedByTheNextStart) {
  probe->reportUserInitiatedPlayback();
  VQClock::advanceMs(300);
  probe->reportPlayerState(sdk::PLAYING);
  // The level is raised just for the captured stretch, because the notice is expected at debug
  // level, and put back before the second half of the test.
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr err;
  probe->reportMetricValue(sdk::LATENCY, "750");
  probe->reportMetricValue(sdk::LATENCY, nullptr);  // keeps "750"
  const std::string written = err.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  EXPECT_NE(written.find("reportMetricValue for Latency in unsupported state, latency value "
                         "already communicated to backend."),
            std::string::npos)
      << written;
  EXPECT_EQ(recorder.last("START").record.metrics.playbackInfos[0].latency, 300.0);

  // A stop before registration, then play again: a new view of the same session.
  probe->reportPlayerState(sdk::STOPPED);
  VQClock::advanceMs(1000);
  // The new view starts 1000 ms after the stop, yet its latency is the kept 750, so the override
  // replaces a measurement here as well.
  probe->reportPlayerState(sdk::PLAYING);
  ASSERT_EQ(recorder.matching("START").size(), 2u);
  EXPECT_EQ(recorder.last("START").record.metrics.playbackInfos[0].latency, 750.0);
}

// No level is set here, so the line must pass at the error level that TearDown restores. The
// refused metric leaves no record.
TEST_F(ProbeReportsTest, UnsupportedMetricWritesAnErrorLineAtTheDefaultLevel) {
  CapturedStderr err;
  probe->reportMetricValue(sdk::UNSUPPORTED_METRIC, "x");
  const std::string written = err.release();
  EXPECT_NE(written.find("/E/ExperienceProbe]"), std::string::npos) << written;
  EXPECT_NE(written.find("not supported"), std::string::npos) << written;
  EXPECT_TRUE(recorder.all().empty());
}

// These two metrics form no event in this test's checks; they go into the store, where the URL
// replaces the one set by SetUp. Of the nine metadata texts, the DRM value alone is of interest.
TEST_F(ProbeReportsTest, ManifestUrlAndDrmProtectionReachTheStore) {
  probe->reportMetricValue(sdk::MANIFEST_URL, "https://cdn.example/other.m3u8");
  probe->reportMetricValue(sdk::DRM_PROTECTION, "widevine");
  std::string url;
  store->getManifestURL(url);
  EXPECT_EQ(url, "https://cdn.example/other.m3u8");
  std::string assetId, assetName, videoId, contentType, drm, episode, genre, season, series;
  store->getContentMetadata(assetId, assetName, videoId, contentType, drm, episode, genre,
                            season, series);
  EXPECT_EQ(drm, "widevine");
}

// ---- playback position and progress marks ----

struct ProgressCase {
  const char* name;
  const char* customer;
  int64_t totalMs;  // 0: none reported
  std::vector<int64_t> positions;
  std::vector<std::string> expected;  // customer events and statistics, in order
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class ProgressMarkTest : public ProbeReportsTest,
                         public ::testing::WithParamInterface<ProgressCase> {};

// Customer routing and the provider must both be set before the first report; the provider's text
// also becomes part of the event names.
TEST_P(ProgressMarkTest, MarksFollowTheTableOrderOncePerView) {
  const ProgressCase& c = GetParam();
  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider(c.customer);
  // A total of 0 is not passed on, so that those cases run with no duration reported at all.
  if (c.totalMs > 0) store->setTotalDuration(c.totalMs);
  for (int64_t position : c.positions) {
    VQClock::advanceMs(1500);  // lets the statistics record before "complete" and "ENDED" form
    probe->reportPlaybackPos(position);
  }
  EXPECT_EQ(recorder.names(), c.expected);
  // The position is stored whether or not a mark was reached, also after a seek back or without a
  // total.
  EXPECT_EQ(store->playbackTime(), c.positions.back());
}

// Stands in the expected lists for the statistics record that comes before "complete" and again
// before "ENDED".
const std::string kMarkStats = ProbeRecorder::kStats;

// A seek catches up on every mark it passes, in order: 800 of 1000 gives the marks for 10, 25, 50
// and 75 percent. Shares are cut to whole milliseconds: for 999, 10 percent is 99.9 and takes
// effect at 99, 95 percent at 949 and 99 percent at 989, so 98, 948 and 988 fall one short. For a
// total of 5, the 10 percent share is cut to 0, yet position 0 still gives no mark.
INSTANTIATE_TEST_SUITE_P(
    Customers, ProgressMarkTest,
    ::testing::Values(
        ProgressCase{"FirstCustomerStepByStep", "plrp", 1000, {99, 100, 250},
                     {"_plrp_progressmark", "_plrp_firstquartile"}},
        ProgressCase{"SecondCustomerSeekToEightyPercent", "qymk", 1000, {800},
                     {"_qymk_progressmark", "_qymk_firstquartile", "_qymk_midpoint",
                      "_qymk_thirdquartile"}},
        ProgressCase{"SeekBackAndForthNeverRepeats", "plrp", 1000, {500, 0, 600, 100, 960, 990},
                     {"_plrp_progressmark", "_plrp_firstquartile", "_plrp_midpoint",
                      "_plrp_thirdquartile", kMarkStats, "_plrp_complete", kMarkStats,
                      "_plrp_ENDED"}},
        ProgressCase{"ThresholdsAreTruncatedShares", "qymk", 999, {98, 99, 948, 949, 988, 989},
                     {"_qymk_progressmark", "_qymk_firstquartile", "_qymk_midpoint",
                      "_qymk_thirdquartile", kMarkStats, "_qymk_complete", kMarkStats,
                      "_qymk_ENDED"}},
        ProgressCase{"ZeroPositionIsNotTenPercent", "qymk", 5, {0}, {}},
        ProgressCase{"NoTotalNoMark", "plrp", 0, {100, 900}, {}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return info.param.name; });

// The marks belong to one view: a new session's view reaches them again.
TEST_F(ProbeReportsTest, MarksStartAnewInANewSession) {
  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider("plrp");
  store->setTotalDuration(1000);
  // A jump to 30 percent reaches the marks for 10 and 25 percent at once, so both are used up in
  // the first session.
  probe->reportPlaybackPos(300);
  ASSERT_EQ(recorder.names(), (std::vector<std::string>{"_plrp_progressmark",
                                                        "_plrp_firstquartile"}));

  store->reset(kSession + 1);
  probe->reset(kSession + 1);
  recorder.clear();
  // Routing, provider and total are set again after the resets, since the marks of the new view
  // depend on all three.
  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider("plrp");
  store->setTotalDuration(1000);
  // The marks come one by one this time: 100 reaches 10 percent, 300 reaches 25 and 600 reaches
  // 50. A mark remembered from the first session would be missing from the list.
  for (int64_t position : {100, 300, 600}) probe->reportPlaybackPos(position);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"_plrp_progressmark",
                                                        "_plrp_firstquartile",
                                                        "_plrp_midpoint"}));
}

// Without customer routing, position 990 is stored but sends nothing, and it must not use up the
// marks either: after routing is enabled, one report at 991 brings all six, though the content was
// already past them.
TEST_F(ProbeReportsTest, MarkDescriptionsAndNoMarksWithoutCustomerEndpoint) {
  store->setTotalDuration(1000);
  probe->reportPlaybackPos(990);
  EXPECT_TRUE(recorder.all().empty());
  EXPECT_EQ(store->playbackTime(), 990);

  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider("plrp");
  VQClock::advanceMs(1500);
  probe->reportPlaybackPos(991);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"_plrp_progressmark", "10% content viewed"}, {"_plrp_firstquartile", "25% content viewed"},
      {"_plrp_midpoint", "50% content viewed"},    {"_plrp_thirdquartile", "75% content viewed"},
      {"_plrp_complete", "95% content viewed"},     {"_plrp_ENDED", "Playback ended"}};
  // Looked up by name, because statistics records stand between the marks and would shift the
  // positions in the list.
  for (const auto& [name, description] : expected)
    EXPECT_EQ(recorder.last(name).record.metrics.pbEventInfo.desc, description) << name;
}

}  // namespace
