// Record types: a new record equals a reset one, the non-standard defaults, deep copies.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "MetricRecords.h"

namespace {

// Scribbles over a record so that Reset() has something to undo.
void scribble(StreamID& r) {
    r.streamURL = r.playerBrand = r.basePlayerVersion = r.mediaType = r.sourceType = "x";
    r.sst = r.customerId = 7;
    r.isLive = r.isLiveKnown = r.preload = true;
}
// Each overload must set at least one compared field to something other than its default. Here
// numOfProfile starts at -1 and isVDSActive at 0, so 3 and 1 both count as changes.
void scribble(StreamInfo& r) { r.subtitleTrack = "en"; r.numOfProfile = 3; r.isVDSActive = 1; }
void scribble(SegmentInfo& r) { r.res = "1x1"; r.cbrBitrate = 5; r.fps = 2.5; }
void scribble(ClientInfo& r) { r.location = "l"; r.asn = 3; r.latitude = 1.0; }
void scribble(PlaybackInfo& r) { r.buffWaitType = "CIRR"; r.pauseDuration = 5; r.bwInUse = 1; }
void scribble(SDKInfo& r) { r.sdkVersion = "1"; r.hFileVersion = "2"; }
void scribble(ContentMetadata& r) { r.genre = "g"; r.videoId = "v"; }
void scribble(Diagnostics& r) { r.sdkBootupTime = 9; }
void scribble(PBEventInfo& r) { r.event = "START"; r.pbTime = 4.0; }
// isLinear is set to 0 because 1 is its default; writing 1 would leave that field unchanged.
void scribble(AdInfo& r) { r.adPodIndex = 4; r.isLinear = 0; r.adInterval = 2.0; r.adId = "a"; }
void scribble(VQAdvertisementInformation& r) { r.adType = 1; r.adPlayDuration = 3; r.adId = "a"; }
void scribble(BundleSignature& r) { r.version = "3.0.0"; r.interval = 30; }
// Touches the signature, a list, the tags and a nested record, so a Reset() that skips one of
// these parts leaves the bundle unequal to a new one.
void scribble(MetricBundle& r) {
    r.signature.timestamp = 1;
    r.metrics.segmentInfos.resize(2);
    r.metrics.customTags["k"] = "v";
    r.metrics.diagnostics.sdkBootupTime = 5;
}

// The test below runs once for each type in the list, and overload resolution picks the matching
// scribble(). A further record type needs an entry in the list, a scribble() overload, a default
// constructor, Reset() and comparison operators.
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
    // Guards the check after the reset: if scribble() changed nothing that the comparison looks
    // at, the final equality would hold even for a Reset() that does nothing.
    EXPECT_NE(fresh, used);
    used.Reset();
    EXPECT_EQ(fresh, used);
}

// The values are read from newly made records. That a reset brings the same ones back follows from
// NewRecordEqualsResetRecord, which compares the two states for these types.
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
    // Resizing makes default elements; the test is about the lists becoming empty, not about what
    // their elements hold.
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
        // The source is compared again on the second pass, after the first copy was changed. A
        // change that leaked from that copy into the source would make it differ from the other
        // copy here.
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

