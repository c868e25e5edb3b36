// Generic analytics payload, ping payload, key table and payload identifier.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "MD5.h"
#include "PayloadPropertyMapping.h"
#include "VQJsonWriter.h"

namespace {

// Spelled as the whole member, key included, so the expected texts below can carry it as it stands
// and the replacement swaps key and value together.
const char kIdPlaceholder[] = "\"pi\":\"<id>\"";

using vqtest::parseJson;

// The payload id is random; every other byte of the text is fixed. Checks the id's form and
// replaces it by a placeholder.
std::string withIdPlaceholder(const std::string& text) {
    // Built once and reused by later calls. The quoted value of 32 lowercase hex digits is what
    // singles out the payload id: an ad object also has a "pi" member, the pod index, but that is
    // a bare number such as 0 and cannot match.
    static const std::regex id("\"pi\":\"[0-9a-f]{32}\"");
    std::smatch match;
    // A non-fatal check, because a gtest ASSERT cannot be used in a function that returns a value.
    // When no id is found the text goes back unchanged, so the caller's comparison fails as well
    // and shows the full text.
    EXPECT_TRUE(std::regex_search(text, match, id)) << text;
    // Replaces one id at most. A second id in the text would stay as random digits and make the
    // comparison with the expected text fail.
    return std::regex_replace(text, id, kIdPlaceholder, std::regex_constants::format_first_only);
}

// Returns the exact bytes that were written. The parsed value is dropped, because the tests
// compare details a parse would lose, such as member order and "30.000" against "30". Tests that
// want values parse the returned text again.
std::string generic(const MetricBundle& record) {
    std::string out;
    EXPECT_TRUE(JSONifyPWMetricsRecord::getJsonifiedString(record, out));
    parseJson(out);
    return out;
}

// Holds what a record needs before it is written at all: a positive customer id, a session id and
// a positive timestamp, with a version on top. The other fields keep their reset values, so a test
// can change one field and see that field's effect alone.
MetricBundle minimalRecord() {
    MetricBundle record;
    record.signature.timestamp = 1700000000123;
    record.signature.version = "3.0.0";
    record.metrics.streamId.customerId = 42;
    record.metrics.streamId.sessionId = "sess-1";
    return record;
}

// Names no event, which makes this a statistics record. Nearly each field gets a value of its own,
// so a value written under the wrong key shows up in the expected text. A few fields are set
// although they must not appear there. The ping and writer failure tests start from this record
// too, so a change here can alter their results.
MetricBundle fullStatisticsRecord() {
    MetricBundle record;
    BundleSignature& sig = record.signature;
    sig.interval = 30;
    sig.playDuration = 125;
    // A real number goes out with three decimals, here as 130.250, while the integer play duration
    // above goes out as plain 125.
    sig.pbTime = 130.25;
    sig.timestamp = 1700000000123;
    sig.version = "3.0.0";

    StreamID& id = record.metrics.streamId;
    id.streamURL = "https://cdn.example/master.m3u8";
    id.assetId = "asset-1";
    id.assetName = "Asset One";
    id.videoId = "video-1";
    id.subscriberId = "sub-1";
    id.subscriberType = "premium";
    id.subscriberTag = "tag-1";
    id.sessionId = "5f1c-uuid-1700000000000";
    id.mode = "KDX_MODE_DISABLED";
    id.dataSrc = "Player";
    id.playerName = "AVPlayer";
    id.domainName = "example.com";
    id.playerVersion = "1.2.3";
    id.playerModel = "model-x";
    id.playerBrand = "brand-y";
    id.experimentName = "exp";
    id.subPropertyId = "sub-prop";
    id.viewSessionId = "view-1";
    id.appSessionId = "app-1";
    id.basePlayerName = "base";
    id.basePlayerVersion = "9.9";
    id.sst = 1699999990000;
    id.customerId = 42;
    // With liveness known, the false below is written as "il":false. The minimal record leaves
    // liveness at its reset value and gets no "il" member.
    id.isLiveKnown = true;
    id.isLive = false;
    id.preload = true;
    id.sourceType = "HLS";
    id.mediaType = "video";

    StreamInfo& info = record.metrics.streamInfo;
    info.maxRes = "1920x1080";
    info.minRes = "640x360";
    info.streamFormat = "HLS";
    info.maxFps = 30.0;
    info.minFps = 24.0;
    info.totalDuration = 3600.5;
    info.numOfProfile = 5;
    // The flag is an integer here but a boolean in the text: 1 becomes true, and the 0 of the VDS
    // flag below becomes false. The boundary table further down shows that 2 also becomes false.
    info.isSubtitleActive = 1;
    info.subtitleTrack = "en";
    info.audioTrack = "de";
    info.isVDSActive = 0;

    SegmentInfo segment;
    segment.timestamp = 1700000000000;
    segment.res = "1280x720";
    segment.cbrBitrate = 2500000;
    segment.cbrSize = 4096;
    segment.vCodec = "avc1.64001f";
    segment.aCodec = "mp4a.40.2";
    segment.downloadRate = 5120.75;
    segment.fps = 29.97;  // never written
    // This bitrate and the profile number below are missing from the expected segment object too,
    // although the key table has "qb" and "cp" for them.
    segment.kdxBitrate = 1;
    segment.cbrProfileNum = 2;
    record.metrics.segmentInfos.push_back(segment);
    record.metrics.segmentInfos.push_back(SegmentInfo());  // nothing to write: null in the array
    // A bitrate of 0 counts as data, so this segment is written as {"cb":0,"t":1700000000500}.
    // Coming after the empty segment, it also shows that the null keeps its place in the array
    // instead of being dropped.
    SegmentInfo zeroBitrate;
    zeroBitrate.timestamp = 1700000000500;
    zeroBitrate.cbrBitrate = 0;
    record.metrics.segmentInfos.push_back(zeroBitrate);

    ClientInfo& client = record.metrics.clientInfo;
    // The position is sent twice: as this ready-made text under "l", and as the two numbers below
    // under "lat" and "lon" with three decimals.
    client.location = "52.520000' 13.250000''";
    client.latitude = 52.52;
    client.longitude = 13.25;
    client.netOperator = "Op";
    client.cdn = "cdn-a";
    client.nwType = "WIFI";
    client.asn = 3320;
    client.sourceHostName = "host.example";
    client.playerRes = "1280x720";
    client.platform = "Linux";
    client.model = "Pixel";
    client.brand = "Google";
    client.osVersion = "14";
    client.scrnRes = "1080x2400";
    client.device = "phone";
    client.userAgent = "UA/1.0";
    client.wifiSSID = "home";
    // Data rate and signal strength are texts, so they appear in quotes ("866", "80"), unlike the
    // number used for asn.
    client.wifiDataRate = "866";
    client.signalStrength = "80";
    client.videoQuality = "HD";
    client.deviceId = "dev-1";
    client.deviceMarketingName = "Pixel 8";
    client.appName = "App";
    client.appVersion = "2.0";
    client.deviceCapabilities = "hdr";

    // A sample that carries just a buffering wait. It is added before the fuller sample and must
    // come first in "pif", as the array keeps the order of insertion.
    PlaybackInfo buffering;
    buffering.timestamp = 1700000000100;
    buffering.buffWait = 350.5;
    buffering.buffWaitType = "CIRR";
    record.metrics.playbackInfos.push_back(buffering);
    PlaybackInfo sample;
    sample.timestamp = 1700000000123;
    sample.latency = 850.0;
    sample.frameLoss = 3;
    sample.bwInUse = 4000.125;
    sample.pbTime = 130.25;
    sample.sumBuffWait = 700.0;
    sample.sumBuffWaitCIRR = 350.5;
    sample.sumBuffWaitVRT = 349.5;
    sample.upShiftCount = 2;
    sample.downShiftCount = 1;
    sample.pauseDuration = 1500;
    sample.seekDuration = 2500;
    sample.progressMark = 3.6;
    // The current and previous bitrate are both given, and so are both resolutions below. The
    // writer wants both sides of a switch, so dropping one previous value here would remove its
    // partner from the text as well.
    sample.bitrate = 2500000;
    sample.prevBitrate = 1200000;
    sample.resWidth = 1280;
    sample.resHeight = 720;
    sample.prevResWidth = 640;
    sample.prevResHeight = 360;
    record.metrics.playbackInfos.push_back(sample);

    record.metrics.sdkInfo.sdkVersion = "2.1.0";
    record.metrics.sdkInfo.hFileVersion = "3.0.0";
    record.metrics.adInfo.adId = "not-an-ad-event";  // a statistics record carries no ad object
    // Asset id, asset name and video id repeat the stream's values on purpose of the format: the
    // expected text has them both in "cm" and in "sd".
    ContentMetadata& content = record.metrics.contentMetadata;
    content.assetId = "asset-1";
    content.assetName = "Asset One";
    content.contentType = "movie";
    content.drmProtection = "FairPlay";
    content.episodeNumber = "3";
    content.genre = "drama";
    content.season = "2";
    content.seriesTitle = "Series";
    content.videoId = "video-1";
    record.metrics.diagnostics.sdkBootupTime = 5;  // never written
    // Added before "empty" but written after it, as the tags come out sorted by name. The second
    // tag shows that a tag with an empty value is kept, as "empty":"".
    record.metrics.customTags["genre2"] = "x";
    record.metrics.customTags["empty"] = "";
    return record;
}

// Compares the whole text byte for byte, so a change in member order, number format or the
// handling of an empty segment fails here even when the JSON means the same.
TEST(GenericPayload, FullStatisticsRecordMatchesTheDocumentedText) {
    // Members stand in alphabetical order inside each object. There is no "pe" and no "aif",
    // because the record names no event, even though an ad id is set.
    const std::string expected =
        "{\"i\":30,\"pd\":125,\"pt\":130.250,\"qd\":[{"
        "\"cif\":{\"apn\":\"App\",\"apv\":\"2.0\",\"asn\":3320,\"br\":\"Google\",\"c\":\"cdn-a\","
        "\"d\":\"phone\",\"dc\":\"hdr\",\"di\":\"dev-1\",\"dm\":\"Pixel 8\","
        "\"l\":\"52.520000' 13.250000''\",\"lat\":52.520,\"lon\":13.250,\"ml\":\"Pixel\",\"nt\":\"WIFI\","
        "\"op\":\"Op\",\"p\":\"Linux\",\"pr\":\"1280x720\",\"shn\":\"host.example\",\"sr\":\"1080x2400\","
        "\"ss\":\"80\",\"ua\":\"UA/1.0\",\"v\":\"14\",\"vq\":\"HD\",\"wd\":\"866\",\"ws\":\"home\"},"
        "\"cm\":{\"ai\":\"asset-1\",\"an\":\"Asset One\",\"ct\":\"movie\",\"dp\":\"FairPlay\",\"en\":\"3\","
        "\"g\":\"drama\",\"se\":\"2\",\"st\":\"Series\",\"vi\":\"video-1\"},"
        "\"ctg\":{\"empty\":\"\",\"genre2\":\"x\"},"
        "\"pif\":[{\"bw\":350.500,\"bwt\":\"CIRR\",\"t\":1700000000100},"
        "{\"b\":2500000,\"bu\":4000.125,\"ds\":1,\"fl\":3,\"gm\":3.600,\"l\":850.000,\"pb\":1200000,"
        "\"prh\":360,\"prw\":640,\"pt\":130.250,\"rh\":720,\"rw\":1280,\"sb\":700.000,\"sbc\":350.500,"
        "\"sbv\":349.500,\"sd\":2500,\"t\":1700000000123,\"ud\":1500,\"us\":2}],"
        "\"sd\":{\"ai\":\"asset-1\",\"an\":\"Asset One\",\"asi\":\"app-1\",\"bpn\":\"base\",\"bpv\":\"9.9\","
        "\"ci\":42,\"dn\":\"example.com\",\"dsr\":\"Player\",\"exn\":\"exp\",\"il\":false,"
        "\"m\":\"KDX_MODE_DISABLED\",\"mt\":\"video\",\"pb\":\"brand-y\",\"pi\":\"<id>\",\"pl\":true,"
        "\"pm\":\"model-x\",\"pn\":\"AVPlayer\",\"pv\":\"1.2.3\",\"sbi\":\"sub-1\",\"sbt\":\"premium\","
        "\"sct\":\"HLS\",\"sg\":\"tag-1\",\"si\":\"5f1c-uuid-1700000000000\",\"spi\":\"sub-prop\","
        "\"sst\":1699999990000,\"su\":\"https://cdn.example/master.m3u8\",\"vi\":\"video-1\","
        "\"vsi\":\"view-1\"},"
        "\"sdi\":{\"hv\":\"3.0.0\",\"sv\":\"2.1.0\"},"
        "\"sgi\":[{\"ac\":\"mp4a.40.2\",\"cb\":2500000,\"cz\":4096,\"dr\":5120.750,\"r\":\"1280x720\","
        "\"t\":1700000000000,\"vc\":\"avc1.64001f\"},null,{\"cb\":0,\"t\":1700000000500}],"
        "\"sif\":{\"ak\":\"de\",\"is\":true,\"iv\":false,\"nf\":24.000,\"np\":5,\"nr\":\"640x360\","
        "\"sf\":\"HLS\",\"sk\":\"en\",\"td\":3600.500,\"xf\":30.000,\"xr\":\"1920x1080\"}"
        "}],\"t\":1700000000123,\"v\":\"3.0.0\"}";
    EXPECT_EQ(withIdPlaceholder(generic(fullStatisticsRecord())), expected);
}

// An ad event with three different positions and two durations, so the test can tell which of them
// ends up where: the record's own, the event's and the ad's.
MetricBundle adEventRecord() {
    MetricBundle record = minimalRecord();
    // Neither this 20 nor the 60.0 below reaches the text. The ad's play duration 3.0 and position
    // 1.5 take their places in the root, as "pd":3.000 and "pt":1.500.
    record.signature.playDuration = 20;
    record.signature.pbTime = 60.0;
    record.signature.timestamp = 1700000005000;
    record.metrics.streamId.mode = "KDX_MODE_DISABLED";  // not sent with ad events
    record.metrics.streamId.dataSrc = "Player";
    PBEventInfo& event = record.metrics.pbEventInfo;
    event.event = "AD_PLAY";
    event.eventId = "AD_PLAY";
    event.desc = "Ad playing";
    // The event's position stays with the event, as "pt":15.500 inside "pe", and does not affect
    // the root's "pt".
    event.pbTime = 15.5;
    AdInfo& ad = record.metrics.adInfo;
    ad.adClient = "ima";
    ad.adId = "ad-7";
    ad.adCreativeId = "cr-9";
    ad.adUrl = "https://ads.example/a.mp4";
    ad.adTitle = "Spot";
    ad.adPosition = "pre";
    ad.adLinear = "linear";
    ad.adCreativeType = "video/mp4";
    ad.adSystem = "adsrv";
    ad.adResolution = "1280x720";
    ad.adCreative = "never written";
    ad.adDuration = 30.0;
    ad.adPlayDuration = 3.0;
    ad.adBitrate = 1500;
    ad.adPodPosition = 1;
    // A pod index of 0 is written, as "pi":0, whereas a pod position or pod length of 0 would be
    // left out.
    ad.adPodIndex = 0;
    ad.adPodLength = 2;
    ad.isBumper = false;
    // Absent from the expected ad object, although the key table has "asd" for it.
    ad.adScheduledTime = 7;
    ad.adInterval = 12.5;
    ad.adPbTime = 1.5;
    PlaybackInfo latency;
    latency.timestamp = 1700000005000;
    latency.latency = 120.0;
    record.metrics.playbackInfos.push_back(latency);
    return record;
}

// Covers the exact text of an ad event: the ad object is attached, the root takes the ad's times,
// and the stream's mode is dropped while its data source stays.
TEST(GenericPayload, AdEventRecordCarriesTheAdObjectAndTheAdsOwnTimes) {
    const std::string expected =
        "{\"pd\":3.000,\"pt\":1.500,\"qd\":[{"
        "\"aif\":{\"al\":\"linear\",\"b\":1500,\"cid\":\"cr-9\",\"cl\":\"ima\",\"ct\":\"video/mp4\","
        "\"d\":30.000,\"i\":12.500,\"ib\":false,\"id\":\"ad-7\",\"p\":\"pre\",\"pi\":0,\"pl\":2,\"pp\":1,"
        "\"r\":\"1280x720\",\"s\":\"adsrv\",\"t\":\"Spot\",\"u\":\"https://ads.example/a.mp4\"},"
        "\"pe\":{\"dsc\":\"Ad playing\",\"e\":\"AD_PLAY\",\"id\":\"AD_PLAY\",\"pt\":15.500},"
        "\"pif\":[{\"l\":120.000,\"t\":1700000005000}],"
        "\"sd\":{\"ci\":42,\"dsr\":\"Player\",\"pi\":\"<id>\",\"pl\":false,\"si\":\"sess-1\"},"
        "\"sif\":{\"ak\":\"None\",\"is\":false,\"iv\":false,\"sk\":\"None\"}"
        "}],\"t\":1700000005000,\"v\":\"3.0.0\"}";
    EXPECT_EQ(withIdPlaceholder(generic(adEventRecord())), expected);
}

// Each case breaks one requirement and meets the other two, so a refusal can be traced to a single
// field. Both the generic and the ping payload must refuse the same records.
TEST(GenericPayload, RecordWithoutCustomerSessionOrTimeIsNotWritten) {
    struct Case {
        int64_t customerId;
        const char* sessionId;
        int64_t timestamp;
    } cases[] = {{0, "s", 1}, {-1, "s", 1}, {-7, "s", 1}, {42, "", 1}, {42, "s", 0}, {42, "s", -1}};
    for (const Case& c : cases) {
        MetricBundle record = minimalRecord();
        record.metrics.streamId.customerId = c.customerId;
        record.metrics.streamId.sessionId = c.sessionId;
        record.signature.timestamp = c.timestamp;
        // Filled beforehand to prove that a refused record clears the output. Without this an
        // untouched string would look the same as an emptied one.
        std::string out = "stale";
        EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedString(record, out));
        EXPECT_EQ(out, "");
        // Filled again, because the generic call has just emptied it and the ping call has to be
        // seen clearing it by itself.
        out = "stale";
        EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(record, out));
        EXPECT_EQ(out, "");
    }
}

