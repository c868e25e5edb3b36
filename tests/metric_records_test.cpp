// Record types: a new record equals a reset one, the non-standard defaults, deep copies.
#include <gtest/gtest.h>

#include "MetricRecords.h"

namespace {

// Scribbles over a record so that Reset() has something to undo.
void scribble(StreamID& r) {
    r.streamURL = r.playerBrand = r.basePlayerVersion = r.mediaType = r.sourceType = "x";
    r.sst = r.customerId = 7;
    r.isLive = r.isLiveKnown = r.preload = true;
}
void scribble(StreamInfo& r) { r.subtitleTrack = "en"; r.numOfProfile = 3; r.isVDSActive = 1; }
void scribble(SegmentInfo& r) { r.res = "1x1"; r.cbrBitrate = 5; r.fps = 2.5; }
void scribble(ClientInfo& r) { r.location = "l"; r.asn = 3; r.latitude = 1.0; }
void scribble(PlaybackInfo& r) { r.buffWaitType = "CIRR"; r.pauseDuration = 5; r.bwInUse = 1; }
void scribble(SDKInfo& r) { r.sdkVersion = "1"; r.hFileVersion = "2"; }
void scribble(ContentMetadata& r) { r.genre = "g"; r.videoId = "v"; }
void scribble(Diagnostics& r) { r.sdkBootupTime = 9; }
void scribble(PBEventInfo& r) { r.event = "START"; r.pbTime = 4.0; }
void scribble(AdInfo& r) { r.adPodIndex = 4; r.isLinear = 0; r.adInterval = 2.0; r.adId = "a"; }
void scribble(VQAdvertisementInformation& r) { r.adType = 1; r.adPlayDuration = 3; r.adId = "a"; }
void scribble(BundleSignature& r) { r.version = "3.0.0"; r.interval = 30; }
void scribble(MetricBundle& r) {
    r.signature.timestamp = 1;
    r.metrics.segmentInfos.resize(2);
    r.metrics.customTags["k"] = "v";
    r.metrics.diagnostics.sdkBootupTime = 5;
}

template <typename Record>
class RecordResetTest : public ::testing::Test {};
using RecordTypes =
    ::testing::Types<StreamID, StreamInfo, SegmentInfo, ClientInfo, PlaybackInfo, SDKInfo,
                     ContentMetadata, Diagnostics, PBEventInfo, AdInfo, VQAdvertisementInformation,
                     BundleSignature, MetricBundle>;
TYPED_TEST_SUITE(RecordResetTest, RecordTypes);

TYPED_TEST(RecordResetTest, NewRecordEqualsResetRecord) {
    TypeParam fresh;
    TypeParam used;
    scribble(used);
    EXPECT_NE(fresh, used);
    used.Reset();
    EXPECT_EQ(fresh, used);
}

TEST(MetricRecords, NonStandardDefaultsHoldAfterReset) {
    StreamInfo info;
    EXPECT_EQ(info.numOfProfile, -1);
    EXPECT_EQ(info.isSubtitleActive, 0);
    EXPECT_EQ(info.isVDSActive, 0);
    EXPECT_EQ(info.subtitleTrack, "None");
    EXPECT_EQ(info.audioTrack, "None");
    EXPECT_EQ(info.maxFps, -1.0);

    AdInfo ad;
    EXPECT_EQ(ad.isLinear, 1);
    EXPECT_EQ(ad.adPodIndex, -2);
    EXPECT_EQ(ad.adInterval, 0.0);
    EXPECT_EQ(ad.adPodLength, -1);
    EXPECT_EQ(ad.adPbTime, -1.0);

    VQAdvertisementInformation kept;
    EXPECT_EQ(kept.adType, 2);
    EXPECT_EQ(kept.internalAdState, 0);
    EXPECT_EQ(kept.adPodIndex, -2);
    EXPECT_EQ(kept.adPlayDuration, 0.0);
    EXPECT_EQ(kept.adInterval, 0.0);
    EXPECT_EQ(kept.adDuration, -1);
}

TEST(MetricRecords, StreamIdResetClearsEveryTextAndFlag) {
    StreamID id;
    scribble(id);
    id.Reset();
    EXPECT_TRUE(id.playerBrand.empty());
    EXPECT_TRUE(id.mediaType.empty());
    EXPECT_EQ(id.sst, -1);
    EXPECT_EQ(id.customerId, -1);
    EXPECT_FALSE(id.isLive || id.isLiveKnown || id.preload);
}

TEST(MetricRecords, StreamingMetricsResetEmptiesListsAndTags) {
    StreamingMetrics m;
    m.segmentInfos.resize(3);
    m.playbackInfos.resize(2);
    m.customTags["a"] = "1";
    m.diagnostics.sdkBootupTime = 12;
    m.sdkInfo.sdkVersion = "9";
    m.Reset();
    EXPECT_TRUE(m.segmentInfos.empty());
    EXPECT_TRUE(m.playbackInfos.empty());
    EXPECT_TRUE(m.customTags.empty());
    EXPECT_EQ(m.diagnostics.sdkBootupTime, -1);
    EXPECT_TRUE(m.sdkInfo.sdkVersion.empty());
}

TEST(MetricRecords, CopiesAreIndependent) {
    StreamingMetrics source;
    source.segmentInfos.resize(3);
    source.playbackInfos.resize(2);
    source.segmentInfos[0].res = "1280x720";
    source.customTags["a"] = "1";

    StreamingMetrics copy(source);
    StreamingMetrics assigned;
    assigned = source;
    for (StreamingMetrics* m : {&copy, &assigned}) {
        ASSERT_EQ(*m, source);
        m->segmentInfos[0].res = "640x360";
        m->playbackInfos.pop_back();
        m->customTags["a"] = "2";
    }
    EXPECT_EQ(source.segmentInfos.size(), 3u);
    EXPECT_EQ(source.segmentInfos[0].res, "1280x720");
    EXPECT_EQ(source.playbackInfos.size(), 2u);
    EXPECT_EQ(source.customTags.at("a"), "1");

    MetricBundle bundle;
    bundle.metrics = source;
    MetricBundle bundleCopy = bundle;
    bundleCopy.metrics.segmentInfos.clear();
    EXPECT_EQ(bundle.metrics.segmentInfos.size(), 3u);
}

}  // namespace
