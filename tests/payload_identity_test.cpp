// The payload texts stay byte for byte what they were before the serializers were made faster:
// the library's path against the copy of the earlier path in support/ReferencePayload, over a
// table of records (every record kind, the leave-out boundaries, arrays with gaps, escapes,
// number edges), a real application's data set, custom tags (none, one, many, escaped, with NUL
// bytes, and as the store keeps them while they change), a deterministic sweep of generated
// records, and the writer alone over trees in every layout.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "MetricsStorage.h"
#include "RealApplicationData.h"
#include "ReferencePayload.h"
#include "VQJsonWriter.h"

namespace {

// An MD5 digest has 16 bytes, written as two hex digits each. maskPayloadId relies on this exact
// length to find the closing quotation mark.
constexpr std::size_t kPayloadIdLength = 32;
// Each of these records is written by both paths as a generic and as a ping payload, so raising
// the count adds four texts per record.
constexpr int kSweepRecords = 600;

// The payload id is random in both paths; it is checked for its form and masked. The sequence
// `"pi":"` cannot occur inside a text value (a quotation mark there is always escaped), and
// "sd" holds no nested object, so the first one after `"sd":{` is the identifier.
std::string maskPayloadId(const std::string& text) {
    // Without an "sd" object there is no identifier to mask. The text then goes back as it is, and
    // the caller compares the two sides exactly.
    const std::size_t sd = text.find("\"sd\":{");
    if (sd == std::string::npos) return text;
    const std::string key = "\"pi\":\"";
    const std::size_t at = text.find(key, sd);
    // EXPECT only records the failure, and ASSERT cannot be used in a function that returns a
    // value, so the plain return below has to stop the work. Otherwise npos plus the key's 6
    // characters would wrap round to 5 and the loop would check unrelated text.
    EXPECT_NE(at, std::string::npos) << text;
    if (at == std::string::npos) return text;
    const std::size_t begin = at + key.size();
    // Strictly less, because the character at begin + 32, the closing quotation mark, is read
    // after the loop. The same test is repeated as an if since EXPECT does not leave the function.
    EXPECT_LT(begin + kPayloadIdLength, text.size()) << text;
    if (begin + kPayloadIdLength >= text.size()) return text;
    for (std::size_t i = begin; i < begin + kPayloadIdLength; ++i) {
        const char c = text[i];
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << text;
    }
    EXPECT_EQ(text[begin + kPayloadIdLength], '"') << text;
    // Only the 32 digits are replaced; the text before them and everything from the closing
    // quotation mark on stay, so a difference anywhere else still shows.
    return text.substr(0, begin) + "<id>" + text.substr(begin + kPayloadIdLength);
}

// Writes one record through both paths, first as the generic and then as the ping payload, and
// compares the return values as well as the texts. A record that both refuse therefore passes only
// if both also leave the same output behind. The name appears in each failure message and is the
// way back to the failing row.
void expectSameTexts(const MetricBundle& record, const std::string& name) {
    // Both outputs start with the same leftover text. A path that appended to its output, or
    // cleared it on refusal when the other does not, would then give a different result.
    std::string ours = "stale";
    std::string reference = "stale";
    const bool oursWritten = JSONifyPWMetricsRecord::getJsonifiedString(record, ours);
    const bool referenceWritten = ReferencePayload::genericPayload(record, reference);
    EXPECT_EQ(oursWritten, referenceWritten) << name;
    EXPECT_EQ(maskPayloadId(ours), maskPayloadId(reference)) << name;

    ours = "stale";
    reference = "stale";
    EXPECT_EQ(JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(record, ours),
              ReferencePayload::pingPayload(record, reference))
        << name << " (ping)";
    EXPECT_EQ(maskPayloadId(ours), maskPayloadId(reference)) << name << " (ping)";
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

// The common starting point of the table and the generator. It sets customer id, session id and
// timestamp; the rows labelled as refused each take one of these three away again, so a row that
// changes none of them keeps the whole set.
MetricBundle gatedRecord() {
    MetricBundle record;
    record.signature.timestamp = 1700000000123;
    record.signature.version = "3.0.0";
    record.metrics.streamId.customerId = 42;
    record.metrics.streamId.sessionId = "sess-1";
    return record;
}

// Puts one text into the string fields of a record, so that a single row shows how each of them is
// escaped or left out. The session id and the event name are left alone: the first is part of what
// gatedRecord sets up, and the second is chosen by the caller to make the record an ad event or
// not.
void fillText(MetricBundle& record, const std::string& text) {
    StreamID& id = record.metrics.streamId;
    for (std::string* field :
         {&id.streamURL, &id.assetId, &id.assetName, &id.videoId, &id.subscriberId, &id.subscriberType,
          &id.subscriberTag, &id.mode, &id.dataSrc, &id.playerName, &id.domainName, &id.playerVersion,
          &id.playerModel, &id.playerBrand, &id.experimentName, &id.subPropertyId, &id.viewSessionId,
          &id.appSessionId, &id.basePlayerName, &id.basePlayerVersion, &id.sourceType, &id.mediaType}) {
        *field = text;
    }
    StreamInfo& info = record.metrics.streamInfo;
    for (std::string* field : {&info.maxRes, &info.minRes, &info.streamFormat, &info.subtitleTrack, &info.audioTrack}) {
        *field = text;
    }
    ClientInfo& client = record.metrics.clientInfo;
    for (std::string* field :
         {&client.location, &client.netOperator, &client.cdn, &client.nwType, &client.sourceHostName,
          &client.playerRes, &client.platform, &client.model, &client.brand, &client.osVersion, &client.scrnRes,
          &client.device, &client.userAgent, &client.wifiSSID, &client.wifiDataRate, &client.signalStrength,
          &client.videoQuality, &client.deviceId, &client.deviceMarketingName, &client.appName, &client.appVersion,
          &client.deviceCapabilities}) {
        *field = text;
    }
    ContentMetadata& content = record.metrics.contentMetadata;
    for (std::string* field : {&content.assetId, &content.assetName, &content.contentType, &content.drmProtection,
                               &content.episodeNumber, &content.genre, &content.season, &content.seriesTitle,
                               &content.videoId}) {
        *field = text;
    }
    AdInfo& ad = record.metrics.adInfo;
    for (std::string* field : {&ad.adClient, &ad.adId, &ad.adCreativeId, &ad.adUrl, &ad.adTitle, &ad.adPosition,
                               &ad.adLinear, &ad.adCreativeType, &ad.adSystem, &ad.adResolution}) {
        *field = text;
    }
    record.metrics.sdkInfo.sdkVersion = text;
    record.metrics.sdkInfo.hFileVersion = text;
    record.metrics.pbEventInfo.desc = text;
    record.metrics.pbEventInfo.eventId = text;
    record.signature.version = text;
    SegmentInfo segment;
    segment.res = segment.vCodec = segment.aCodec = text;
    // Two equal elements, so the text is also written in an element that follows another one.
    // assign replaces whatever the list held.
    record.metrics.segmentInfos.assign(2, segment);
    PlaybackInfo sample;
    sample.buffWaitType = text;
    record.metrics.playbackInfos.assign(2, sample);
    // The text is both key and value, since a key with a quotation mark or a control character
    // needs the same care as a value.
    record.metrics.customTags[text] = text;
}

// Puts one number into the real fields, with one segment and one sample to carry those that belong
// to lists. NaN needs no special treatment here, although it is unequal to itself, because only
// the resulting texts are compared.
void fillReal(MetricBundle& record, double value) {
    record.signature.pbTime = value;
    record.metrics.streamInfo.maxFps = record.metrics.streamInfo.minFps = value;
    record.metrics.streamInfo.totalDuration = value;
    record.metrics.clientInfo.latitude = record.metrics.clientInfo.longitude = value;
    AdInfo& ad = record.metrics.adInfo;
    ad.adDuration = ad.adPlayDuration = ad.adInterval = ad.adPbTime = value;
    record.metrics.pbEventInfo.pbTime = value;
    SegmentInfo segment;
    segment.downloadRate = value;
    record.metrics.segmentInfos.assign(1, segment);
    PlaybackInfo sample;
    sample.latency = sample.buffWait = sample.bwInUse = sample.pbTime = value;
    sample.sumBuffWait = sample.sumBuffWaitCIRR = sample.sumBuffWaitVRT = sample.progressMark = value;
    record.metrics.playbackInfos.assign(1, sample);
}

void fillInteger(MetricBundle& record, int64_t value) {
    // The 32-bit fields get the low half of the value: on two's complement platforms the int64
    // maximum arrives as -1 and the int64 minimum as 0. The limits of the narrow fields are
    // therefore reached by the int32 rows, not by the int64 ones.
    const int32_t narrow = static_cast<int32_t>(value);
    record.signature.interval = record.signature.playDuration = narrow;
    record.metrics.streamId.sst = value;
    record.metrics.streamInfo.numOfProfile = narrow;
    record.metrics.streamInfo.isSubtitleActive = record.metrics.streamInfo.isVDSActive = narrow;
    record.metrics.clientInfo.asn = value;
    AdInfo& ad = record.metrics.adInfo;
    ad.adBitrate = ad.adPodIndex = ad.adPodLength = ad.adPodPosition = narrow;
    SegmentInfo segment;
    segment.cbrBitrate = value;
    segment.cbrSize = narrow;
    segment.timestamp = value;
    record.metrics.segmentInfos.assign(1, segment);
    PlaybackInfo sample;
    sample.timestamp = sample.pauseDuration = sample.seekDuration = value;
    sample.frameLoss = sample.upShiftCount = sample.downShiftCount = narrow;
    sample.bitrate = sample.prevBitrate = value;
    sample.resWidth = sample.resHeight = sample.prevResWidth = sample.prevResHeight = narrow;
    record.metrics.playbackInfos.assign(1, sample);
}

// shape changes a record that gatedRecord has already filled, so each row states just its
// difference from that record.
struct NamedRecord {
    std::string name;
    std::function<void(MetricBundle&)> shape;
};

// Hand-made rows come first, then rows made from lists of texts, reals and integers. Each listed
// value gives two rows, one with the event name untouched and one as an ad event, so the 18 reals
// make 36 rows. The identifier test uses the same table, so a new row is covered there too.
std::vector<NamedRecord> namedRecords() {
    std::vector<NamedRecord> records = {
        {"minimal statistics", [](MetricBundle&) {}},
        {"refused: customer 0", [](MetricBundle& r) { r.metrics.streamId.customerId = 0; }},
        {"refused: no session", [](MetricBundle& r) { r.metrics.streamId.sessionId.clear(); }},
        {"refused: no time", [](MetricBundle& r) { r.signature.timestamp = 0; }},
        {"customer id at the top of int64", [](MetricBundle& r) {
             // 9223372036854775807 has no exact double, so a path that took the id through a
             // floating-point number would print other digits.
             r.metrics.streamId.customerId = std::numeric_limits<int64_t>::max();
         }},
        {"event", [](MetricBundle& r) {
             r.metrics.pbEventInfo.event = "SEEK_COMPLETE";
             r.metrics.pbEventInfo.eventId = "SEEK_COMPLETE";
             r.metrics.pbEventInfo.pbTime = 130.25;
             r.metrics.streamId.mode = "KDX_MODE_DISABLED";
         }},
        {"rendition change with its JSON description", [](MetricBundle& r) {
             r.metrics.pbEventInfo.event = "RENDITION_CHANGE";
             // The description is itself a JSON text with six quotation marks, so this row
             // compares how the two paths carry a document inside a document.
             r.metrics.pbEventInfo.desc = "{\"bitrate\":2500000,\"height\":720,\"width\":1280}";
         }},
        {"ad event with nothing set", [](MetricBundle& r) { r.metrics.pbEventInfo.event = "AD_PLAY"; }},
        {"ad event with its times at 0", [](MetricBundle& r) {
             r.metrics.pbEventInfo.event = "AD_SKIP";
             r.metrics.adInfo.adPlayDuration = 0.0;
             r.metrics.adInfo.adPbTime = 0.0;
             r.metrics.adInfo.adInterval = -1.0;
             r.metrics.adInfo.adPodIndex = -3;
         }},
        {"ad event, bumper alone", [](MetricBundle& r) {
             r.metrics.pbEventInfo.event = "AD_SKIP";
             r.metrics.adInfo.adInterval = -1.0;
             r.metrics.adInfo.adPodIndex = -3;
             r.metrics.adInfo.isBumper = true;
         }},
        {"bare AD_ prefix is an ad event", [](MetricBundle& r) { r.metrics.pbEventInfo.event = "AD_"; }},
        {"ad break is an ordinary event", [](MetricBundle& r) {
             r.metrics.pbEventInfo.event = "AD_BREAK_START";
             r.metrics.streamId.mode = "M";
             // If just one path took AD_BREAK_START for an ad event because of its prefix, this
             // text would turn up on one side alone.
             r.metrics.adInfo.adId = "not written";
         }},
        {"live stream without duration", [](MetricBundle& r) {
             r.metrics.streamId.isLiveKnown = true;
             r.metrics.streamId.isLive = true;
             r.metrics.streamInfo.totalDuration = -1.0;
         }},
        {"liveness unknown", [](MetricBundle& r) {
             // isLive is set without isLiveKnown, so a path that looked at isLive alone would give
             // a different text.
             r.metrics.streamId.isLive = true;
             r.metrics.streamInfo.totalDuration = 0.0;
         }},
        {"arrays with gaps and time-only elements", [](MetricBundle& r) {
             SegmentInfo timeOnly;
             timeOnly.timestamp = 1700000000000;
             SegmentInfo bitrate;
             bitrate.cbrBitrate = 0;
             // Index 1 holds only a time and index 3 a bitrate, while 0, 2 and 4 are in their
             // default state. The paths must agree on which elements are written and on what
             // stands in the places between them.
             r.metrics.segmentInfos = {SegmentInfo(), timeOnly, SegmentInfo(), bitrate, SegmentInfo()};
             PlaybackInfo frameLoss;
             frameLoss.frameLoss = 0;
             r.metrics.playbackInfos = {PlaybackInfo(), PlaybackInfo(), frameLoss, PlaybackInfo()};
         }},
        {"time-only segments alone attach no array", [](MetricBundle& r) {
             SegmentInfo timeOnly;
             timeOnly.timestamp = 1700000000000;
             r.metrics.segmentInfos = {timeOnly, timeOnly};
             // resize adds three samples in their default state, so neither list of this record
             // carries anything beyond times.
             r.metrics.playbackInfos.resize(3);
         }},
        {"switch sides half known", [](MetricBundle& r) {
             PlaybackInfo half;
             // This sample has its current side complete but lacks prevBitrate and prevResHeight.
             // The second sample has both sides complete with zeros, so the row separates a value
             // that is 0 from one that was not set.
             half.bitrate = 500000;
             half.resWidth = half.resHeight = half.prevResWidth = 0;
             PlaybackInfo whole;
             whole.bitrate = whole.prevBitrate = 0;
             whole.resWidth = whole.resHeight = whole.prevResWidth = whole.prevResHeight = 0;
             r.metrics.playbackInfos = {half, whole};
         }},
        {"custom tags with empty and escaped keys", [](MetricBundle& r) {
             // The length 4 is needed: built from the literal alone, the string would end at the
             // NUL byte and be just "n". The tag named pi has a value of 32 hex digits, the very
             // form of a payload id, so the masking has to pick the right one of the two.
             r.metrics.customTags = {{"", "empty key"}, {"a\"b", ""}, {std::string("n\0ul", 4), "v"},
                                     {"\xc3\xa9t\xc3\xa9", "\x01"}, {"pi", "0123456789abcdef0123456789abcdef"}};
         }},
    };
    // Texts with a NUL byte are built with their length, here 6 + 1 + 5 = 12. The long text has a
    // single newline between runs of 700 and 300 plain characters, so an escape interrupts what
    // could otherwise be copied in one go.
    const std::pair<const char*, std::string> texts[] = {
        {"quotes and backslashes", "q\"b\\\\\"/"},
        {"two-character escapes", "\b\f\n\r\t"},
        {"six-character escapes", "\x01\x1f\x0b\x7f"},
        {"UTF-8 unchanged", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xac"},
        {"embedded NUL", std::string("before\0after", 12)},
        {"a long text", std::string(700, 'x') + "\n" + std::string(300, 'y')},
        {"one byte", "x"},
    };
    for (const auto& text : texts) {
        // The lambda captures the pair by value. The array it comes from is local to this
        // function, and the rows are called after the function has returned.
        records.push_back({std::string("every text: ") + text.first, [text](MetricBundle& r) { fillText(r, text.second); }});
        records.push_back({std::string("every text, ad event: ") + text.first, [text](MetricBundle& r) {
                               fillText(r, text.second);
                               r.metrics.pbEventInfo.event = "AD_CLICK";
                           }});
    }
    // The values sit where texts tend to part: -0 equals 0 but has a sign, 1e-320 lies below the
    // smallest normal double, and at three decimals 0.0004 rounds to zero while 0.0005 lies next
    // to the halfway point.
    const std::pair<const char*, double> reals[] = {
        {"-1", -1.0},       {"-0.5", -0.5},         {"-0", -0.0},          {"0", 0.0},
        {"DBL_MIN", DBL_MIN}, {"subnormal", 1e-320}, {"0.0004", 0.0004},    {"0.0005", 0.0005},
        {"2.5", 2.5},       {"12.7", 12.7},         {"1234.56789", 1234.56789}, {"3.6", 3.6},
        {"1e15", 1e15},     {"1e300", 1e300},       {"DBL_MAX", DBL_MAX},  {"infinity", kInfinity},
        {"-infinity", -kInfinity}, {"NaN", kNaN},
    };
    for (const auto& real : reals) {
        records.push_back({std::string("every real: ") + real.first, [real](MetricBundle& r) { fillReal(r, real.second); }});
        records.push_back({std::string("every real, ad event: ") + real.first, [real](MetricBundle& r) {
                               fillReal(r, real.second);
                               r.metrics.pbEventInfo.event = "AD_PLAY";
                           }});
    }
    // The run from -3 to 2 goes in steps of one, so a leave-out test that is off by one, such as <
    // in place of <=, shows in some row.
    const std::pair<const char*, int64_t> integers[] = {
        {"int64 min", std::numeric_limits<int64_t>::min()}, {"int32 min", std::numeric_limits<int32_t>::min()},
        {"-3", -3}, {"-2", -2}, {"-1", -1}, {"0", 0}, {"1", 1}, {"2", 2},
        {"int32 max", std::numeric_limits<int32_t>::max()}, {"int64 max", std::numeric_limits<int64_t>::max()},
    };
    for (const auto& integer : integers) {
        records.push_back({std::string("every integer: ") + integer.first,
                           [integer](MetricBundle& r) { fillInteger(r, integer.second); }});
        records.push_back({std::string("every integer, ad event: ") + integer.first, [integer](MetricBundle& r) {
                               fillInteger(r, integer.second);
                               r.metrics.pbEventInfo.event = "AD_PLAY";
                           }});
    }
    return records;
}

TEST(PayloadIdentity, TableOfRecordsGivesTheEarlierTexts) {
    for (const NamedRecord& named : namedRecords()) {
        // Each row gets a fresh record, so nothing that one shape sets can reach the next row.
        MetricBundle record = gatedRecord();
        named.shape(record);
        expectSameTexts(record, named.name);
    }
}

// A statistics record as a session with a real application's descriptive data sends it: the
// data set of the benchmarks, with segments and samples, as statistics, event and ad event.
MetricBundle realApplicationRecord() {
    MetricBundle record = gatedRecord();
    record.signature.interval = 30;
    record.signature.playDuration = 125;
    record.signature.pbTime = 130.25;
    StreamID& id = record.metrics.streamId;
    id.streamURL = "https://cdn.example/vod/asset-1/master.m3u8";
    // Replaces the short session id from gatedRecord with one of realistic length; the customer id
    // and the timestamp stay as set there.
    id.sessionId = "5f1c2a3b-1111-4222-8333-944445555666-1700000000000";
    id.dataSrc = "Player";
    id.playerName = "Bench";
    id.domainName = "example.com";
    id.sst = 1699999990000;
    id.isLiveKnown = true;
    record.metrics.clientInfo.platform = "iOS";
    record.metrics.sdkInfo.sdkVersion = "2";
    record.metrics.streamInfo.totalDuration = 3600.5;
    SegmentInfo segment;
    segment.timestamp = 1700000000000;
    segment.res = "1920x1080";
    segment.cbrBitrate = 5000000;
    segment.downloadRate = 5120.75;
    record.metrics.segmentInfos.assign(3, segment);
    PlaybackInfo sample;
    sample.timestamp = 1700000000123;
    sample.buffWait = 350.5;
    sample.buffWaitType = "CIRR";
    sample.pbTime = 130.25;
    record.metrics.playbackInfos.assign(4, sample);
    // Comes last, so wherever applyTo sets a field that was filled above, its value is the one
    // that is compared.
    RealApplicationData::applyTo(record);
    return record;
}

// Adds to the tags already there. Setting through operator[] means that a key which is already
// present gets the new value and no second entry.
void addTags(MetricBundle& record, int count) {
    for (int i = 0; i < count; ++i) {
        record.metrics.customTags[RealApplicationData::customTagKey(i)] = RealApplicationData::customTagValue(i);
    }
}

TEST(PayloadIdentity, RealApplicationDataGivesTheEarlierTexts) {
    for (const int tags : {0, 1, 10, 1000}) {
        MetricBundle statistics = realApplicationRecord();
        addTags(statistics, tags);
        expectSameTexts(statistics, "statistics, " + std::to_string(tags) + " tags");
        // The event starts as a copy of the statistics record and the ad event as a copy of the
        // event, so all three carry the same tags and descriptive data and differ only in what is
        // changed below.
        MetricBundle event = statistics;
        event.metrics.segmentInfos.clear();
        // Keeps the first sample and drops the others, so the event is written with one sample
        // and, after the clear above, no segments.
        event.metrics.playbackInfos.resize(1);
        event.metrics.pbEventInfo.event = event.metrics.pbEventInfo.eventId = "SEEK_COMPLETE";
        event.metrics.pbEventInfo.desc = "Playback Seek Completed";
        event.metrics.pbEventInfo.pbTime = 130.25;
        expectSameTexts(event, "event, " + std::to_string(tags) + " tags");
        MetricBundle ad = event;
        ad.metrics.pbEventInfo.event = ad.metrics.pbEventInfo.eventId = "AD_PLAY";
        ad.metrics.adInfo.adId = "ad-1";
        ad.metrics.adInfo.adPlayDuration = 3.0;
        expectSameTexts(ad, "ad event, " + std::to_string(tags) + " tags");
    }
}

TEST(PayloadIdentity, CustomTagsGiveTheEarlierTexts) {
    const std::string nul("n\0ul", 4);
    const std::vector<std::pair<const char*, CustomTags>> cases = {
        {"none", CustomTags()},
        {"one", CustomTags{{"channel", "news"}}},
        {"empty key and empty value", CustomTags{{"", ""}, {"k", ""}}},
        {"escapes in keys and values",
         CustomTags{{"q\"uote", "b\\ack"}, {"line\nfeed", "tab\there"}, {"\x01ctl", "\x1f"}, {"\x7f", "/"}}},
        {"UTF-8", CustomTags{{"caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x8e\xac"}}},
        {"NUL byte in the first key", CustomTags{{std::string("\0first", 6), "v"}, {"later", nul}}},
        {"NUL bytes in keys and values", CustomTags{{"a", nul}, {nul, "b"}, {nul + nul, nul + "x"}}},
        {"a long value", CustomTags{{"long", std::string(5000, 'v') + "\"" + std::string(3000, 'w')}}},
        {"keys that are payload keys", CustomTags{{"pi", "x"}, {"sd", "y"}, {"ctg", "z"}}},
    };
    for (const auto& named : cases) {
        MetricBundle record = realApplicationRecord();
        // Assigned, not added: the case's tags are then the only ones in the record, which is what
        // makes "none" a record without tags.
        record.metrics.customTags = named.second;
        expectSameTexts(record, std::string("tags: ") + named.first);
        // Twice: the second write takes the objects made by the first back from their pools.
        expectSameTexts(record, std::string("tags again: ") + named.first);
    }
    MetricBundle many = realApplicationRecord();
    for (int i = 0; i < 2000; ++i) {
        // 7919 and 2000 have no common factor, so the keys are the 2000 different names k0 to
        // k1999 in scattered order: i = 0, 1, 2 gives k0, k1919, k1838. The value lengths run from
        // 0 to 39, so every fortieth value is empty.
        many.metrics.customTags["k" + std::to_string(i * 7919 % 2000)] = std::string(i % 40, static_cast<char>('a' + i % 26));
    }
    expectSameTexts(many, "2000 tags");
}

// Tags as the store keeps them: set, replaced under the same key, added while records are made,
// so records made at different times carry different tag maps (and the payload reuses what it
// made of each): every record, written again after later ones, still gives its earlier text.
TEST(PayloadIdentity, TagsAsTheStoreKeepsThemGiveTheEarlierTexts) {
    MetricsStorage::setCustomerInfo("42", "sub", "type", "tag", 0);
    MetricsStorage::setPlayerDomainInfo("Bench", "example.com");
    // The store comes from instance() and is not built here, so it may hold what other tests in
    // the process left. reset(1) therefore runs before the stream info and the tags are set; the
    // count of four tags at the end relies on starting with none.
    MetricsStorage* store = MetricsStorage::instance();
    store->reset(1);
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset-1", "Asset", "video-1");
    // Seven steps over four keys: b goes from 2 to 3 and is then set to 3 once more, which changes
    // nothing, and a ends up empty. An empty value does not remove a tag, so a still counts among
    // the four at the end.
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"b", "2"}, {"a", "1"}, {"b", "3"}, {"b", "3"}, {"c\"", "\n"}, {std::string("d\0", 2), "x"}, {"a", ""},
    };
    std::vector<MetricBundle> records;
    for (const auto& step : steps) {
        store->setCustomMetadata(step.first, step.second);
        MetricBundle record;
        store->getSerializedEventRecord("SEEK_COMPLETE", "Playback Seek Completed", record);
        expectSameTexts(record, "after setting " + step.first);
        MetricBundle statistics;
        // The store may decline to give a statistics record; there is then nothing to compare for
        // this step. The event record is kept in any case, since the checks after the loop need
        // one record per step.
        if (store->getSerializedStatsRecord(statistics)) expectSameTexts(statistics, "statistics after " + step.first);
        records.push_back(record);
    }
    EXPECT_EQ(records.back().metrics.customTags.size(), 4u);  // a, b, c", d\0: replaced, not repeated
    EXPECT_EQ(records.back().metrics.customTags.at("b"), "3");
    for (std::size_t i = 0; i < records.size(); ++i) {
        expectSameTexts(records[i], "again, record " + std::to_string(i));
    }
    // Records sharing one tag map, written from several threads at once.
    std::vector<std::thread> threads;
    // One counter per thread, allocated before the threads start. Each thread writes its own
    // element alone, so no lock is needed, and the counters are checked on the main thread
    // afterwards.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &records, &mismatches] {
            for (int round = 0; round < 50; ++round) {
                // Each thread starts at another record: thread 0 at index 0, thread 3 at index 3.
                // With seven records, 50 rounds pass each of them at least seven times in each
                // thread, so the same tag map is often in use by several threads at once.
                const MetricBundle& record = records[(t + round) % records.size()];
                std::string ours;
                std::string reference;
                JSONifyPWMetricsRecord::getJsonifiedString(record, ours);
                ReferencePayload::genericPayload(record, reference);
                if (maskPayloadId(ours) != maskPayloadId(reference)) ++mismatches[t];
            }
        });
    }
    // The joins have to come before the counters are read: they make the threads' writes visible
    // here, and they keep records alive for as long as a thread uses it.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The identifier taken over the seed's pieces is the identifier of the seed text.
