// MetricsStorage: session reset and ids, subscriber hashing, the fill rules of the event,
// statistics and ad-event records, the interval and bandwidth rules, source types, endpoints.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "MD5.h"
#include "MetricsStorage.h"
#include "VQClock.h"

namespace {

constexpr int64_t kT0 = 1700000000000;  // a present-day time, ms

// The store is one process-wide instance, so what a test sets can reach the next one. SetUp puts
// back the values that matter here, and the driven clock stands still unless a test advances it,
// which allows exact comparisons of timestamps.
class MetricsStorageTest : public ::testing::Test {
 protected:
    void SetUp() override {
        VQClock::setDrivenMs(kT0);
        MetricsStorage::disableVRTBuffering(false);
        // An ad pause outlives a reset, so one test's pause would reach the next test's records.
        store()->setAdPauseDuration(-1);
        // The reset follows the switch to the driven clock, so a time taken during the reset is
        // kT0 and not the wall-clock time.
        store()->reset(1);
    }
    // The clock setting is global as well and would otherwise stay frozen for tests outside this
    // fixture.
    void TearDown() override { VQClock::useWallClock(); }
    static MetricsStorage* store() { return MetricsStorage::instance(); }
    // Reads the working event record directly, under the store's lock. The returned string is
    // copied before the lock goes out of scope.
    static std::string sessionId() {
        MetricsStorage::ScopedLock lock;
        return store()->eventBundle_.metrics.streamId.sessionId;
    }
    // Builds one event record and checks that it holds exactly one playback sample, which lets the
    // tests look at a single sample through sampleOf(). EXPECT is used because ASSERT cannot
    // return from a function with a result.
    static MetricBundle event(const std::string& name, const std::string& desc = "d") {
        MetricBundle out;
        EXPECT_TRUE(store()->getSerializedEventRecord(name, desc, out));
        EXPECT_EQ(out.metrics.playbackInfos.size(), 1u);
        return out;
    }
    // Returns a reference into the bundle. When the argument is a temporary, as in
    // sampleOf(event("X")), it is valid only until the end of that full expression, so callers
    // copy the sample or use it at once.
    static const PlaybackInfo& sampleOf(const MetricBundle& b) {
        return b.metrics.playbackInfos.back();
    }
};

// ---------------------------------------------------------------- reset and session ids
TEST_F(MetricsStorageTest, EachResetGivesANewVersion4SessionId) {
    // Session ids are filled into the records by populateStreamID; reset fills none, so read
    // them through a record after setStreamInfo.
    MetricsStorage::setCustomerInfo("42", "", "", "", 0);
    ASSERT_TRUE(store()->setStreamInfo("", "", "", "", ""));
    const std::string first = sessionId();
    store()->reset(2);
    ASSERT_TRUE(store()->setStreamInfo("", "", "", "", ""));
    const std::string second = sessionId();
    // The clock has not moved between the two resets, so the difference cannot come from the time
    // at the end of the id; the part before it has to change.
    EXPECT_NE(first, second);
    // The third group starts with the version digit 4 and the fourth with one of 8, 9, a or b, the
    // variant digits of a random UUID. Thirteen decimal digits of a millisecond time follow the
    // UUID.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}-"
                          "[0-9]{13}");
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    EXPECT_TRUE(std::regex_match(second, form)) << second;
    // The UUID takes 36 characters and the hyphen after it one more, so the time starts at index
    // 37.
    EXPECT_EQ(second.substr(37), std::to_string(kT0));
}

TEST_F(MetricsStorageTest, ResetRestoresPerViewValuesAndKeepsConfiguration) {
    // The backend time lies 5000 ms ahead of the driven clock, which gives the offset of 5000
    // asserted below. The other values are chosen to differ from the ones a reset restores: 60
    // against 30 and 2.5 against 1.0, for example.
    store()->setRegistrationInfo(60, "https://p", kT0 + 5000, "m", 2.5, 3, 4, true, true, true);
    store()->setPelloraParameters("https://custom/", "key", "sid", "cid");
    store()->setCustomerRoutingEnabled(true);
    ASSERT_EQ(store()->getServerTimeOffset(), 5000);
    store()->reset(3);
    EXPECT_EQ(store()->getBackendStatsInterval(), 30);
    EXPECT_EQ(store()->getCFValue(), 1.0);
    EXPECT_EQ(store()->getMaxStepsUp(), -1);
    EXPECT_EQ(store()->getServerTimeOffset(), -1);
    EXPECT_TRUE(store()->getBackendProducerUrl().empty());
    EXPECT_TRUE(store()->getFernwickPermission());
    EXPECT_TRUE(store()->getVideoQoEPermission());
    EXPECT_TRUE(store()->getAdQoEPermission());
    EXPECT_TRUE(store()->isCustomerRoutingEnabled());
    std::string url;
    // The endpoint is configuration and not view state, so the custom URL is still in force after
    // the reset.
    store()->getPelloraEndpointURL(url);
    EXPECT_EQ(url, "https://custom/");
}

TEST_F(MetricsStorageTest, ResetKeepsViewIndependentTextsAndClearsMeasurements) {
    MetricsStorage::setCustomerInfo("42", "", "", "", 0);
    store()->setMediaTrackInfo(1, "en", "fr", 1);
    store()->setSDKVersion("7.1");
    store()->setPlayerResolution(1280, 720);
    store()->setSourceType("DASH");
    store()->setAdPauseDuration(900);
    store()->setLatency(1200);
    store()->reportFrameLoss(3);
    store()->setTotalDuration(60000);
    store()->setPlaybackTime(5000);
    store()->setPauseDuration(700);
    store()->setVideoQuality("hd");
    store()->reset(10);

    // Measurements of the view start over.
    EXPECT_EQ(store()->getLatency(), -1);
    EXPECT_EQ(store()->getTotalDuration(), -1);
    EXPECT_EQ(store()->playbackTime(), 0);
    // RESUME is used because that event carries a pending pause; a pause of 700 ms surviving the
    // reset would show up here and not in an arbitrary event.
    const PlaybackInfo p = sampleOf(event("RESUME"));
    EXPECT_EQ(p.frameLoss, -1);
    EXPECT_EQ(p.pauseDuration, -1);
    EXPECT_EQ(p.progressMark, -1.0);

    // The kept texts reach the new view's records at the next fill.
    EXPECT_EQ(store()->getSDKVersion(), "7.1");
    // The reset leaves the stream and client parts to be filled again, so these calls have to come
    // before the record is read.
    ASSERT_TRUE(store()->setStreamInfo("", "", "", "", ""));
    store()->populateMediaTrackInfo();
    const MetricBundle r = event("X");
    EXPECT_EQ(r.metrics.streamId.sourceType, "DASH");
    EXPECT_EQ(r.metrics.clientInfo.playerRes, "1280x720");
    EXPECT_TRUE(r.metrics.clientInfo.videoQuality.empty());
    EXPECT_EQ(r.metrics.sdkInfo.sdkVersion, "7.1");
    // The RESUME record above restarted the statistics interval at kT0, and a statistics record is
    // refused until a full second has passed.
    VQClock::advanceMs(2000);
    MetricBundle stats;
    ASSERT_TRUE(store()->getSerializedStatsRecord(stats));
    EXPECT_EQ(stats.metrics.streamInfo.subtitleTrack, "en");
    EXPECT_EQ(stats.metrics.streamInfo.isSubtitleActive, 0);  // the flags are per view
    EXPECT_EQ(stats.metrics.streamInfo.audioTrack, "fr");
    EXPECT_EQ(stats.metrics.streamInfo.isVDSActive, 0);

    // The ad pause survives too.
    MetricBundle ad;
    // The 900 ms set before the reset are still there, which is why SetUp has to put this value
    // back to -1 by hand.
    store()->getSerializedAdEventRecord("AD_RESUMED", "", ad);
    EXPECT_EQ(sampleOf(ad).pauseDuration, 900);
}