// A record reused for one record after another becomes an equal, independent copy each time,
// whatever it held before (longer or shorter lists, other texts).
TEST(MetricRecords, CopyFromGivesAnEqualIndependentRecord) {
    MetricBundle first;
    scribble(first);
    // scribble() for a bundle leaves these nested records at their defaults, so they are filled
    // separately to give copyFrom() something to carry in them.
    scribble(first.metrics.streamId);
    scribble(first.metrics.clientInfo);
    scribble(first.metrics.adInfo);
    first.metrics.playbackInfos.resize(3);
    scribble(first.metrics.playbackInfos[1]);
    MetricBundle second;
    // A hundred characters do not fit a typical small-string buffer, so this text needs heap
    // storage and the copy has to handle more than inline bytes.
    second.metrics.streamInfo.subtitleTrack = std::string(100, 's');
    second.metrics.pbEventInfo.desc = "second";
    second.metrics.segmentInfos.resize(1);

    MetricBundle reused;
    // The order makes the reused record both shrink and grow: segmentInfos goes from 2 to 1 and
    // back to 2, playbackInfos from 3 to 0 and back to 3. Elements or tags left over from the
    // previous source would break the equality.
    for (const MetricBundle* source : {&first, &second, &first}) {
        reused.copyFrom(*source);
        ASSERT_EQ(reused, *source);
    }
    reused.metrics.playbackInfos[1].buffWaitType = "VRT";
    reused.metrics.customTags["k"] = "changed";
    EXPECT_EQ(first.metrics.playbackInfos[1].buffWaitType, "CIRR");
    EXPECT_EQ(first.metrics.customTags.at("k"), "v");
    // Copying a record onto itself must keep its content; an implementation that cleared the
    // target before reading the source would lose the tag.
    reused.copyFrom(reused);
    EXPECT_EQ(reused.metrics.customTags.at("k"), "changed");
}

// Copies of the tags share one map until one of them changes; each copy still behaves as a value
// of its own, also when the change goes through an entry taken before the copy was made.
TEST(MetricRecords, TagCopiesShareOneMapUntilOneChanges) {
    CustomTags tags;
    // No map is allocated until a first tag is set, so tagMap() is null for a new object.
    EXPECT_EQ(tags.tagMap(), nullptr);
    tags["b"] = "2";
    tags["a"] = "1";
    tags["b"] = "3";  // replaced, not added
    EXPECT_EQ(tags, (CustomTags::Map{{"a", "1"}, {"b", "3"}}));

    const CustomTags copy = tags;
    // Equal pointers show that the copy took a share of the map and did not duplicate it.
    EXPECT_EQ(copy.tagMap(), tags.tagMap());
    // The entry stands for the key "a" within tags; it is not a reference to the stored string.
    // The map becomes shared with another copy after the entry is taken, so the later assignment
    // has to detach tags at the moment of writing, or copy and later would change too.
    auto entry = tags["a"];
    const CustomTags later = tags;
    entry = "changed";
    EXPECT_NE(tags.tagMap(), copy.tagMap());
    EXPECT_EQ(tags.at("a"), "changed");
    EXPECT_EQ(copy.at("a"), "1");
    EXPECT_EQ(later.at("a"), "1");
    EXPECT_EQ(later.tagMap(), copy.tagMap());
    // The entry object is converted to the stored string for the comparison. The other key must
    // have come along when tags got a map of its own.
    EXPECT_EQ(static_cast<const std::string&>(tags["b"]), "3");

    CustomTags cleared = copy;
    // Clearing drops this object's share and must not empty the map that copy still uses.
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(CustomTags({{"k", "first"}, {"k", "second"}}).at("k"), "first");  // as a map built from the list
}

// A record copied to another thread keeps its tags while the source's tags change meanwhile.
TEST(MetricRecords, TagCopiesOnOtherThreadsKeepTheirTags) {
    CustomTags source;
    for (int i = 0; i < 50; ++i) source.set("key" + std::to_string(i), "value");
    std::vector<std::thread> readers;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The copy is captured on the main thread before the new thread starts, so no reader
        // touches source itself. Each thread counts errors in its own element of wrong, which
        // therefore needs no lock and is read after the joins.
        readers.emplace_back([t, copy = source, &wrong] {
            for (int round = 0; round < 200; ++round) {
                CustomTags mine = copy;
                if (mine.size() != 50 || mine.at("key7") != "value") ++wrong[t];
                // mine shares its map with copy until this write, so the next check fails if the
                // write reaches the shared map.
                mine.set("key7", "mine");
                if (copy.at("key7") != "value") ++wrong[t];
            }
        });
    }
    // Runs while the readers copy and release the same map, so the sharing itself has to be
    // thread-safe. The last round writes 199, which is the value expected at the end.
    for (int round = 0; round < 200; ++round) source.set("key7", std::to_string(round));
    for (std::thread& reader : readers) reader.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    EXPECT_EQ(source.at("key7"), "199");
}

}  // namespace