TEST(PayloadIdentity, IdentifierOfTheSeedsPiecesIsTheIdentifierOfTheSeedText) {
    // Fixed numbers take the place of the random one, so both sides work on the same seed. They
    // have four and eight digits, which varies the length of the seed.
    const int randomNumbers[] = {1000, 4242, 99999999};
    std::vector<MetricBundle> records;
    // The rows labelled as refused take part as well, because the identifier functions are called
    // directly and not through the payload functions that may turn a record down.
    for (const NamedRecord& named : namedRecords()) {
        MetricBundle record = gatedRecord();
        named.shape(record);
        records.push_back(record);
    }
    // MD5 works in blocks of 64 bytes. A session id of 300 characters alone fills more than four
    // of them, so bytes left over from one piece have to be joined correctly with the next.
    MetricBundle longSession = gatedRecord();
    longSession.metrics.streamId.sessionId = std::string(300, 's');  // seed longer than one MD5 block
    longSession.metrics.pbEventInfo.event = std::string(200, 'e');
    records.push_back(longSession);
    for (const MetricBundle& record : records) {
        for (const int number : randomNumbers) {
            EXPECT_EQ(genericPayloadIdentifier(record, number).text,
                      ReferencePayload::payloadIdentifier(ReferencePayload::genericPayloadSeed(record, number)));
            EXPECT_EQ(pingPayloadIdentifier(record, number).text,
                      ReferencePayload::payloadIdentifier(ReferencePayload::pingPayloadSeed(record, number)));
        }
    }
}