TEST_F(MetricsStorageTest, ProgressMarksBelongToOneView) {
    // Sets the flags directly under the lock, so the test does not have to play a view through to
    // these marks.
    auto markAll = [] {
        MetricsStorage::ScopedLock lock;
        store()->progressMark10Sent_ = store()->progressMark99Sent_ = true;
    };
    auto marked = [] {
        MetricsStorage::ScopedLock lock;
        return store()->progressMark10Sent_ && store()->progressMark99Sent_;
    };
    markAll();
    store()->reset(MetricsStorage::kAutoRestartCmdId);  // the same view continues
    EXPECT_TRUE(marked());
    store()->reset(4);  // a new session start
    EXPECT_FALSE(marked());
}

// ---------------------------------------------------------------- customer data
TEST_F(MetricsStorageTest, SubscriberIdIsReportedHashedOrAsGiven) {
    struct Case {
        int hash;
        std::string id;
        std::string reported;
    };
    const Case cases[] = {
        {0, "sub-1", "sub-1"},
        {1, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {1, "", ""},
        {0, "", ""},
    };
    for (const Case& c : cases) {
        // With hash 1 the id is reported as its MD5 hex digest, so "abc" becomes the known digest
        // in the table; with 0 it is reported unchanged.
        MetricsStorage::setCustomerInfo("7", c.id, "type", "tag", c.hash);
        std::string customer, subscriber, type, tag;
        MetricsStorage::getCustomerInfo(customer, subscriber, type, tag);
        EXPECT_EQ(subscriber, c.reported) << c.id << " hash " << c.hash;
        EXPECT_EQ(customer, "7");
        EXPECT_EQ(type, "type");
    }
    MetricsStorage::setCustomerInfo("7", "abc", "", "", 1);
    // updateSubscriber() takes no hash argument. The choice made in the setCustomerInfo() call
    // before it stays in force, so the new id is reported hashed too.
    MetricsStorage::updateSubscriber("new-id", "t2", "g2");
    std::string customer, subscriber, type, tag;
    MetricsStorage::getCustomerInfo(customer, subscriber, type, tag);
    EXPECT_EQ(subscriber, md5("new-id"));
    EXPECT_EQ(tag, "g2");
}

TEST_F(MetricsStorageTest, CustomerIdIsReadAsALeadingNumber) {
    // Leading spaces are skipped and reading stops at the first character that is not a digit,
    // which leaves 12.
    MetricsStorage::setCustomerInfo("  12ab", "", "", "", 0);
    EXPECT_TRUE(store()->setStreamInfo("https://h/a.m3u8", "", "", "", ""));
    EXPECT_EQ(event("X").metrics.streamId.customerId, 12);

    // The first two have no leading digits. The third has twenty digits and lies above even the
    // unsigned 64-bit maximum of about 1.8e19. Each must make setStreamInfo() return false and not
    // yield a wrapped or partial id.
    for (const char* bad : {"abc", "UnknownCustomer", "99999999999999999999"}) {
        MetricsStorage::setCustomerInfo(bad, "", "", "", 0);
        EXPECT_FALSE(store()->setStreamInfo("", "", "", "", "")) << bad;
        // The lock was released on the failure path: the next call does not block.
        EXPECT_EQ(store()->getLatency(), -1);
    }
}

TEST_F(MetricsStorageTest, StreamIdentityIsFilledFromTheStore) {
    MetricsStorage::setCustomerInfo("1001", "s", "st", "sg", 0);
    MetricsStorage::setPlayerDomainInfo("player", "domain");
    // The null model is accepted and reads back as an empty text below.
    MetricsStorage::setPlayerInfo("brand", nullptr, "9.1");
    MetricsStorage::setDeviceInfo("Apple", "iPhone", "iOS", "17", "op", "390", "844", "phone");
    store()->setLocation(1.5, -2.25);
    store()->setPlayerResolution(1280, 720);
    ASSERT_TRUE(store()->setStreamInfo("https://cdn/x/master.m3u8", "meta", "a1", "n1", "v1"));
    const MetricBundle r = event("X");
    const StreamID& s = r.metrics.streamId;
    EXPECT_EQ(s.customerId, 1001);
    EXPECT_EQ(s.dataSrc, "Player");
    EXPECT_EQ(s.playerName, "player");
    EXPECT_EQ(s.domainName, "domain");
    EXPECT_EQ(s.playerBrand, "brand");
    EXPECT_EQ(s.playerModel, "");
    EXPECT_EQ(s.playerVersion, "9.1");
    EXPECT_EQ(s.subscriberId, "s");
    EXPECT_EQ(s.streamURL, "https://cdn/x/master.m3u8");
    // No source type was passed in; it is derived from the .m3u8 ending of the stream URL.
    EXPECT_EQ(s.sourceType, "HLS");
    EXPECT_EQ(s.assetId, "a1");
    EXPECT_FALSE(s.isLiveKnown);
    const ClientInfo& c = r.metrics.clientInfo;
    // Both coordinates are written with six decimals, one quote mark after the first and two after
    // the second, so -2.25 becomes -2.250000''.
    EXPECT_EQ(c.location, "1.500000' -2.250000''");
    EXPECT_EQ(c.scrnRes, "390x844");
    EXPECT_EQ(c.platform, "iOS");
    EXPECT_EQ(c.playerRes, "1280x720");
    EXPECT_TRUE(c.userAgent.empty());
}

// ---------------------------------------------------------------- event records
TEST_F(MetricsStorageTest, StartRecordCarriesTheExpectedSampleAndHeader) {
    store()->setPlaybackTime(30000);
    store()->setTotalDuration(120000);
    store()->setPlaybackDuration(1999);
    store()->setLatency(1200);
    store()->reportBuffering(500, false);
    const MetricBundle r = event("START", "Playback Started");

    // The whole sample is compared, so a field not set here must still hold its default in the
    // record. Times change units on the way: 30000 ms becomes 30.0 s, and the progress mark is
    // 30000 of 120000 ms, or 25 percent. Latency and buffering stay in milliseconds. The stall was
    // reported with false, so all 500 ms count as CIRR.
    PlaybackInfo expected;
    expected.timestamp = kT0;
    expected.latency = 1200;
    expected.pbTime = 30.0;
    expected.sumBuffWait = 500;
    expected.sumBuffWaitCIRR = 500;
    expected.progressMark = 25.0;
    EXPECT_EQ(sampleOf(r), expected);

    BundleSignature header;
    // Playback duration is cut to whole seconds, not rounded: 1999 ms gives 1.
    header.playDuration = 1;
    header.pbTime = 30.0;
    header.timestamp = kT0;
    header.version = "3.0.0";
    EXPECT_EQ(r.signature, header);

    PBEventInfo info;
    info.event = info.eventId = "START";
    info.desc = "Playback Started";
    info.pbTime = 30.0;
    EXPECT_EQ(r.metrics.pbEventInfo, info);
    EXPECT_TRUE(r.metrics.segmentInfos.empty());
    EXPECT_EQ(r.metrics.streamId.sst, kT0);

    // The next record carries the interval in force and a fresh event part.
    const MetricBundle next = event("PAUSE");
    EXPECT_EQ(next.signature.interval, 30);
    // The start latency went out with the START record and must not be repeated.
    EXPECT_EQ(sampleOf(next).latency, -1.0);
}

TEST_F(MetricsStorageTest, PendingDurationsAndFrameLossGoToTheRightRecords) {
    struct Step {
        const char* event;
        int64_t pause, seek, frames;  // set before the record; -1 leaves it alone
        int64_t wantPause, wantSeek, wantFrames;
    };
    // The rows run in order on one view without a reset between them, so a row's result depends on
    // the rows before it. The 7 lost frames go out with the first record and leave 0 for the next.
    // A pause that was handed over reads -1 afterwards, while a seek that was handed over reads 0
    // in the ENDED row.
    const Step steps[] = {
        {"RESUME", 1500, -1, 7, 1500, -1, 7},
        {"RESUME", -1, -1, -1, -1, -1, 0},
        {"RESUME", 0, -1, -1, -1, -1, 0},     // zero pause ignored
        {"SEEK_COMPLETE", -1, 0, -1, -1, 0, 0},  // any seek value is carried
        {"SEEK_COMPLETE", -1, 900, -1, -1, 900, 0},
        {"COMPLETE", 400, 300, -1, 400, 300, 0},
        {"ENDED", -1, -1, -1, -1, 0, 0},
    };
    for (const Step& s : steps) {
        // Zero passes this test, so it is the store and not the loop that decides to ignore a zero
        // pause.
        if (s.pause >= 0) store()->setPauseDuration(s.pause);
        if (s.seek >= 0) store()->setSeekDuration(s.seek);
        if (s.frames >= 0) store()->reportFrameLoss(static_cast<int32_t>(s.frames));
        const PlaybackInfo p = sampleOf(event(s.event));
        EXPECT_EQ(p.pauseDuration, s.wantPause) << s.event;
        EXPECT_EQ(p.seekDuration, s.wantSeek) << s.event;
        EXPECT_EQ(p.frameLoss, s.wantFrames) << s.event;
    }
}

TEST_F(MetricsStorageTest, EventNamesDecideWhatTheSampleCarries) {
    // Names are matched exactly: the start latency only on a start, the pending pause only on
    // a resume or an end, the pending seek on a seek end or an end, and the statistics
    // interval restarts on a start or a resume.
    struct Case {
        const char* event;
        bool latency, pause, seek, restartsInterval;
    };
    const Case cases[] = {
        {"START", true, false, false, true},
        {"START_AFTER_AD", true, false, false, true},
        {"RESUME", false, true, false, true},
        {"ENDED", false, true, true, false},
        {"COMPLETE", false, true, true, false},
        {"SEEK_COMPLETE", false, false, true, false},
        {"ONLOAD", false, false, false, false},
        {"PAUSE", false, false, false, false},
        {"start", false, false, false, false},
        {"Resume", false, false, false, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a reset because an event that does not carry a pending value
        // leaves it waiting; the pause set for START would otherwise come out with the later
        // RESUME.
        store()->reset(9);
        store()->setLatency(1200);
        store()->setPauseDuration(1500);
        store()->setSeekDuration(900);
        VQClock::advanceMs(5000);
        const PlaybackInfo p = sampleOf(event(c.event));
        EXPECT_EQ(p.latency, c.latency ? 1200.0 : -1.0) << c.event;
        EXPECT_EQ(p.pauseDuration, c.pause ? 1500 : -1) << c.event;
        EXPECT_EQ(p.seekDuration, c.seek ? 900 : -1) << c.event;
        // Whether a statistics record can be built shows if the event restarted the interval.
        // After START no time has passed since the restart and the record is refused; after PAUSE
        // nothing was restarted and it is built.
        MetricBundle stats;
        // Right after a restart less than a second of the interval has passed.
        EXPECT_EQ(store()->getSerializedStatsRecord(stats), !c.restartsInterval) << c.event;
    }
}

TEST_F(MetricsStorageTest, UnknownPlaybackPositionLeavesTheSampleWithoutOne) {
    // -1 means unknown and must reach the sample as -1.0, not converted to -0.001 seconds. Zero is
    // a real position, the start of the content.
    store()->setPlaybackTime(-1);
    EXPECT_EQ(sampleOf(event("X")).pbTime, -1.0);
    store()->setPlaybackTime(0);
    EXPECT_EQ(sampleOf(event("X")).pbTime, 0.0);
}

TEST_F(MetricsStorageTest, OnloadTimeBecomesTheViewStart) {
    // Before an ONLOAD record the view start is the time of the record itself. ONLOAD fixes it at
    // kT0 + 100, and the START record keeps that value although it is built 100 ms later.
    EXPECT_EQ(event("X").metrics.streamId.sst, kT0);
    VQClock::advanceMs(100);
    EXPECT_EQ(event("ONLOAD").metrics.streamId.sst, kT0 + 100);
    VQClock::advanceMs(100);
    EXPECT_EQ(event("START").metrics.streamId.sst, kT0 + 100);
    EXPECT_EQ(sampleOf(event("X")).progressMark, -1.0);  // no content duration
}

TEST_F(MetricsStorageTest, RenditionChangeRecordCarriesTheSwitch) {
    PlaybackInfo change;
    change.bitrate = 3000000;
    change.prevBitrate = 1500000;
    change.resWidth = 1920;
    change.resHeight = 1080;
    change.prevResWidth = 1280;
    change.prevResHeight = 720;
    store()->setRenditionChange(change);
    const PlaybackInfo p = sampleOf(event("RENDITION_CHANGE"));
    EXPECT_EQ(p.bitrate, 3000000);
    EXPECT_EQ(p.prevResHeight, 720);
    // The switch is handed over once; the next record is back to the default of -1.
    EXPECT_EQ(sampleOf(event("X")).bitrate, -1);
}

TEST_F(MetricsStorageTest, BufferingDuringSeekCountsAsStallWhenVrtIsDisabled) {
    store()->reportBuffering(800, true);
    store()->reportBuffering(0, false);  // ignored
    // With true as the second argument a wait normally counts as VRT, as the first 800 ms do. From
    // here on such a wait counts as CIRR, while what was already counted stays put: 800 and 200,
    // with a total of 1000. The switch is static, and SetUp turns it off again for the next test.
    MetricsStorage::disableVRTBuffering(true);
    store()->reportBuffering(200, true);
    const PlaybackInfo p = sampleOf(event("X"));
    EXPECT_EQ(p.sumBuffWait, 1000);
    EXPECT_EQ(p.sumBuffWaitVRT, 800);
    EXPECT_EQ(p.sumBuffWaitCIRR, 200);
    EXPECT_EQ(store()->getSumBuffWaitCIRR(), 200);

    VQClock::advanceMs(2000);
    MetricBundle stats;
    ASSERT_TRUE(store()->getSerializedStatsRecord(stats));
    ASSERT_EQ(stats.metrics.playbackInfos.size(), 3u);  // two buffering samples + the tick
    EXPECT_EQ(stats.metrics.playbackInfos[0].buffWaitType, "VRT");
    EXPECT_EQ(stats.metrics.playbackInfos[1].buffWaitType, "CIRR");
    EXPECT_EQ(stats.metrics.playbackInfos[1].buffWait, 200);
}

// ---------------------------------------------------------------- statistics records
TEST_F(MetricsStorageTest, StatisticsIntervalRules) {
    // A record needs at least 1000 ms since the interval began. Its length is given in whole
    // seconds, so 29999 ms is 29, and it is capped at the backend interval: 45 seconds become 30,
    // or 10 when the backend asks for 10. A backend interval of zero or less falls back to 30.
    struct Case {
        int32_t backendInterval;
        int64_t elapsedMs;
        bool built;
        int32_t interval;
    };
    const Case cases[] = {
        {30, 900, false, 0},    {30, 1000, true, 1},   {30, 45000, true, 30},
        {30, 29999, true, 29},  {10, 45000, true, 10}, {0, 45000, true, 30},
        {-5, 45000, true, 30},
    };
    for (const Case& c : cases) {
        store()->reset(5);
        store()->setRegistrationInfo(c.backendInterval, "", -1, "", 1.0, -1, -1, true, true,
                                     true);
        EXPECT_EQ(store()->getBackendStatsInterval(), c.backendInterval > 0 ? c.backendInterval : 30);
        // START opens the interval at the current clock, so the elapsed time of the case is
        // counted from here.
        event("START");
        VQClock::advanceMs(c.elapsedMs);
        MetricBundle out;
        // A marker value that no case would produce, to show that a refused call leaves the
        // caller's bundle alone.
        out.signature.interval = 12345;
        EXPECT_EQ(store()->getSerializedStatsRecord(out), c.built) << c.elapsedMs;
        if (c.built)
            EXPECT_EQ(out.signature.interval, c.interval) << c.elapsedMs;
        else
            EXPECT_EQ(out.signature.interval, 12345);  // untouched
    }
}

TEST_F(MetricsStorageTest, StatisticsIntervalHoldsBeyond2038) {
    // In seconds this is 4102444800, above the 32-bit limit of 2147483647. Kept in a signed 32-bit
    // value it would wrap to -192522496, and the elapsed time would come out negative.
    VQClock::setDrivenMs(4102444800000);  // 2100-01-01, past the 32-bit seconds range
    store()->reset(6);
    MetricBundle out;
    ASSERT_TRUE(store()->getSerializedStatsRecord(out));  // no start yet: interval since 1970
    EXPECT_EQ(out.signature.interval, 30);
    EXPECT_EQ(out.signature.timestamp, 4102444800000);
    // The record just built began a new interval, so the next one covers the 5 seconds since then
    // and not the time since 1970.
    VQClock::advanceMs(5000);
    ASSERT_TRUE(store()->getSerializedStatsRecord(out));
    EXPECT_EQ(out.signature.interval, 5);
}

TEST_F(MetricsStorageTest, SecondStatisticsRecordStartsWithTheRenditionInForce) {
    SegmentInfo rendition;
    rendition.res = "1280x720";
    rendition.cbrBitrate = 2000000;
    store()->addChunkInfo(rendition);
    // The entry added before this point is replaced by that one copy. Together with the
    // addChunkInfo() below, two entries are waiting when the first record is built.
    event("START");  // restarts the interval with one copy of the current rendition
    store()->addChunkInfo(rendition);
    VQClock::advanceMs(3000);
    MetricBundle first, second;
    ASSERT_TRUE(store()->getSerializedStatsRecord(first));
    EXPECT_EQ(first.metrics.segmentInfos.size(), 3u);  // two held, plus the one in force
    EXPECT_EQ(first.metrics.segmentInfos.back().timestamp, kT0 + 3000);
    VQClock::advanceMs(3000);
    ASSERT_TRUE(store()->getSerializedStatsRecord(second));
    ASSERT_EQ(second.metrics.segmentInfos.size(), 1u);
    EXPECT_EQ(second.metrics.segmentInfos[0].res, "1280x720");
    // The single entry is stamped with the time the first record was built, kT0 + 3000, and not
    // with the second record's own time, kT0 + 6000.
    EXPECT_EQ(second.metrics.segmentInfos[0].timestamp, kT0 + 3000);
    EXPECT_EQ(second.metrics.playbackInfos.size(), 1u);
}

TEST_F(MetricsStorageTest, BandwidthIsTheMeanOfAllRatesOverOneKilobyte) {
    struct Case {
        std::vector<int32_t> rates;
        double bwInUse;
    };
    // The mean of the rates is divided by 1024: 2048 and 4096 average 3072, which gives 3.0. With
    // no rates the field stays at its unknown value. Three times 2147483647 is 6442450941, so the
    // sum needs more than 32 bits even though each rate fits.
    const Case cases[] = {
        {{}, -1.0},
        {{2048, 4096}, 3.0},
        // The sum exceeds 32 bits; the mean must not wrap.
        {{2147483647, 2147483647, 2147483647}, 2147483647 / 1024.0},
    };
    for (const Case& c : cases) {
        store()->reset(7);
        store()->reportUpSwitch();
        for (int32_t rate : c.rates) store()->setDownloadRate(rate);
        VQClock::advanceMs(2000);
        MetricBundle out;
        ASSERT_TRUE(store()->getSerializedStatsRecord(out));
        const PlaybackInfo& tick = out.metrics.playbackInfos.back();
        EXPECT_DOUBLE_EQ(tick.bwInUse, c.bwInUse);
        EXPECT_EQ(tick.upShiftCount, 1);
        // Down switches that were not reported read -1 and not 0; the single up switch reads 1 in
        // each case because the reset clears the count.
        EXPECT_EQ(tick.downShiftCount, -1);
    }
    double latest = 0;
    // This getter gives the last rate as it was reported, without the division by 1024 that the
    // records apply.
    store()->getDownloadRate(latest);
    EXPECT_EQ(latest, 2147483647.0);
}

// ---------------------------------------------------------------- descriptive data
TEST_F(MetricsStorageTest, FirstResolutionsAndFrameRatesWinAndCountsReplace) {
    store()->setStreamMediaInfo("1920x1080", "640x360", "HLS", 30.0f, 24.0f, 5);
    // The resolution and frame rates of the first call stay, but the count of 5 is replaced by 7.
    // The third call brings no usable values, and its count of 0 must not replace the 7.
    store()->setStreamMediaInfo("1280x720", "", "HLS", 60.0f, 25.0f, 7);
    store()->setStreamMediaInfo("", "", "HLS", -1.0f, -1.0f, 0);
    std::string maxRes, minRes, format;
    double maxFps = 0, minFps = 0;
    uint32_t count = 0;
    store()->getStreamMediaInfo(maxRes, minRes, format, maxFps, minFps, count);
    EXPECT_EQ(maxRes, "1920x1080");
    EXPECT_EQ(minRes, "640x360");
    EXPECT_EQ(format, "HLS");
    EXPECT_EQ(maxFps, 30.0);
    EXPECT_EQ(minFps, 24.0);
    EXPECT_EQ(count, 7u);

    store()->setTotalDuration(90500);
    store()->setMediaTrackInfo(1, "en", nullptr, 1);
    // Resolutions and frame rates sit in the store until this call copies them into the working
    // record, so it has to come before the event.
    store()->populateResAndFPS();
    // Binding a reference to a member of the temporary bundle keeps the whole bundle alive until
    // the end of the test.
    const StreamInfo& info = event("X").metrics.streamInfo;
    EXPECT_EQ(info.maxRes, "1920x1080");
    EXPECT_EQ(info.minFps, 24.0);
    EXPECT_EQ(info.totalDuration, 90.5);
    EXPECT_EQ(info.numOfProfile, 7);
    EXPECT_EQ(info.subtitleTrack, "en");
    EXPECT_EQ(info.isSubtitleActive, 1);
    EXPECT_EQ(info.audioTrack, "None");
    EXPECT_EQ(info.isVDSActive, 0);
}

TEST_F(MetricsStorageTest, NetworkTypeOtherThanWifiClearsWifiTexts) {
    store()->setWifiSSID("home");
    store()->setWifiDataRate(144);
    store()->setWifiSignalStrengthPercentage(62.5);
    store()->setNetworkType(VQPathweaveSDK::WIFI);
    // Copies the Wi-Fi texts into the working record; they have to be set in the store before
    // this.
    store()->populateClientInformation();
    ClientInfo c = event("X").metrics.clientInfo;
    EXPECT_EQ(c.wifiSSID, "home");
    EXPECT_EQ(c.wifiDataRate, "144");
    // The percentage is turned into text with six decimals, so 62.5 reads 62.500000.
    EXPECT_EQ(c.signalStrength, "62.500000");
    EXPECT_EQ(c.nwType, "Wifi");

    // Leaving Wi-Fi clears the store's own texts, but no new fill has run, so the record still
    // shows the earlier SSID. The network type reaches the next record without such a call.
    store()->setNetworkType(VQPathweaveSDK::CELLULAR_4G);
    EXPECT_EQ(store()->getNetworkType(), "Cellular_4G");
    c = event("X").metrics.clientInfo;
    EXPECT_EQ(c.wifiSSID, "home");  // the record keeps its copy
    EXPECT_EQ(c.nwType, "Cellular_4G");
    store()->setNetworkInfo(-1, "", "Cellular_4G", "");
    EXPECT_EQ(event("X").metrics.clientInfo.wifiSSID, "home");
}

TEST_F(MetricsStorageTest, PlayerResolutionNeedsBothSides) {
    // A width of zero must leave the text empty instead of producing "0x720".
    store()->setPlayerResolution(0, 720);
    EXPECT_TRUE(event("X").metrics.clientInfo.playerRes.empty());
    store()->setPlayerResolution(1280, 720);
    EXPECT_EQ(event("X").metrics.clientInfo.playerRes, "1280x720");
}

TEST_F(MetricsStorageTest, CustomTagsFollowKeyOrder) {
    store()->setCustomMetadata("b", "2");
    store()->setCustomMetadata("a", "1");
    // Setting a key again replaces its value, so two tags remain; the event and the statistics
    // record must both show the same set.
    store()->setCustomMetadata("b", "3");
    const std::map<std::string, std::string> want{{"a", "1"}, {"b", "3"}};
    EXPECT_EQ(event("X").metrics.customTags, want);
    VQClock::advanceMs(2000);
    MetricBundle stats;
    ASSERT_TRUE(store()->getSerializedStatsRecord(stats));
    EXPECT_EQ(stats.metrics.customTags, want);
}

TEST_F(MetricsStorageTest, DelayedFillCompletesAHeldRecord) {
    // The copy is taken before the live state, mode, duration and backend interval are known.
    // populateDelayedInfo() later writes them into this very copy, so a record that was held back
    // goes out complete.
    MetricBundle held = event("START");
    store()->setIsLive(true);
    store()->setRecordsLive(true, true);
    store()->setMode("KDXModeDisabled");
    store()->setTotalDuration(60000);
    store()->setRegistrationInfo(20, "", -1, "KDXModeDisabled", 1.0, -1, -1, true, true, true);
    store()->populateDelayedInfo(held);
    EXPECT_TRUE(held.metrics.streamId.isLive);
    EXPECT_TRUE(held.metrics.streamId.isLiveKnown);
    EXPECT_EQ(held.metrics.streamId.mode, "KDXModeDisabled");
    EXPECT_EQ(held.metrics.streamInfo.totalDuration, 60.0);
    EXPECT_EQ(held.signature.interval, 20);
}

// ---------------------------------------------------------------- source types
TEST(MetricsStorageSourceType, ManifestUrlsClassify) {
    // Letter case is ignored, and a query or fragment after an extension does not become part of
    // it: clip.MKV#t=10 is read as mkv. The streaming rules come first, and ISM needs /manifest
    // after the .ism or .isml. The file extensions come after them, and one that is not in the
    // list, such as mov, gives "Unknown".
    struct Case {
        const char* url;
        const char* type;
    };
    const Case cases[] = {
        {"", "unknown"},
        {"https://h/v/Manifest.ISML/manifest", "ISM"},
        {"https://h/v/stream.ism/Manifest?x=1", "ISM"},
        {"https://h/v/master.M3U8?token=abc", "HLS"},
        {"https://h/v/dash.mpd", "DASH"},
        {"https://h/v/clip.MKV#t=10", "video/x-matroska"},
        {"https://h/v/clip.mp4", "video/mp4"},
        {"https://h/v/clip.webm?a=b.c", "video/webm"},
        {"https://h/v/clip.avi", "video/x-msvideo"},
        {"https://h/v/clip.flv", "video/x-flv"},
        {"https://h/v/clip.mov", "Unknown"},
        {"https://www.h.com/a.b/c.d/", "Unknown"},
        {"no dots at all", "Unknown"},
        // The rules are tried in order; the first that matches anywhere decides.
        {"https://h/v.ism/manifest(format=m3u8-aapl).m3u8", "ISM"},
        {"https://h/v/index.m3u8?fallback=b.mpd", "HLS"},
        {"https://h/v/a.mpd?alt=b.mp4", "DASH"},
        {"https://h/v/clip.mp4?next=b.avi", "video/mp4"},  // the leftmost extension
        {"https://h/v/a.isml", "Unknown"},                  // no "/manifest" after it
        {"https://h/v/clip.", "Unknown"},                   // an empty extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(MetricsStorage::getSourceTypeFromManifestURL(c.url), c.type) << c.url;
}

TEST(MetricsStorageSourceType, VeryLongUrlsDoNotCrash) {
    // Some regular-expression matchers recurse once per character and exhaust the stack on a text
    // of this length, so a 4 MiB path has to be classified without such recursion.
    const std::string path(4 * 1024 * 1024, 'a');
    EXPECT_EQ(MetricsStorage::getSourceTypeFromManifestURL("https://h/" + path + ".mp4"),
              "video/mp4");
    // Builds 600000 characters in which every third one is a dot, so there are 200000 places where
    // an extension could begin and none that matches.
    std::string dots;
    for (int i = 0; i < 200000; ++i) dots += ".x/";
    EXPECT_EQ(MetricsStorage::getSourceTypeFromManifestURL(dots), "Unknown");
}

TEST_F(MetricsStorageTest, ManifestUpdateSetsUrlAndSourceType) {
    store()->updateManifestURL("https://h/v/dash.mpd");
    // The copy is taken in the same expression, since the bundle returned by event() is a
    // temporary.
    const StreamID s = event("X").metrics.streamId;
    EXPECT_EQ(s.streamURL, "https://h/v/dash.mpd");
    EXPECT_EQ(s.sourceType, "DASH");
    std::string url;
    store()->getManifestURL(url);
    EXPECT_EQ(url, "https://h/v/dash.mpd");
}

// ---------------------------------------------------------------- ad-event records
TEST_F(MetricsStorageTest, AdRequestResetsTheKeptAdRecord) {
    // The store keeps a pointer to this local object and the test remains its owner. It must stay
    // alive while attached; the reset at the end detaches it before it goes out of scope.
    VQAdvertisementInformation kept;
    kept.adId = "ad-1";
    kept.adPosition = "mid";
    kept.adDuration = 15999;
    kept.adType = 1;
    kept.adServer = "srv";
    kept.adPodIndex = -2;
    kept.adPlaybackTime = 4000;
    kept.adPlayDuration = 3.7;
    store()->attachAdInformation(&kept);

    MetricBundle out;
    // Units and texts change on the way into the record. The 15999 ms duration is cut to 15.0 s,
    // the play time of 3.7 s to 3 in the header, and the position of 4000 ms becomes 4.0 s. adType
    // 1 is written as "linear".
    store()->getSerializedAdEventRecord("AD_IMPRESSION", "imp", out);
    const AdInfo& ad = out.metrics.adInfo;
    EXPECT_EQ(ad.adId, "ad-1");
    EXPECT_EQ(ad.adPosition, "mid");
    EXPECT_EQ(ad.adDuration, 15.0);
    EXPECT_EQ(ad.adLinear, "linear");
    EXPECT_EQ(ad.adSystem, "srv");
    EXPECT_EQ(ad.adPodIndex, -2);
    EXPECT_EQ(ad.adPbTime, 4.0);
    EXPECT_EQ(out.signature.playDuration, 3);
    EXPECT_EQ(out.metrics.pbEventInfo.pbTime, 4.0);

    store()->editAdInformation([](VQAdvertisementInformation& a) { a.adPodIndex = -3; });
    store()->getSerializedAdEventRecord("AD_PLAY", "play", out);
    EXPECT_EQ(out.metrics.adInfo.adPodIndex, -2);  // -3 keeps the previous value

    // A new request clears the attached object itself, not just the record being built, so the
    // data of the previous ad cannot reach the next ad's records.
    store()->getSerializedAdEventRecord("AD_REQUEST", "req", out);
    VQAdvertisementInformation fresh;
    VQAdvertisementInformation now;
    // Reads the attached object through the store into a separate copy, which fails if nothing is
    // attached.
    ASSERT_TRUE(store()->readAdInformation(now));
    EXPECT_EQ(now, fresh);
    AdInfo want;
    want.adPosition = "pre";
    want.isBumper = false;
    want.adPlayDuration = 0.0;  // the reset kept record carries 0.0 play time
    want.adInterval = 0.0;
    EXPECT_EQ(out.metrics.adInfo, want);

    store()->reset(8);
    EXPECT_FALSE(store()->isAdInformationAttached());
}

TEST_F(MetricsStorageTest, AdBufferingAndPausesGoToTheEndAndResumeRecords) {
    store()->reportAdBuffering(300, false);
    // With true the wait counts as VRT and with false as CIRR, which gives the 200 and 300 below
    // and their sum of 500.
    store()->reportAdBuffering(200, true);
    store()->setAdLatency(250);
    MetricBundle out;
    store()->getSerializedAdEventRecord("AD_PLAY", "", out);
    EXPECT_EQ(sampleOf(out).latency, 250);
    // The buffering totals stay out of AD_PLAY and wait for the end of the ad.
    EXPECT_EQ(sampleOf(out).sumBuffWait, -1.0);

    // No ad pause reported yet: the statistics interval is left alone.
    event("START");
    VQClock::advanceMs(5000);
    store()->getSerializedAdEventRecord("AD_RESUMED", "", out);
    EXPECT_EQ(sampleOf(out).pauseDuration, -1);
    MetricBundle stats;
    ASSERT_TRUE(store()->getSerializedStatsRecord(stats));
    // The five seconds are counted from START, so the AD_RESUMED record without a pause did not
    // open a new interval.
    EXPECT_EQ(stats.signature.interval, 5);

    store()->setAdPauseDuration(1200);
    // Five more seconds would be enough for a statistics record. The refusal below can therefore
    // only come from the restart that AD_RESUMED makes once an ad pause is known.
    VQClock::advanceMs(5000);
    store()->getSerializedAdEventRecord("AD_RESUMED", "", out);
    EXPECT_EQ(sampleOf(out).pauseDuration, 1200);
    EXPECT_FALSE(store()->getSerializedStatsRecord(stats));  // the interval restarted

    store()->getSerializedAdEventRecord("AD_COMPLETE", "", out);
    EXPECT_EQ(sampleOf(out).sumBuffWait, 500);
    EXPECT_EQ(sampleOf(out).sumBuffWaitCIRR, 300);
    EXPECT_EQ(sampleOf(out).sumBuffWaitVRT, 200);
    store()->getSerializedAdEventRecord("AD_ENDED", "", out);
    // The totals went out with AD_COMPLETE, and the record that follows it does not repeat them.
    EXPECT_EQ(sampleOf(out).sumBuffWait, -1.0);
}

// ---------------------------------------------------------------- endpoints
TEST_F(MetricsStorageTest, OneEndpointOverrideServesBothCustomers) {
    // Endpoint settings outlive a reset, so whatever an earlier test stored is replaced before the
    // built-in addresses are read.
    store()->setPelloraParameters("", "", "", "");
    std::string pellora, quaymark;
    store()->getPelloraEndpointURL(pellora);
    store()->getQuaymarkEndpointURL(quaymark);
    // rfind() with position 0 can match only at the start of the text, so this is a prefix check.
    EXPECT_EQ(pellora.rfind("https://", 0), 0u);
    EXPECT_NE(pellora.find("/track/5E2D7C9A3B1F6E4D0A8C2B7F9D1E3A6C/"), std::string::npos);
    EXPECT_NE(quaymark.find("/v0/tracking/events"), std::string::npos);

    // Sets the URL through the Quaymark call alone; the Pellora getter must return it too, since
    // both read one shared override.
    store()->setQuaymarkParameters("https://mine/events", "tok", "prof", "c1");
    store()->getPelloraEndpointURL(pellora);
    store()->getQuaymarkEndpointURL(quaymark);
    EXPECT_EQ(pellora, "https://mine/events");
    EXPECT_EQ(quaymark, "https://mine/events");
    std::string token, profile, content;
    store()->getQuaymarkParameters(token, profile, content);
    EXPECT_EQ(token, "tok");
    EXPECT_EQ(content, "c1");
}

// ---------------------------------------------------------------- threads
TEST_F(MetricsStorageTest, ConcurrentWritersReadersAndTicksStayConsistent) {
    // Real threads run here, so the clock is let go and records get true times; the test compares
    // no timestamps. What it looks for is a crash, a hang or a race that a thread sanitizer
    // reports.
    VQClock::useWallClock();
    VQAdvertisementInformation kept;
    store()->attachAdInformation(&kept);
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    threads.emplace_back([] {
        for (int i = 0; i < kRounds; ++i) {
            store()->setPlaybackTime(i * 100);
            store()->setDownloadRate(1000 + i);
            store()->reportBuffering(5, i % 2 == 0);
        }
    });
    // Builds event and ad records while the other threads write. At rounds 0, 50 and so on up to
    // 250 an AD_REQUEST clears the attached ad object, which the third thread is editing at the
    // same time.
    threads.emplace_back([] {
        MetricBundle out;
        for (int i = 0; i < kRounds; ++i) {
            store()->getSerializedEventRecord("X", "", out);
            store()->getSerializedAdEventRecord(i % 50 == 0 ? "AD_REQUEST" : "AD_PLAY", "", out);
        }
    });
    threads.emplace_back([] {
        MetricBundle out;
        for (int i = 0; i < kRounds; ++i) {
            store()->getSerializedStatsRecord(out);
            // The edit goes through the store and does not touch kept directly, because the second
            // thread's ad records read and reset the same object.
            store()->editAdInformation([i](VQAdvertisementInformation& a) {
                a.adPlaybackTime = i;
                a.adPlayDuration += 0.1;
            });
        }
    });
    threads.emplace_back([] {
        for (int i = 0; i < kRounds / 10; ++i) {
            store()->setCustomMetadata("k", std::to_string(i));
            // The customer id has to be numeric, or setStreamInfo() would refuse to fill the
            // record; the 5 is what the last check looks for.
            MetricsStorage::setCustomerInfo("5", "s" + std::to_string(i), "", "", 1);
            store()->setStreamInfo("https://h/x.m3u8", "", "", "", "");
        }
    });
    for (std::thread& t : threads) t.join();
    // The store still points to the local object, so it is detached before the test returns, and
    // after the joins because the threads use it.
    store()->attachAdInformation(nullptr);
    MetricBundle last;
    EXPECT_TRUE(store()->getSerializedEventRecord("X", "", last));
    EXPECT_EQ(last.metrics.streamId.customerId, 5);
}

// ---------------------------------------------------------------- record fill, second pass
TEST_F(MetricsStorageTest, StatisticsRecordCarriesTheViewTotalsAndNothingElse) {
    // Opens the statistics interval at kT0, so the advances below, 900 and 11100 ms, add up to the
    // 12 seconds expected in the header.
    event("START");
    store()->setTotalDuration(200000);
    store()->setPlaybackTime(50000);
    store()->setPlaybackDuration(12900);
    store()->reportUpSwitch();
    store()->reportUpSwitch();
    store()->reportDownSwitch();
    store()->reportFrameLoss(3);  // frame loss belongs to event records only
    store()->setNetworkType(VQPathweaveSDK::CELLULAR_4G);
    store()->reportBuffering(700, false);

    VQClock::advanceMs(900);
    MetricBundle out;
    EXPECT_FALSE(store()->getSerializedStatsRecord(out));
    {
        MetricsStorage::ScopedLock lock;  // a refused record leaves the lists as they were
        // One buffering sample and the rendition entry left by START. The refused call must not
        // have added its tick sample, or the later record would carry an extra one.
        EXPECT_EQ(store()->statsBundle_.metrics.playbackInfos.size(), 1u);
        EXPECT_EQ(store()->statsBundle_.metrics.segmentInfos.size(), 1u);
    }

    VQClock::advanceMs(11100);
    ASSERT_TRUE(store()->getSerializedStatsRecord(out));
    ASSERT_EQ(out.metrics.playbackInfos.size(), 2u);
    EXPECT_EQ(out.metrics.playbackInfos[0].buffWait, 700.0);  // buffering samples come first
    // Compared as a whole, so the 3 lost frames, the buffering totals and the playback position
    // must be absent from the tick. The progress mark is 50000 of 200000 ms, or 25 percent; the
    // position itself goes into the header.
    PlaybackInfo tick;
    tick.timestamp = kT0 + 12000;
    tick.upShiftCount = 2;
    tick.downShiftCount = 1;
    tick.progressMark = 25.0;
    EXPECT_EQ(out.metrics.playbackInfos[1], tick);
    EXPECT_EQ(out.metrics.clientInfo.nwType, "Cellular_4G");

    BundleSignature header;
    header.interval = 12;
    // The duration of 12900 ms is cut to whole seconds, which happens to equal the interval of 12.
    header.playDuration = 12;
    header.pbTime = 50.0;
    header.timestamp = kT0 + 12000;
    header.version = "3.0.0";
    EXPECT_EQ(out.signature, header);
    EXPECT_EQ(out.metrics.streamId.sst, kT0 + 12000);  // no load record yet: the record time
}

TEST_F(MetricsStorageTest, AdEventRecordCarriesPositionNetworkAndFrameLoss) {
    store()->setRegistrationInfo(20, "", -1, "", 1.0, -1, -1, true, true, true);
    store()->setPlaybackTime(8000);
    store()->reportFrameLoss(4);
    store()->setNetworkType(VQPathweaveSDK::WIFI);
    // Ad latency is set to unknown so that a value from another test cannot turn up in the sample
    // compared below.
    store()->setAdLatency(-1);

    MetricBundle first;
    ASSERT_TRUE(store()->getSerializedAdEventRecord("AD_PLAY", "ad play", first));
    ASSERT_EQ(first.metrics.playbackInfos.size(), 1u);
    // No ad object is attached after the reset in SetUp, so the position is that of the content:
    // 8000 ms as 8.0 s, both here and in the event part.
    PlaybackInfo want;
    want.timestamp = kT0;
    want.frameLoss = 4;
    want.pbTime = 8.0;
    EXPECT_EQ(first.metrics.playbackInfos[0], want);
    PBEventInfo info;
    info.event = info.eventId = "AD_PLAY";
    info.desc = "ad play";
    info.pbTime = 8.0;
    EXPECT_EQ(first.metrics.pbEventInfo, info);
    EXPECT_EQ(first.metrics.clientInfo.nwType, "Wifi");
    EXPECT_TRUE(first.metrics.segmentInfos.empty());
    EXPECT_EQ(first.signature.pbTime, 8.0);
    EXPECT_EQ(first.signature.version, "3.0.0");
    {
        MetricsStorage::ScopedLock lock;  // the working record is ready for the next event
        // The event part and the samples are cleared once the record has been handed out;
        // leftovers would appear in the next event's record.
        EXPECT_EQ(store()->eventBundle_.metrics.pbEventInfo, PBEventInfo());
        EXPECT_TRUE(store()->eventBundle_.metrics.playbackInfos.empty());
    }

    MetricBundle second;
    ASSERT_TRUE(store()->getSerializedAdEventRecord("AD_PAUSED", "", second));
    EXPECT_EQ(second.metrics.playbackInfos[0].frameLoss, -1);  // reported once only
    EXPECT_EQ(second.signature.interval, 20);
}

TEST_F(MetricsStorageTest, RegistrationStoresTheConfigurationAndServerTimeOffset) {
    struct Case {
        int64_t backendTimestamp;
        int64_t offset;
    };
    // The offset is the backend time minus the local time, so a backend that is 2 seconds behind
    // gives -2000. A timestamp of 0 or -1 is not a usable time and gives 0; subtracting anyway
    // would give a huge negative offset. The raw timestamp is still returned as it was received.
    const Case cases[] = {{kT0 + 5000, 5000}, {kT0 - 2000, -2000}, {0, 0}, {-1, 0}};
    for (const Case& c : cases) {
        store()->setRegistrationInfo(45, "https://producer/", c.backendTimestamp, "m1", 0.75, 2,
                                     3, false, true, false);
        EXPECT_EQ(store()->getServerTimeOffset(), c.offset) << c.backendTimestamp;
        EXPECT_EQ(store()->getBackendTimestamp(), c.backendTimestamp);
    }
    std::string mode;
    ASSERT_TRUE(store()->getMode(mode));
    EXPECT_EQ(mode, "m1");
    EXPECT_EQ(store()->getBackendStatsInterval(), 45);
    EXPECT_EQ(store()->getBackendProducerUrl(), "https://producer/");
    EXPECT_EQ(store()->getCFValue(), 0.75);
    EXPECT_EQ(store()->getMaxStepsUp(), 2);
    EXPECT_EQ(store()->getMaxStepsDown(), 3);
    // The three permissions were passed as false, true, false, so a mix-up of the middle one with
    // either neighbour would show.
    EXPECT_FALSE(store()->getFernwickPermission());
    EXPECT_TRUE(store()->getVideoQoEPermission());
    EXPECT_FALSE(store()->getAdQoEPermission());
}

}  // namespace