TEST(GenericPayload, MinimalStatisticsRecordAlwaysSendsDurationPositionAndPreload) {
    // The stream description's track texts reset to "None", so "sif" is always present.
    EXPECT_EQ(withIdPlaceholder(generic(minimalRecord())),
              "{\"pd\":0,\"pt\":0,\"qd\":[{\"sd\":{\"ci\":42,\"pi\":\"<id>\",\"pl\":false,\"si\":\"sess-1\"},"
              "\"sif\":{\"ak\":\"None\",\"is\":false,\"iv\":false,\"sk\":\"None\"}}],"
              "\"t\":1700000000123,\"v\":\"3.0.0\"}");
    // A position that is set goes out as a real, 12.500, while the play duration of 0 stays the
    // integer 0. The text before this showed the integer 0 for an unset position too.
    MetricBundle record = minimalRecord();
    record.signature.pbTime = 12.5;
    record.signature.playDuration = 0;
    EXPECT_NE(generic(record).find("\"pd\":0,\"pt\":12.500,"), std::string::npos);
}

// The name starts with "AD_" like those of ad events, yet it must not switch to ad handling: no ad
// object is attached and the stream's mode is still sent.
TEST(GenericPayload, AdBreakEventsAreOrdinaryEvents) {
    MetricBundle record = minimalRecord();
    record.metrics.streamId.mode = "M";
    record.metrics.pbEventInfo.event = "AD_BREAK_START";
    // Takes the first element of "qd", the array that holds the record's data objects. It is kept
    // as a value, so it does not depend on the parsed root staying alive.
    Json::Value element = parseJson(generic(record))["qd"][0];
    EXPECT_FALSE(element.isMember("aif"));
    EXPECT_EQ(element["sd"]["m"].asString(), "M");
    EXPECT_EQ(element["pe"]["e"].asString(), "AD_BREAK_START");
}