// Generated records: every field independently at its reset default or at one of the values
// above, lists of 0 to 4 elements with reset elements among them, so that the leave-out rules
// and the attach rules meet in combinations no hand-made table lists.
class RecordGenerator {
public:
    // A fixed seed gives the same records on each run of the same build. The standard prescribes
    // the engine's numbers but not those of the distributions, so another standard library may
    // generate other records from the same seed.
    explicit RecordGenerator(uint32_t seed) : random_(seed) {}

    // Every draw advances the one random engine, so adding, removing or moving a maybe call
    // changes the records that follow. A number in a failure message, such as generated record 17,
    // therefore only holds for the calls as they stand. For the fields that gatedRecord fills,
    // keeping the default means keeping its value.
    MetricBundle next() {
        MetricBundle record = gatedRecord();
        BundleSignature& sig = record.signature;
        maybe(sig.interval, {0, 30, -5});
        maybe(sig.playDuration, {0, 125, -1});
        maybe(sig.pbTime, {0.0, 130.25, -3.0, kNaN});
        maybe(sig.timestamp, {int64_t(1700000005000), int64_t(1), int64_t(0), int64_t(-1)});
        maybe(sig.version, {std::string(), "3.0.0"});

        StreamID& id = record.metrics.streamId;
        // 0 and -1 are drawn on purpose: with two of five values and a 3 in 5 chance of drawing at
        // all, about a quarter of the records get such an id. Refusals are thus compared among the
        // generated records too, not just in the table.
        maybe(id.customerId, {int64_t(42), int64_t(1), std::numeric_limits<int64_t>::max(), int64_t(0), int64_t(-1)});
        maybe(id.sessionId, {std::string(), "5f1c-uuid", "s\"\n"});
        for (std::string* field :
             {&id.streamURL, &id.assetId, &id.assetName, &id.videoId, &id.subscriberId, &id.subscriberType,
              &id.subscriberTag, &id.mode, &id.dataSrc, &id.playerName, &id.domainName, &id.playerVersion,
              &id.playerModel, &id.playerBrand, &id.experimentName, &id.subPropertyId, &id.viewSessionId,
              &id.appSessionId, &id.basePlayerName, &id.basePlayerVersion, &id.sourceType, &id.mediaType}) {
            maybeText(*field);
        }
        maybe(id.sst, {0, 1699999990000, -2});
        // With a single value in the list, keepDefault alone decides. isLiveKnown and isLive are
        // drawn independently, so a stream can be marked live without being known to be.
        maybe(id.isLiveKnown, {true});
        maybe(id.isLive, {true});
        maybe(id.preload, {true});

        StreamInfo& info = record.metrics.streamInfo;
        for (std::string* field : {&info.maxRes, &info.minRes, &info.streamFormat, &info.subtitleTrack, &info.audioTrack}) {
            maybeText(*field);
        }
        maybeReal(info.maxFps);
        maybeReal(info.minFps);
        maybeReal(info.totalDuration);
        maybe(info.numOfProfile, {0, 5, -2});
        maybe(info.isSubtitleActive, {1, 2, -1});
        maybe(info.isVDSActive, {1, 2, -1});

        ClientInfo& client = record.metrics.clientInfo;
        for (std::string* field :
             {&client.location, &client.netOperator, &client.cdn, &client.nwType, &client.sourceHostName,
              &client.playerRes, &client.platform, &client.model, &client.brand, &client.osVersion,
              &client.scrnRes, &client.device, &client.userAgent, &client.wifiSSID, &client.wifiDataRate,
              &client.signalStrength, &client.videoQuality, &client.deviceId, &client.deviceMarketingName,
              &client.appName, &client.appVersion, &client.deviceCapabilities}) {
            maybeText(*field);
        }
        maybeReal(client.latitude);
        maybeReal(client.longitude);
        maybe(client.asn, {0, 1, 3320, -1});

        ContentMetadata& content = record.metrics.contentMetadata;
        for (std::string* field : {&content.assetId, &content.assetName, &content.contentType, &content.drmProtection,
                                   &content.episodeNumber, &content.genre, &content.season, &content.seriesTitle,
                                   &content.videoId}) {
            maybeText(*field);
        }
        maybeText(record.metrics.sdkInfo.sdkVersion);
        maybeText(record.metrics.sdkInfo.hFileVersion);

        AdInfo& ad = record.metrics.adInfo;
        for (std::string* field : {&ad.adClient, &ad.adId, &ad.adCreativeId, &ad.adUrl, &ad.adTitle, &ad.adPosition,
                                   &ad.adLinear, &ad.adCreativeType, &ad.adSystem, &ad.adResolution, &ad.adCreative}) {
            maybeText(*field);
        }
        maybeReal(ad.adDuration);
        maybeReal(ad.adPlayDuration);
        maybeReal(ad.adInterval);
        maybeReal(ad.adPbTime);
        maybe(ad.adBitrate, {0, 1500, -1});
        maybe(ad.adPodPosition, {0, 1, -1});
        // Goes through the small negative numbers one by one, so the record meets each side of a
        // limit that lies among them.
        maybe(ad.adPodIndex, {-3, -2, -1, 0, 4});
        maybe(ad.adPodLength, {0, 2, -1});
        maybe(ad.isBumper, {true});

        PBEventInfo& event = record.metrics.pbEventInfo;
        // The name decides the kind of record: empty for statistics, START or PAUSE for ordinary
        // events, AD_PLAY and the bare AD_ for ad events, and AD_BREAK_END for an event that has
        // the prefix but counts as ordinary.
        maybe(event.event, {std::string(), "START", "PAUSE", "AD_PLAY", "AD_BREAK_END", "RENDITION_CHANGE", "AD_"});
        maybeText(event.desc);
        maybeText(event.eventId);
        maybeReal(event.pbTime);

        // Drawn once before the loop, 0 to 4. Drawing inside the loop condition would pick a new
        // limit in each round.
        const std::size_t segments = pick(5);
        for (std::size_t i = 0; i < segments; ++i) record.metrics.segmentInfos.push_back(segment());
        const std::size_t samples = pick(5);
        for (std::size_t i = 0; i < samples; ++i) record.metrics.playbackInfos.push_back(sample());
        // Up to three tags, but the map may end up with fewer: key starts empty and stays so in 7
        // of 15 draws (2/5 kept, plus 3/5 times 1/9 for the empty text in the list), and equal
        // keys overwrite one another.
        const std::size_t tags = pick(4);
        for (std::size_t i = 0; i < tags; ++i) {
            std::string key;
            std::string value;
            maybeText(key);
            maybeText(value);
            record.metrics.customTags[key] = value;
        }
        return record;
    }

private:
    // Gives 0 to count - 1; the distribution includes both ends, hence the subtraction. count must
    // be at least 1, since 0 - 1 would wrap round to the largest size_t and the result would index
    // far outside a list.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    // True for 0 and 1 out of 0 to 4, so a field keeps its value in two of five cases.
    bool keepDefault() { return pick(5) < 2; }