// Shows what the reset values of the ad fields produce. Interval 0 and pod index -2 both still
// count as written values, so an ad event has an ad object even when nobody filled one in.
TEST(GenericPayload, AdEventWithNothingSetStillCarriesIntervalBumperAndPodIndex) {
    MetricBundle record = minimalRecord();
    record.metrics.streamId.mode = "M";
    record.metrics.pbEventInfo.event = "AD_PLAY";
    const std::string text = generic(record);
    // Matching up to the closing brace proves that no other ad member is present. A real that is
    // zero is written as 0.0, not 0.000.
    EXPECT_NE(text.find("\"aif\":{\"i\":0.0,\"ib\":false,\"pi\":-2}"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"m\":"), std::string::npos);
    EXPECT_NE(text.find("{\"pd\":0,\"pt\":0,"), std::string::npos);  // no ad times: the record's stay
}

// The bumper flag has no unset state that would keep it out, so it must not be a reason to attach
// the object. An ad play duration of 0.0 is a reason, although that duration itself goes to the
// root's "pd" and leaves "ib" alone in the object.
TEST(GenericPayload, BumperFlagAloneDoesNotAttachTheAdObjectButTheAdsTimesDo) {
    const struct {
        double adPlayDuration;
        const char* aif;  // nullptr: not attached
    } cases[] = {{-1.0, nullptr}, {0.0, "{\"ib\":false}"}};
    for (const auto& c : cases) {
        MetricBundle record = minimalRecord();
        record.metrics.pbEventInfo.event = "AD_SKIP";
        // This interval and the pod index below lie just outside what is written. Their reset
        // values, 0 and -2, would attach the object by themselves and hide the effect under test.
        record.metrics.adInfo.adInterval = -1.0;
        record.metrics.adInfo.adPodIndex = -3;
        record.metrics.adInfo.adPlayDuration = c.adPlayDuration;
        const std::string text = generic(record);
        const std::size_t at = text.find("\"aif\":");
        if (c.aif == nullptr) {
            EXPECT_EQ(at, std::string::npos) << text;
        } else {
            // The 6 skips the characters of "aif": with its quotes and colon, so the comparison
            // starts at the object's opening brace. The expected text includes the closing brace,
            // which rules out further members. If the object were missing, the unsigned sum would
            // wrap round to 5 and the comparison would simply fail.
            EXPECT_EQ(text.compare(at + 6, std::strlen(c.aif), c.aif), 0) << text;
        }
    }
}