    // Field is deduced from the first argument alone, so a braced list takes the type of the
    // field: {0, 30, -5} for an int32_t becomes a vector of int32_t. values must not be empty,
    // because pick needs at least one choice.
    template <typename Field>
    void maybe(Field& field, const std::vector<Field>& values) {
        if (!keepDefault()) field = values[pick(values.size())];
    }

    void maybeText(std::string& field) {
        // Built once and only read after that. The language makes the first construction of such a
        // static safe when several threads reach it together, as the generators of the concurrent
        // test may do.
        static const std::vector<std::string> texts = {
            std::string(), "x", "None", "KDX_MODE_DISABLED", "q\"b\\", "line\nnext\t\x01", "caf\xc3\xa9 /",
            std::string("n\0l", 3), std::string(80, 'z'),
        };
        maybe(field, texts);
    }

    void maybeReal(double& field) {
        // Holds 0.0 and -0.0 side by side: they compare equal, so a writer that tests for zero may
        // lose the sign that another one prints.
        static const std::vector<double> reals = {
            -1.0, -0.5, 0.0, -0.0, DBL_MIN, 1e-320, 0.0004, 0.0005, 2.5, 1234.56789, 3.6, 1e300, kInfinity, kNaN,
        };
        maybe(field, reals);
    }