// A duration of -1 is sent for a live stream, but the live flag counts only together with the
// known flag. Each of the other two cases turns one flag off and expects no "td" at all.
TEST(GenericPayload, TotalDurationOfLiveStreamIsMinusOneOnlyWhenLivenessIsKnown) {
    struct Case {
        bool known, live;
        const char* td;  // nullptr: not written
    } cases[] = {{true, true, "-1"}, {false, true, nullptr}, {true, false, nullptr}};
    for (const Case& c : cases) {
        MetricBundle record = minimalRecord();
        record.metrics.streamInfo.totalDuration = -1.0;
        record.metrics.streamId.isLiveKnown = c.known;
        record.metrics.streamId.isLive = c.live;
        // The track texts reset to "None" keep this object present, so a missing "td" means the
        // member was left out and not the whole object.
        const Json::Value sif = parseJson(generic(record))["qd"][0]["sif"];
        if (c.td == nullptr) {
            EXPECT_FALSE(sif.isMember("td"));
        } else {
            EXPECT_TRUE(sif["td"].isInt());
            EXPECT_EQ(sif["td"].asInt(), -1);
        }
    }
}

// Only the current bitrate is set, so neither "b" nor "pb" is written. The four resolution sides
// are known, and 0 counts as known, so all four appear with the value 0.
TEST(GenericPayload, SwitchMembersNeedBothSidesKnown) {
    MetricBundle record = minimalRecord();
    PlaybackInfo halfKnown;
    halfKnown.bitrate = 500000;
    halfKnown.resWidth = 0;
    halfKnown.resHeight = 0;
    halfKnown.prevResWidth = 0;
    halfKnown.prevResHeight = 0;
    record.metrics.playbackInfos.push_back(halfKnown);
    const std::string text = generic(record);
    EXPECT_NE(text.find("\"pif\":[{\"prh\":0,\"prw\":0,\"rh\":0,\"rw\":0}]"), std::string::npos) << text;
}