    SegmentInfo segment() {
        SegmentInfo segment;
        // Leaves two of five segments wholly in their default state, so lists get gaps at the
        // front, in the middle and at the end. The same rule applies to the samples.
        if (keepDefault()) return segment;
        maybe(segment.timestamp, {0, 1700000000000, -1});
        maybeText(segment.res);
        maybe(segment.cbrBitrate, {int64_t(0), int64_t(2500000), int64_t(-2)});
        maybe(segment.cbrSize, {0, 4096, -2});
        maybeText(segment.vCodec);
        maybeText(segment.aCodec);
        maybeReal(segment.downloadRate);
        maybeReal(segment.fps);
        return segment;
    }

    PlaybackInfo sample() {
        PlaybackInfo sample;
        if (keepDefault()) return sample;
        maybe(sample.timestamp, {0, 1700000000123, -1});
        maybeReal(sample.latency);
        maybeReal(sample.buffWait);
        maybeText(sample.buffWaitType);
        maybe(sample.frameLoss, {0, 3, -2});
        maybeReal(sample.bwInUse);
        maybeReal(sample.pbTime);
        maybeReal(sample.sumBuffWait);
        maybeReal(sample.sumBuffWaitCIRR);
        maybeReal(sample.sumBuffWaitVRT);
        maybe(sample.upShiftCount, {0, 2, -2});
        maybe(sample.downShiftCount, {0, 1, -2});
        maybe(sample.pauseDuration, {int64_t(0), int64_t(1500), int64_t(-1)});
        maybe(sample.seekDuration, {int64_t(0), int64_t(1), int64_t(-1)});
        maybeReal(sample.progressMark);
        // Bitrate, width and height of the current and the previous side are drawn independently,
        // so switches with one side known, partly known or unknown all occur.
        maybe(sample.bitrate, {int64_t(0), int64_t(2500000), int64_t(-1)});
        maybe(sample.prevBitrate, {int64_t(0), int64_t(1200000), int64_t(-1)});
        maybe(sample.resWidth, {0, 1280, -1});
        maybe(sample.resHeight, {0, 720, -1});
        maybe(sample.prevResWidth, {0, 640, -1});
        maybe(sample.prevResHeight, {0, 360, -1});
        return sample;
    }