// Samples or segments with nothing to write leave the whole array out when no neighbour has data.
// In a mixed array, as in the full statistics record, the empty one becomes null instead.
TEST(GenericPayload, EmptySamplesAndSegmentsWriteNoArray) {
    MetricBundle record = minimalRecord();
    record.metrics.playbackInfos.resize(2);
    SegmentInfo timeOnly;
    timeOnly.timestamp = 1700000000000;  // a time alone is not segment data
    record.metrics.segmentInfos.push_back(timeOnly);
    const Json::Value element = parseJson(generic(record))["qd"][0];
    EXPECT_FALSE(element.isMember("pif"));
    EXPECT_FALSE(element.isMember("sgi"));
}

// Each field's leave-out condition at its boundary, and whether it goes out as integer or real.
// `written` is the member's compact value text, nullptr when the member must be left out.
TEST(GenericPayload, FieldsAreLeftOutExactlyAtTheirResetBoundaries) {
    // Gives a value's text in the payload's own number format. The array's brackets are cut off
    // again: [0.0] becomes 0.0 and [null] becomes null.
    const auto compactText = [](const Json::Value& value) {  // wrapped: a bare null root writes nothing
        Json::Value wrapper(Json::arrayValue);
        wrapper.append(value);
        std::string text;
        EXPECT_TRUE(JSONifyPWMetricsRecord::safeWriteString(wrapper, text));
        return text.substr(1, text.size() - 2);
    };
    const auto adEvent = [](MetricBundle& r) { r.metrics.pbEventInfo.event = "AD_PLAY"; };
    // Resizing to one element changes nothing on a second call, so a case may call this several
    // times and still set fields of the same sample. The segment helper below works the same way.
    const auto oneSample = [](MetricBundle& r) -> PlaybackInfo& {
        r.metrics.playbackInfos.resize(1);
        return r.metrics.playbackInfos[0];
    };
    const auto oneSegment = [](MetricBundle& r) -> SegmentInfo& {
        r.metrics.segmentInfos.resize(1);
        return r.metrics.segmentInfos[0];
    };
    // NaN has no JSON number. The table expects two outcomes for it: the maximum frame rate is
    // written as null, while the progress mark is left out.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One row changes a minimal record and names the member to look at. Rows that expect a member
    // to be missing often set a second field, such as the cdn or a frame loss of 0, so that the
    // surrounding object is still written and can be searched.
    const struct Case {
        const char* name;
        std::function<void(MetricBundle&)> set;
        std::vector<std::string> path;  // from the root; "0" is the element of an array
        const char* key;
        const char* written;
    } cases[] = {
        {"interval 0", [](MetricBundle& r) { r.signature.interval = 0; }, {}, "i", "0"},
        {"interval unset", [](MetricBundle& r) { r.signature.interval = -1; }, {}, "i", nullptr},
        {"play duration negative", [](MetricBundle& r) { r.signature.playDuration = -5; }, {}, "pd", "0"},
        {"position negative", [](MetricBundle& r) { r.signature.pbTime = -3.0; }, {}, "pt", "0"},
        {"empty version", [](MetricBundle& r) { r.signature.version.clear(); }, {}, "v", nullptr},
        {"sst 0", [](MetricBundle& r) { r.metrics.streamId.sst = 0; }, {"qd", "0", "sd"}, "sst", "0"},
        {"max fps 0", [](MetricBundle& r) { r.metrics.streamInfo.maxFps = 0.0; }, {"qd", "0", "sif"}, "xf", "0.0"},
        {"max fps NaN", [nan](MetricBundle& r) { r.metrics.streamInfo.maxFps = nan; }, {"qd", "0", "sif"}, "xf", "null"},
        {"profiles 0", [](MetricBundle& r) { r.metrics.streamInfo.numOfProfile = 0; }, {"qd", "0", "sif"}, "np", "0"},
        {"duration 0 not live", [](MetricBundle& r) { r.metrics.streamInfo.totalDuration = 0.0; }, {"qd", "0", "sif"}, "td", nullptr},
        {"no subtitle track", [](MetricBundle& r) { r.metrics.streamInfo.subtitleTrack.clear(); r.metrics.streamInfo.isSubtitleActive = 1; }, {"qd", "0", "sif"}, "is", nullptr},
        {"subtitle flag 2", [](MetricBundle& r) { r.metrics.streamInfo.isSubtitleActive = 2; }, {"qd", "0", "sif"}, "is", "false"},
        {"latitude 0", [](MetricBundle& r) { r.metrics.clientInfo.latitude = 0.0; r.metrics.clientInfo.cdn = "c"; }, {"qd", "0", "cif"}, "lat", nullptr},
        {"asn 0", [](MetricBundle& r) { r.metrics.clientInfo.asn = 0; r.metrics.clientInfo.cdn = "c"; }, {"qd", "0", "cif"}, "asn", nullptr},
        {"asn 1", [](MetricBundle& r) { r.metrics.clientInfo.asn = 1; }, {"qd", "0", "cif"}, "asn", "1"},
        {"ad duration 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adDuration = 0.0; }, {"qd", "0", "aif"}, "d", "0.0"},
        {"ad interval negative", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adInterval = -0.5; }, {"qd", "0", "aif"}, "i", nullptr},
        {"ad bitrate 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adBitrate = 0; }, {"qd", "0", "aif"}, "b", nullptr},
        {"pod index -3", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adPodIndex = -3; }, {"qd", "0", "aif"}, "pi", nullptr},
        {"pod length 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adPodLength = 0; }, {"qd", "0", "aif"}, "pl", nullptr},
        {"pod position 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adPodPosition = 0; }, {"qd", "0", "aif"}, "pp", nullptr},
        {"ad play duration 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adPlayDuration = 0.0; }, {}, "pd", "0.0"},
        {"ad position 0", [adEvent](MetricBundle& r) { adEvent(r); r.metrics.adInfo.adPbTime = 0.0; }, {}, "pt", "0.0"},
        {"event position 0", [](MetricBundle& r) { r.metrics.pbEventInfo.event = "PAUSE"; r.metrics.pbEventInfo.pbTime = 0.0; }, {"qd", "0", "pe"}, "pt", "0.0"},
        {"segment bitrate 0", [oneSegment](MetricBundle& r) { oneSegment(r).cbrBitrate = 0; }, {"qd", "0", "sgi", "0"}, "cb", "0"},
        {"segment size 0", [oneSegment](MetricBundle& r) { oneSegment(r).cbrSize = 0; }, {"qd", "0", "sgi", "0"}, "cz", "0"},
        {"segment rate 0", [oneSegment](MetricBundle& r) { oneSegment(r).downloadRate = 0.0; }, {"qd", "0", "sgi", "0"}, "dr", "0.0"},
        {"sample frame loss 0", [oneSample](MetricBundle& r) { oneSample(r).frameLoss = 0; }, {"qd", "0", "pif", "0"}, "fl", "0"},
        {"sample pause 0", [oneSample](MetricBundle& r) { oneSample(r).pauseDuration = 0; oneSample(r).frameLoss = 0; }, {"qd", "0", "pif", "0"}, "ud", nullptr},
        {"sample seek 1", [oneSample](MetricBundle& r) { oneSample(r).seekDuration = 1; }, {"qd", "0", "pif", "0"}, "sd", "1"},
        {"progress mark -0.5", [oneSample](MetricBundle& r) { oneSample(r).progressMark = -0.5; }, {"qd", "0", "pif", "0"}, "gm", "0.0"},
        {"progress mark NaN", [oneSample, nan](MetricBundle& r) { oneSample(r).progressMark = nan; oneSample(r).frameLoss = 0; }, {"qd", "0", "pif", "0"}, "gm", nullptr},
        {"bitrates 0", [oneSample](MetricBundle& r) { oneSample(r).bitrate = 0; oneSample(r).prevBitrate = 0; }, {"qd", "0", "pif", "0"}, "pb", "0"},
        {"one side of resolution unset", [oneSample](MetricBundle& r) { PlaybackInfo& s = oneSample(r); s.resWidth = s.resHeight = s.prevResWidth = 0; s.frameLoss = 0; }, {"qd", "0", "pif", "0"}, "rw", nullptr},
    };
    for (const Case& c : cases) {
        MetricBundle record = minimalRecord();
        c.set(record);
        Json::Value object = parseJson(generic(record));
        for (const std::string& step : c.path) {
            // Goes one level down per step: the path "qd", "0", "sif" leads from the root to the
            // array, its first element and the stream description. The child is copied into a
            // value of its own before it replaces the parent that holds it.
            object = step == "0" ? Json::Value(object[0]) : Json::Value(object[step]);
        }
        // Looking up a name that is not there gives null, so a wrong path or an object that was
        // not written stops here. Otherwise a row that expects a missing member could pass without
        // testing anything.
        ASSERT_TRUE(object.isObject()) << c.name;
        if (c.written == nullptr) {
            EXPECT_FALSE(object.isMember(c.key)) << c.name;
        } else {
            // Has to come before the lookup below. Indexing a non-const Json::Value with an
            // unknown key adds a null member, and its text "null" would satisfy the row for the
            // NaN frame rate.
            ASSERT_TRUE(object.isMember(c.key)) << c.name;
            // Compares texts and not numbers, because 0 and 0.0 are equal as numbers but differ in
            // the payload: an interval of 0 gives "0", a frame rate of 0 gives "0.0".
            EXPECT_EQ(compactText(object[c.key]), c.written) << c.name;
        }
    }
}

// The description is itself JSON, but it must travel as a string and not become a nested object.
// The raw text is checked for the escaped quotes, then a parse has to give back the original
// description.
TEST(GenericPayload, RenditionDescriptionIsSentAsEscapedText) {
    MetricBundle record = minimalRecord();
    record.metrics.pbEventInfo.event = "RENDITION_CHANGE";
    record.metrics.pbEventInfo.desc = "{\"bitrate\":500000}";
    const std::string text = generic(record);
    EXPECT_NE(text.find("\"dsc\":\"{\\\"bitrate\\\":500000}\""), std::string::npos) << text;
    EXPECT_EQ(parseJson(text)["qd"][0]["pe"]["dsc"].asString(), "{\"bitrate\":500000}");
}

// The same unchanged record is written twice, so customer, session and time are equal and just the
// random part of the identifier can make the two differ.
TEST(GenericPayload, EveryWriteDrawsANewIdentifier) {
    const MetricBundle record = minimalRecord();
    const std::string first = parseJson(generic(record))["qd"][0]["sd"]["pi"].asString();
    const std::string second = parseJson(generic(record))["qd"][0]["sd"]["pi"].asString();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
}

TEST(GenericPayload, WriterFailureGivesEmptyObjectNotPartialText) {
    // The failure is set outside the record and the call, so it has to be taken away again with
    // nullptr before other tests write anything.
    VQJson::testing::injectWriteFailure("no memory");
    std::string out = "stale";
    // Has to exist before the write, so that the line logged during the failure lands in the
    // capture.
    CapturedStderr err;
    const bool written = JSONifyPWMetricsRecord::getJsonifiedString(fullStatisticsRecord(), out);
    const std::string log = err.release();
    // Done before the checks, so the writer is back to normal whatever they find.
    VQJson::testing::injectWriteFailure(nullptr);
    EXPECT_FALSE(written);
    // A failed write leaves an empty object, unlike a refused record, which leaves an empty
    // string. Both return false, so the text is what tells them apart.
    EXPECT_EQ(out, "{}");
    EXPECT_EQ(log, "VQ Exception: no memory\n");
}

TEST(PayloadIdentifier, SeedNamesTheRecordKind) {
    MetricBundle record = minimalRecord();
    // The parts are joined without separators: customer 42, session "sess-1", time 1700000000123,
    // random number 1234 and the kind. A record without an event uses STATS as its kind.
    EXPECT_EQ(genericPayloadSeed(record, 1234), "42sess-117000000001231234STATS");
    EXPECT_EQ(pingPayloadSeed(record, 1234), "42sess-117000000001231234PING-PAYLOAD");
    // With an event set, the event's name takes the place of STATS. The ping seed above ends in a
    // fixed text of its own.
    record.metrics.pbEventInfo.event = "PAUSE";
    EXPECT_EQ(genericPayloadSeed(record, 99999999), "42sess-1170000000012399999999PAUSE");
}

TEST(PayloadIdentifier, DigestBlocksAreReordered) {
    // Fatal, because the expectations below build on this digest. If MD5 itself were off, they
    // would say nothing about the reordering.
    ASSERT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // The digest's four blocks of eight digits, d41d8cd9 8f00b204 e9800998 ecf8427e, come out in
    // the order second, fourth, first, third.
    EXPECT_EQ(payloadIdentifierFromSeed(""), "8f00b204ecf8427ed41d8cd9e9800998");
    // A second seed, with the expected value cut from its digest at offsets 8, 24, 0 and 16, shows
    // that the order does not depend on the input.
    const std::string digest = md5("42s1");
    EXPECT_EQ(payloadIdentifierFromSeed("42s1"),
              digest.substr(8, 8) + digest.substr(24, 8) + digest.substr(0, 8) + digest.substr(16, 8));
}

TEST(PayloadIdentifier, RandomNumbersStayInRange) {
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int n = generateRandomNumber();
        EXPECT_GE(n, 1000);
        EXPECT_LE(n, 99999999);
        seen.insert(n);
    }
    // Repeats are possible but rare among almost a hundred million values, so 200 draws should
    // give close to 200 different numbers. The wide margin keeps chance from failing the test,
    // while a generator stuck on a few values still does.
    EXPECT_GT(seen.size(), 150u);
}

// Starts from the full record to show how much a ping drops: client, content, stream, sample and
// segment data are set but must not appear. The session part keeps customer, data source,
// subscriber id, session and start time.
TEST(PingPayload, CarriesOnlyTheSignatureAndSessionIdentity) {
    MetricBundle record = fullStatisticsRecord();
    record.signature.playDuration = 0;
    record.signature.pbTime = 45.0;
    record.metrics.streamId.sessionId = "sess-1";
    record.metrics.streamId.dataSrc = "Player-ping";
    std::string out;
    ASSERT_TRUE(JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(record, out));
    parseJson(out);
    EXPECT_EQ(withIdPlaceholder(out),
              "{\"i\":30,\"pd\":0,\"pt\":45.000,\"qd\":[{\"sd\":{\"ci\":42,\"dsr\":\"Player-ping\","
              "\"pi\":\"<id>\",\"sbi\":\"sub-1\",\"si\":\"sess-1\",\"sst\":1699999990000}}],"
              "\"t\":1700000000123,\"v\":\"3.0.0\"}");

    // Without the optional values, interval, data source, subscriber id and "sst" disappear. The
    // "pl" and "sif" that a generic payload of this same record carries are absent too, while
    // duration and position still go out as 0.
    MetricBundle bare = minimalRecord();
    ASSERT_TRUE(JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(bare, out));
    parseJson(out);
    EXPECT_EQ(withIdPlaceholder(out),
              "{\"pd\":0,\"pt\":0,\"qd\":[{\"sd\":{\"ci\":42,\"pi\":\"<id>\",\"si\":\"sess-1\"}}],"
              "\"t\":1700000000123,\"v\":\"3.0.0\"}");
}

// One row of the key table: the constant's name as text, and the short key that stands for it in
// the payload.
struct KeyEntry {
    const char* member;
    const char* key;
};
// Turns one item of the key list into a table row, with # making the member's name a string. The
// comma at the end separates the rows, and C++ accepts the one left after the last row.
#define VQ_KEY_ENTRY(member, key) {#member, key},
const KeyEntry kKeys[] = {VQ_PAYLOAD_PROPERTY_KEYS(VQ_KEY_ENTRY)};
#undef VQ_KEY_ENTRY

// The back end's vocabulary, member by member in declaration order.
const char kDocumentedKeys[] =
    "VORNEL_DATA=qd INTERVAL=i PLAY_DUR=pd PB_TIME=pt TIMESTAMP=t VERSION=v STREAM_ID=sd "
    "STREAM_INFO=sif SEG_INFO=sgi SDK_INFO=sdi CONTENT_METADATA=cm CLIENT_INFO=cif "
    "AD_INFO=aif PB_INFO=pif PB_EVENT_INFO=pe CUSTOM_TAGS=ctg DIAGNOSTICS=di MAX_RES=xr "
    "MIN_RES=nr MAX_FPS=xf MIN_FPS=nf NUM_OF_PROFILE=np TOTAL_DURATION=td STREAM_FORMAT=sf "
    "AUDIO_TRACK=ak SUBTITLE_TRACK=sk IS_SUBTITLE_ACTIVE=is IS_VDS_ACTIVE=iv VIDEO_TRACK=vk "
    "ASSETID=ai ASSETNAME=an CONTENTTYPE=ct DRMPROTECTION=dp EPISODENUMBER=en GENRE=g "
    "SEASON=se SERIESTITLE=st VIDEOID=vi VIDEOTYPE=vt LOCATION=l LATITUDE=lat LONGITUDE=lon "
    "OPERATOR=op CDN=c ASN=asn SOURCE_HOST_NAME=shn PLAYER_RES=pr NW_TYPE=nt PLATFORM=p "
    "MODEL=ml BRAND=br SCRNRES=sr DEVICE=d USERAGENT=ua WIFISSID=ws WIFIDATARATE=wd "
    "SIGNALSTRENGTH=ss APPNAME=apn APPVERSION=apv DEVICEMARKETINGNAME=dm VIDEOQUALITY=vq "
    "DEVICEID=di DEVICECAPABILITIES=dc WIDEVINE=w DRMVERSION=dv SYSTEMID=syi BROWSER=b "
    "BROWSER_VERSION=bv LATENCY=l BUFFWAIT=bw FRAMELOSS=fl BWINUSE=bu SUMBUFFWAIT=sb "
    "SUMBUFFWAITCIRR=sbc SUMBUFFWAITVRT=sbv SUMBUFFWAITAAD=sba BUFFWAITTYPE=bwt "
    "UPSHIFTCOUNT=us DOWNSHIFTCOUNT=ds PAUSEDURATION=ud SEEKDURATION=sd PROGRESSMARK=gm "
    "BITRATE=b PREVBITRATE=pb RESWIDTH=rw RESHEIGHT=rh PREVRESWIDTH=prw PREVRESHEIGHT=prh "
    "SDKVERSION=sv HFILEVERSION=hv SDKBOOTUPTIME=sdkBootuptime STREAM_URL=su CUSTOMER_ID=ci "
    "SUBSCRIBER_ID=sbi SUBSCRIBER_TYPE=sbt SUBSCRIBER_TAG=sg SESSION_ID=si MODE=m ISLIVE=il "
    "PRELOAD=pl DATASRC=dsr PLAYERNAME=pn PLAYERVERSION=pv PLAYERBRAND=pb PLAYERMODEL=pm "
    "DOMAINNAME=dn PAYLOADID=pi PLAYBACKSTATUS=ps EXPERIMENTNAME=exn SUBPROPERTYID=spi "
    "SOURCETYPE=sct MEDIATYPE=mt VIEWSESSIONID=vsi APPSESSIONID=asi BASEPLAYERNAME=bpn "
    "BASEPLAYERVERSION=bpv SST=sst ADID=id ADCLIENT=cl ADCREATIVE=c ADCREATIVEID=cid "
    "ADCREATIVETYPE=ct ADDURATION=d ADINTERVAL=i ADPOSITION=p ADLINEAR=al ADSYSTEM=s "
    "ADPODINDEX=pi ADPODPOSITION=pp ADPODLENGTH=pl ADRESOLUTION=r ADBITRATE=b ADTITLE=t "
    "ADURL=u ISBUMPER=ib ADTYPE=adType ADSERVER=ads ADPOSITIONINPOD=adpd ADSCHEDULEDTIME=asd "
    "EVENT=e DESC=dsc EVENT_ID=id RES=r KDXBITRATE=qb CBRBITRATE=cb KDXQUAL=qq CBRQUAL=cq "
    "DUR=du SEQNUM=sn STARTTIME=s FPS=f PROFILENUM=pfn CBRSIZE=cz KDXSIZE=qz VCODEC=vc "
    "ACODEC=ac DOWNLOADRATE=dr BUFFERLENGTH=bl SEGMENTDOWNLOADSTARTTIME=sde "
    "SEGMENTDOWNLOADENDTIME=sds CBRPROFILENUM=cp KDXRES=qr ";

// Joins the table into one text of "NAME=key " items, so a missing, added, renamed or moved key
// shows up in a single comparison. The documented text ends with a space because each item does.
TEST(PayloadKeyTable, MatchesTheBackEndVocabularyMemberByMember) {
    std::string table;
    for (const KeyEntry& entry : kKeys) table += std::string(entry.member) + "=" + entry.key + " ";
    EXPECT_EQ(table, kDocumentedKeys);
}

TEST(PayloadKeyTable, HoldsAllKeysWithOnlyTheUnwrittenOnesLongerThanThree) {
    EXPECT_EQ(sizeof kKeys / sizeof kKeys[0], 162u);
    // The keys allowed to exceed three characters. A new long key fails the length check below
    // unless it is listed here.
    const std::set<std::string> longKeys = {"sdkBootuptime", "adType", "adpd"};
    std::set<std::string> members;
    for (const KeyEntry& entry : kKeys) {
        // The insertion reports false for a name seen before. Names have to be unique but keys do
        // not: "pi" is the payload id inside "sd" and the pod index inside "aif".
        EXPECT_TRUE(members.insert(entry.member).second) << entry.member;
        const std::size_t length = std::strlen(entry.key);
        EXPECT_GE(length, 1u);
        if (length > 3) {
            EXPECT_TRUE(longKeys.count(entry.key)) << entry.key;
        }
    }
    // The loop above reads the table built in this test, while these lines read the constants
    // themselves, with samples from the start, the middle and the end of the list.
    EXPECT_STREQ(PayloadPropertyMapping::VORNEL_DATA, "qd");
    EXPECT_STREQ(PayloadPropertyMapping::PAYLOADID, "pi");
    EXPECT_STREQ(PayloadPropertyMapping::ADPODINDEX, "pi");
    EXPECT_STREQ(PayloadPropertyMapping::SDKBOOTUPTIME, "sdkBootuptime");
    EXPECT_STREQ(PayloadPropertyMapping::KDXRES, "qr");
    // The first and last rows pin both ends of the list; index 161 is the last of the 162 rows
    // counted above.
    EXPECT_STREQ(kKeys[0].member, "VORNEL_DATA");
    EXPECT_STREQ(kKeys[161].member, "KDXRES");
}

}  // namespace