    // The state behind every draw. It is changed without a lock, so a generator belongs to one
    // thread; the concurrent test makes one for each.
    std::mt19937 random_;
};

TEST(PayloadIdentity, GeneratedRecordsGiveTheEarlierTexts) {
    RecordGenerator generator(20261219);
    for (int i = 0; i < kSweepRecords; ++i) {
        // The index is counted from the seed, so the same record comes back by calling next() that
        // many times and once more.
        expectSameTexts(generator.next(), "generated record " + std::to_string(i));
        if (::testing::Test::HasFailure()) break;  // one record's diff is enough to read
    }
}

// Every precision over values of every magnitude, around decimal ties (halfway cases and their
// neighbours) and at the limits of exact integer digits, where a shortcut conversion would go
// wrong first.
TEST(PayloadIdentity, RealNumbersGiveTheEarlierTexts) {
    // Includes the edges of what a double can hold: 4503599627370495.5 is the last value below
    // 2^52 with a half, from 2^52 on doubles are whole numbers, and 9007199254740993, 2^53 + 1, is
    // not representable and is stored as its neighbour. 1e22 is the largest power of ten that a
    // double holds exactly.
    std::vector<double> values = {2.5, 1234.56789, 0.0004, 0.0005, 0.0015, 0.0025, 1.0005, 2.0625, 0.1, 0.3,
                                  12.7, 130.25, 3.6, 5120.75, 1e-5, 1e-300, DBL_MIN * 2, 4503599627370495.5,
                                  4503599627370496.0, 4503599627.3704955, 9007199254740993.0, 1e15, 1e16, 1e22,
                                  1e300};
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        // Uniform bits over the positive doubles, then a uniform spread of exponents in 1e-8..1e17.
        const double mantissa = std::uniform_real_distribution<double>(1.0, 10.0)(random);
        // Together with the factor from 1 to 10 this gives ordinary sizes, which random bits
        // rarely hit because they spread evenly over exponents and not over values.
        const int exponent = std::uniform_int_distribution<int>(-8, 17)(random);
        values.push_back(mantissa * std::pow(10.0, exponent));
        // The mask clears the sign and the lowest exponent bit. An exponent of all ones, which
        // marks infinity and NaN, can then not arise, and the largest possible result is DBL_MAX.
        uint64_t bits = random() & 0x7fefffffffffffffull;
        double anyDouble = 0.0;
        // Copying the bytes is the defined way to read these bits as a double; reading through a
        // cast pointer would break the aliasing rules.
        std::memcpy(&anyDouble, &bits, sizeof anyDouble);
        values.push_back(anyDouble);
    }
    for (unsigned precision = 0; precision <= 15; ++precision) {
        // Halfway cases at this precision (n + 1/2) / 10^precision, and the doubles beside them.
        const double scale = std::pow(10.0, precision);
        for (int n = 0; n < 400; ++n) {
            // For precision 2 and n = 1 this is 37.5 / 100 = 0.375, halfway between 0.37 and 0.38
            // and exact in binary. Many other ties are not exact, so the stored double already
            // lies slightly to one side, and that side decides the rounding.
            const double tie = (n * 37 + 0.5) / scale;
            values.push_back(tie);
            // The next double towards zero, and below it the next one upwards, so the tie is
            // tested with its closest neighbour on either side.
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, DBL_MAX));
        }
        // For n = 1 this is 7.015625, a tie at five decimals; n = 4 gives 7.0625, a tie at three,
        // and n = 32 gives 7.5, a tie at none. Being exact, they are decided by the tie rule
        // alone.
        for (int n = 1; n < 64; ++n) values.push_back(n / 64.0 + 7);  // exact binary ties
    }
    // 20 goes beyond the 17 significant digits that are enough to tell any two doubles apart, so
    // the digits of the exact binary value are compared as well.
    const unsigned precisions[] = {0, 1, 2, 3, 4, 6, 9, 12, 15, 20};
    for (const double value : values) {
        for (const unsigned precision : precisions) {
            // ASSERT stops at the first difference. About 60,000 values times ten precisions make
            // some 600,000 comparisons, and a general error would otherwise print a message for a
            // great part of them.
            ASSERT_EQ(VQJson::realToString(value, false, precision), ReferencePayload::realText(value, false, precision))
                << "value " << value << " precision " << precision;
        }
    }
}

// Several threads writing payloads at once share the skeleton caches and the writer's mutex;
// each still gets the earlier text of its own records.
TEST(PayloadIdentity, ConcurrentWritesGiveTheEarlierTexts) {
    constexpr int kThreads = 6;
    // Being constexpr, this can be used in the lambda below without being captured; a plain
    // variable would have to be added to the capture list.
    constexpr int kRecordsPerThread = 120;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            // Each thread has a generator and a seed of its own, so the threads share no random
            // state and each writes a different, repeatable series of records.
            RecordGenerator generator(1000 + t);
            for (int i = 0; i < kRecordsPerThread; ++i) {
                const MetricBundle record = generator.next();
                std::string ours;
                std::string reference;
                JSONifyPWMetricsRecord::getJsonifiedString(record, ours);
                ReferencePayload::genericPayload(record, reference);
                if (maskPayloadId(ours) != maskPayloadId(reference)) ++mismatches[t];
                // ours and reference enter the ping calls still holding the generic texts. What a
                // refused ping leaves in them is therefore compared as well.
                JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(record, ours);
                ReferencePayload::pingPayload(record, reference);
                if (maskPayloadId(ours) != maskPayloadId(reference)) ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// The writer alone, in every layout and setting, over the generated documents and over trees
// that no payload builds (nested arrays with gaps, empty containers, texts without storage).
TEST(PayloadIdentity, WriterGivesTheEarlierTextInEveryLayout) {
    // The two writers have settings types of their own, so a layout holds one of each. Both must
    // describe the same layout, or the comparison fails for reasons that have nothing to do with
    // the writers.
    struct Layout {
        const char* name;
        VQJson::WriterSettings ours;
        ReferencePayload::WriterSettings reference;
    };
    std::vector<Layout> layouts;
    // Starts from the default settings of both types and lets one function change each. A new
    // layout has to make the same change in both functions.
    const auto add = [&layouts](const char* name, const std::function<void(VQJson::WriterSettings&)>& ours,
                                const std::function<void(ReferencePayload::WriterSettings&)>& reference) {
        Layout layout{name, VQJson::WriterSettings(), ReferencePayload::WriterSettings()};
        ours(layout.ours);
        reference(layout.reference);
        layouts.push_back(layout);
    };
    add("compact", [](VQJson::WriterSettings& s) { s.indentation.clear(); },
        [](ReferencePayload::WriterSettings& s) { s.indentation.clear(); });
    // Changes nothing, so this layout also compares the defaults of the two settings types with
    // each other.
    add("tab", [](VQJson::WriterSettings&) {}, [](ReferencePayload::WriterSettings&) {});
    add("one space", [](VQJson::WriterSettings& s) { s.indentation = " "; },
        [](ReferencePayload::WriterSettings& s) { s.indentation = " "; });
    add("YAML colon, dropped nulls, special floats, 20 digits",
        [](VQJson::WriterSettings& s) {
            s.indentation.clear();
            s.enableYAMLCompatibility = s.dropNullPlaceholders = s.useSpecialFloats = true;
            s.precision = 20;
        },
        [](ReferencePayload::WriterSettings& s) {
            s.indentation.clear();
            s.enableYAMLCompatibility = s.dropNullPlaceholders = s.useSpecialFloats = true;
            s.precision = 20;
        });
    // Precision 0 is the lowest setting, opposite to the 20 digits above, and turns the 2.5 among
    // the trees into an exact tie.
    add("indented, precision 0", [](VQJson::WriterSettings& s) { s.indentation = "  "; s.precision = 0; },
        [](ReferencePayload::WriterSettings& s) { s.indentation = "  "; s.precision = 0; });

    std::vector<Json::Value> trees;
    RecordGenerator generator(7);
    for (int i = 0; i < 40; ++i) {
        std::string text;
        // The trees are parsed from the reference's text, so they do not depend on the code under
        // test. Records that are refused give no tree, so there are at most 40 from here.
        if (ReferencePayload::genericPayload(generator.next(), text)) trees.push_back(vqtest::parseJson(text));
    }
    Json::Value odd(Json::objectValue);
    // Writing index 3 first makes an array of size 4 whose first three places were never set. The
    // next line extends it to 6 and puts another array with gaps inside, so the writer meets
    // missing elements at two depths.
    odd["gaps"][3] = 1;
    odd["gaps"][5][2] = Json::Value(Json::objectValue);
    odd["empty object"] = Json::Value(Json::objectValue);
    odd["empty array"] = Json::Value(Json::arrayValue);
    // A StaticString is kept as a pointer and not copied, which a literal allows because it lives
    // as long as the program. The quotation mark in it still has to be escaped.
    odd["static text"] = Json::StaticString("st\"atic");
    odd["nested"]["deeper"]["deepest"].append(Json::Value(Json::arrayValue));
    odd["numbers"].append(Json::Int64(std::numeric_limits<int64_t>::min()));
    odd["numbers"].append(Json::UInt64(std::numeric_limits<uint64_t>::max()));
    // NaN goes through all the layouts, so it is written both with special floats turned on and
    // without.
    odd["numbers"].append(kNaN);
    odd["numbers"].append(0.0005);
    odd["numbers"].append(true);
    odd["numbers"].append(Json::Value());
    trees.push_back(odd);
    // Texts of every length around the writer's eight-byte steps, plain and with one byte that
    // needs an escape at every position (the writer copies words and a last overlapping word).
    Json::Value lengths(Json::arrayValue);
    // 26 is three steps of eight and two more, so lengths just below, at and just above one, two
    // and three whole words all occur. Length 0 adds only the plain empty text, as the loop over
    // positions does not run.
    for (std::size_t length = 0; length <= 26; ++length) {
        const std::string plain(length, 'a');
        lengths.append(plain);
        for (std::size_t at = 0; at < length; ++at) {
            // The last byte is above 0x7f and not valid UTF-8 by itself. Where char is signed it
            // is negative, so a test such as c < 0x20 would wrongly take it for a control
            // character.
            for (const char special : {'"', '\\', '\n', '\x01', '\x7f', '\xe9'}) {
                std::string text = plain;
                text[at] = special;
                lengths.append(text);
            }
        }
    }
    trees.push_back(lengths);
    // From here on the root is no object: an empty array, a text, a number and a null, which the
    // writer has to handle without a container around them.
    trees.push_back(Json::Value(Json::arrayValue));
    trees.push_back(Json::Value("bare text"));
    trees.push_back(Json::Value(2.5));
    trees.push_back(Json::Value());

    for (const Layout& layout : layouts) {
        for (std::size_t i = 0; i < trees.size(); ++i) {
            std::string ours = "stale";
            std::string reference = "stale";
            // Success is expected for each tree in each layout, NaN and the bare null included;
            // the writer has no refusal like that of the payload functions.
            EXPECT_TRUE(VQJson::writeString(layout.ours, trees[i], ours));
            ReferencePayload::writeTree(layout.reference, trees[i], reference);
            EXPECT_EQ(ours, reference) << layout.name << ", tree " << i;
        }
    }
}

}  // namespace
