// The ad tracker's timeline and ticks: the metadata URL, the entries built from an answer
// (marks, extension, classification, overflow, bound, duplicates), and the events and beacons
// that ticks over the timeline produce, against a loopback server that records the beacons.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AdTrackerFixture.h"
#include "CapturedOutput.h"
#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/AdMetadataURL.h"
#include "ads/KeltraneAdEntry.h"
#include "ads/KeltraneAdInternals.h"
#include "ads/KeltraneBeacons.h"
#include "ads/KeltraneTimeline.h"
#include "ads/VQKeltraneSSAIAdManager.h"

using namespace VQPathweaveFacade;
using vqtest::adJson;
using vqtest::AdTrackerHarness;
using vqtest::AdWindow;
using vqtest::answerJson;
using vqtest::beaconedAd;
using vqtest::trackingJson;
using Type = KeltraneTrackingEventType;

namespace {

// The overflow cases sit a few milliseconds from these limits, so that a start plus a duration
// either just fits in 64 bits or just does not.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Uses EXPECT because a fatal ASSERT needs a function returning void. After a failed decode the
// caller goes on with empty metadata, so the first failure printed, with the decoder's error and
// the JSON, is the one to look at.
AdMetadata decoded(const std::string& json) {
  AdMetadataDecoding decoding = decodeAdMetadata(json);
  EXPECT_TRUE(decoding.metadata) << decoding.error << "\n" << json;
  return decoding.metadata.value_or(AdMetadata{});
}

// JSON that Ad::init rejects becomes an empty Ad without a failure here; it shows up later as
// unexpected values in the entry.
Ad adFrom(const Json::Value& json) { return Ad::init(json).value_or(Ad{}); }

// One digit per flag in the order impression, start, first quartile, midpoint, third quartile,
// complete. "000001" therefore means that the complete flag alone is set.
std::string flagsOf(const VQKeltraneSSAIAdInfo& entry) {
  const KeltraneAdTrackerInfo& f = *KeltraneAdInternals::adTrackerInfo(entry);
  std::string flags;
  for (bool flag : {f.isAdImpressionSent.load(), f.isAdStartSent.load(),
                    f.isFirstQuartileSent.load(), f.isMidPointSent.load(),
                    f.isThirdQuartileSent.load(), f.isAdCompleteSent.load()}) {
    flags += flag ? '1' : '0';
  }
  return flags;
}

// Each test gets its own harness, so timeline, recorded events and beacons start empty and ids can
// be reused from test to test.
class AdTrackerTest : public ::testing::Test {
 protected:
  // The answer goes straight to processAdMetadata: these tests are about the timeline.
  void load(const std::string& json) { h.tracker->processAdMetadata(decoded(json)); }
  std::string beaconBase() const { return h.server.url("/b"); }
  // The ad from 10 s to 40 s with marks 17.5 s, 25 s and 32.5 s.
  void loadMidRoll() { load(answerJson({{beaconedAd("ad1", 10000, 30000, beaconBase())}})); }
  // Returns what the delegate was told during this one report, in order, as event numbers
  // separated by spaces. A number followed by "@n" carries the elapsed time in the ad: position
  // 26000 in an ad starting at 10000 gives "2@16000". An empty string means the tick reported
  // nothing.
  std::string tick(int64_t position) {
    h.tracker->reportPlaybackPosition(position);
    return h.recorder->tick();
  }

  AdTrackerHarness h;
};

}  // namespace

TEST(AdMetadataURL, IsBuiltFromThePathTheSessionItemAndTheStartItem) {
  // Each row gives a stream URL, the metadata URL and the catchup mark expected from it. The path
  // has its matching segments replaced, and of the query only the first item containing "sessid"
  // and the first containing "start" survive. Hence "restart=5" wins over a later "start=6", a
  // start item alone gives just "&start=5", and a query with neither gives an empty URL.
  const struct {
    const char* stream;
    const char* metadata;
    bool catchup;
  } cases[] = {
      {"https://h.example/channel/index.m3u8?x=1&sessid=42",
       "https://h.example/channel/metadata?sessid=42", false},
      {"scheme://host/dir/name.m3u8?a=1&sessid=X&start=T",
       "scheme://host/dir/metadata?sessid=X&start=T", true},
      // Every match before the query, and only in the path: the host keeps its name.
      {"http://h/a.m3u8/b.m3u8?sessid=1", "http://h/metadata/metadata?sessid=1", false},
      {"https://cdn.m3u8.example/dir/name.m3u8?sessid=1",
       "https://cdn.m3u8.example/dir/metadata?sessid=1", false},
      {"https://x.m3u8/a.m3u8?sessid=1", "https://x.m3u8/metadata?sessid=1", false},
      // The match runs to the segment's last ".m3u8" with a character before it.
      {"http://h/a.m3u8.m3u8?sessid=1", "http://h/metadata?sessid=1", false},
      {"http://h/a.m3u8x/b?sessid=1", "http://h/metadatax/b?sessid=1", false},
      {"http://h/.m3u8/..m3u8?sessid=1", "http://h/.m3u8/metadata?sessid=1", false},
      {"http://h/A.M3U8?sessid=1", "http://h/A.M3U8?sessid=1", false},
      // Only the second piece is the query; empty pieces and items are dropped.
      {"http://h/x.m3u8?sessid=1?start=5", "http://h/metadata?sessid=1", false},
      {"http://h/x.m3u8??sessid=1", "http://h/metadata?sessid=1", false},
      {"http://h/x.m3u8?&&sessid=1&&", "http://h/metadata?sessid=1", false},
      {"http://h/x.m3u8", "", false},
      {"http://h/x.m3u8?", "", false},
      {"http://h/x.m3u8?&&", "", false},
      {"?sessid=1", "", false},
      {"", "", false},
      // The first item containing the words counts.
      {"http://h/x.m3u8?sessid=1&sessid=2", "http://h/metadata?sessid=1", false},
      {"http://h/x.m3u8?xsessidy=1", "http://h/metadata?xsessidy=1", false},
      {"http://h/x.m3u8?sessid=1&restart=5&start=6", "http://h/metadata?sessid=1&restart=5",
       true},
      {"http://h/x.m3u8?start=5", "&start=5", true},
      {"http://h/x.m3u8?a=1&b=2", "", false},
  };
  for (const auto& c : cases) {
    // The catchup mark comes from the same pass over the query as the URL: it is true in just
    // those rows where some item contains "start", whether or not a session item was found.
    const AdMetadataURLParts parts = adMetadataURLFor(c.stream);
    EXPECT_EQ(parts.url, c.metadata) << c.stream;
    EXPECT_EQ(parts.isCatchup, c.catchup) << c.stream;
  }
}

TEST(AdMetadataURL, ALongPathOfStreamSegmentsIsReplacedWhole) {
  std::string path;
  std::string expected;
  // The path grows to 900,000 characters with a match in each segment. A replacement that recursed
  // per character or rescanned the text for each match could run out of stack or take very long
  // here.
  for (int i = 0; i < 100000; ++i) {
    path += "/seg.m3u8";
    expected += "/metadata";
  }
  EXPECT_EQ(replaceStreamSegments("http://h" + path), "http://h" + expected);
  // A segment of dots and "m3u8" runs that almost matches everywhere.
  const std::string near(200000, '.');
  // The last of the dots belongs to ".m3u8" and the others are the characters before it, so the
  // whole segment is a single match.
  EXPECT_EQ(replaceStreamSegments("http://h/" + near + "m3u8"), "http://h/metadata");
}

TEST(AdTrackerBuild, TheTrackerTakesTheCatchupMarkFromItsUrlAndKeepsItUntilReset) {
  AdTrackerHarness h;
  EXPECT_EQ(h.tracker->buildAdMetadataURL("http://h/x.m3u8?sessid=1"),
            "http://h/metadata?sessid=1");
  EXPECT_FALSE(h.tracker->trackingState().isCatchup);
  // Building a URL also changes the tracker: the catchup mark is stored as a side effect, and the
  // returned string is not needed for that.
  h.tracker->buildAdMetadataURL("http://h/x.m3u8?sessid=1&start=9");
  EXPECT_TRUE(h.tracker->trackingState().isCatchup);
  h.tracker->resetTracking();
  EXPECT_FALSE(h.tracker->trackingState().isCatchup);
}

TEST(AdTimelineEntry, MarksAreTruncatedAndTheEndFollowsTheDuration) {
  // The marks are the start plus a quarter, a half and three quarters of the duration, each cut to
  // whole milliseconds. 30001 gives 7500, 15000 and 22500, the same as 30000. With 3 ms the third
  // mark is 2, which tripling an already truncated quarter would turn into 0.
  const struct {
    std::optional<int64_t> start;
    std::optional<int64_t> duration;
    // The end is start plus duration, except that a missing start fixes it at -1 whatever the
    // duration is. The marks are still counted from -1 then, so 30000 puts the first at -1 + 7500
    // = 7499.
    int64_t end, first, mid, third;
    const char* position;
  } cases[] = {
      {10000, 30000, 40000, 17500, 25000, 32500, "MID"},
      {10000, 30001, 40001, 17500, 25000, 32500, "MID"},
      {0, 4, 4, 1, 2, 3, "PRE"},
      {0, 3, 3, 0, 1, 2, "PRE"},
      // No duration: -1 adds nothing to the marks and ends the ad a millisecond early.
      {5000, std::nullopt, 4999, 5000, 5000, 5000, "MID"},
      // No start: start and end -1, "MID".
      {std::nullopt, 30000, -1, 7499, 14999, 22499, "MID"},
      {std::nullopt, std::nullopt, -1, -1, -1, -1, "MID"},
  };
  for (const auto& c : cases) {
    // Passing false says this is not the answer's last ad, so its duration is taken as given and
    // cannot be stretched.
    const auto entry = makeTimelineEntry(adFrom(adJson("a", c.start, c.duration)), false, -1);
    ASSERT_TRUE(entry);
    // In the label -99 stands for a missing value, since -1 is already what the entry itself
    // reports for one.
    const std::string label = std::to_string(c.start.value_or(-99)) + "/" +
                              std::to_string(c.duration.value_or(-99));
    EXPECT_EQ(entry->getAdStartTime(), c.start.value_or(-1)) << label;
    EXPECT_EQ(entry->getAdDuration(), c.duration.value_or(-1)) << label;
    EXPECT_EQ(entry->getAdEndTime(), c.end) << label;
    EXPECT_EQ(KeltraneAdInternals::firstQuartile(*entry), c.first) << label;
    EXPECT_EQ(KeltraneAdInternals::midPoint(*entry), c.mid) << label;
    EXPECT_EQ(KeltraneAdInternals::thirdQuartile(*entry), c.third) << label;
    EXPECT_EQ(entry->getAdPosition(), c.position) << label;
    EXPECT_EQ(entry->getAdServer(), "Orvessa");
    EXPECT_EQ(entry->getAdClient(), "Keltrane");
    EXPECT_EQ(flagsOf(*entry), "000000");
    EXPECT_EQ(entry->getAdCurrentPlybackTime(), 0);
  }
  // An ad without an id gets the id "NA". Ids decide what counts as known, so all such ads share
  // one place in a timeline.
  EXPECT_EQ(makeTimelineEntry(adFrom(adJson(std::nullopt, 1, 2)), false, -1)->getAdId(), "NA");
}

TEST(AdTimelineEntry, TrackingEntriesAreClassifiedByTheFirstWordTheirNameContains) {
  // Names are matched without regard to case and by containment, so "RESTART" counts as a start.
  // "creativeView" and the object without a name match no word and yield no event.
  const Ad ad = adFrom(adJson(
      "a", 0, 1000,
      {trackingJson("Impression", {"http://i1"}), trackingJson("creativeView", {"http://x"}),
       trackingJson("Start", {"http://s"}), trackingJson("RESTART", {"http://r"}),
       trackingJson("firstQuartile", {"http://q1"}), trackingJson("MIDPOINT", {}),
       trackingJson("thirdquartile", {"http://q3"}), trackingJson("complete", {"http://c"}),
       trackingJson("impression", {"http://i2"}), Json::Value(Json::objectValue)}));
  const auto entry = makeTimelineEntry(ad, false, -1);
  ASSERT_TRUE(entry);
  std::vector<std::string> got;
  for (const auto& event : KeltraneAdInternals::adTrackingEvents(*entry)) {
    // The raw value of the type is printed, not the name from the answer, so "MIDPOINT" and
    // "thirdquartile" appear in one fixed spelling.
    std::string word(rawValue(event->eventType));
    for (const std::string& url : event->urlArray) word += " " + url;
    got.push_back(word);
  }
  // Eight of the ten entries remain, in the answer's order. Repeats of a kind are kept and so is
  // the midpoint without URLs; picking the first of a kind is left to the firing of beacons.
  const std::vector<std::string> expected = {
      "impression http://i1", "start http://s",   "start http://r", "firstQuartile http://q1",
      "midpoint",             "thirdQuartile http://q3", "complete http://c",
      "impression http://i2"};
  EXPECT_EQ(got, expected);
}

TEST(AdTimelineEntry, TheLastAdCutOffByTheWindowTakesItsLengthFromItsImpression) {
  // Starts 1 ms before 30 s, lasts 30 s, its impression entry says 45 s.
  const auto cutOff = [](std::vector<Json::Value> events) {
    // The ad ends at 29999 + 30000 = 59999, two milliseconds short of a window that ends at 60001.
    return adFrom(adJson("a", 29999, 30000, std::move(events)));
  };
  // The impression has no URLs: its duration alone is enough to stretch the ad.
  const Ad ad = cutOff({trackingJson("impression", {}, 45000)});
  const struct {
    bool last;
    int64_t windowEnd;
    int64_t duration;
  } cases[] = {
      {true, 60001, 45000},   // end + 2 ms reaches the window's end
      {true, 60000, 45000},
      {true, 60002, 30000},   // one millisecond beyond the tolerance
      {false, 60001, 30000},  // not the last ad of the answer
  };
  for (const auto& c : cases) {
    const auto entry = makeTimelineEntry(ad, c.last, c.windowEnd);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->getAdDuration(), c.duration) << c.windowEnd << " " << c.last;
    EXPECT_EQ(entry->getAdEndTime(), 29999 + c.duration) << c.windowEnd << " " << c.last;
    // The marks must be worked out after the stretching. With 45000 the midpoint is 29999 + 22500
    // = 52499; from the old duration it would be 44999.
    EXPECT_EQ(KeltraneAdInternals::midPoint(*entry), 29999 + c.duration / 2);
  }
  // A later impression entry compares against the stretched duration.
  const auto twice = makeTimelineEntry(
      cutOff({trackingJson("impression", {}, 45000), trackingJson("Impression", {}, 40000),
              trackingJson("impression", {}, 50000)}),
      true, 60001);
  // 45000 replaces 30000, 40000 is shorter and changes nothing, then 50000 replaces 45000. The
  // result is the longest impression, not the first or the last.
  EXPECT_EQ(twice->getAdDuration(), 50000);
  // No entry of another kind stretches the ad.
  EXPECT_EQ(makeTimelineEntry(cutOff({trackingJson("start", {}, 45000)}), true, 60001)
                ->getAdDuration(),
            30000);
}

TEST(AdTimelineEntry, AnAdWithoutStartIsNeverStretchedOverPositionZero) {
  // If the 45000 ms were taken and added to the start of -1, the ad would end at 44999 and cover
  // the beginning of playback. With its end held at -1 it lies before position 0.
  const Ad ad = adFrom(adJson("a", std::nullopt, 30000, {trackingJson("impression", {}, 45000)}));
  const auto entry = makeTimelineEntry(ad, true, 60001);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->getAdStartTime(), -1);
  EXPECT_EQ(entry->getAdEndTime(), -1);
  EXPECT_EQ(entry->getAdDuration(), 30000);
}

TEST(AdTimelineEntry, AnAdWhoseTimesWouldOverflowGivesNoEntry) {
  // The sum kMax - 10 + 10 is exactly kMax and is still allowed; one more gives no entry. The
  // extension row fits with its own 10 ms and fails only once the impression's duration is added.
  // The row without a start is built because its end stays -1 and the marks, counted from -1,
  // remain in range.
  const struct {
    const char* what;
    std::optional<int64_t> start;
    std::optional<int64_t> duration;
    std::optional<int64_t> impressionDuration;
    bool built;
  } cases[] = {
      {"start + duration", kMax - 10, 11, std::nullopt, false},
      {"start + duration at the limit", kMax - 10, 10, std::nullopt, true},
      {"extension", kMax - 100, 10, kMax - 10, false},
      {"quartile below the range", kMin + 1, -1000, std::nullopt, false},
      {"large duration without start", std::nullopt, kMax, std::nullopt, true},
  };
  for (const auto& c : cases) {
    std::vector<Json::Value> events;
    if (c.impressionDuration) events.push_back(trackingJson("impression", {}, *c.impressionDuration));
    // The ad is passed as the last one with a window end of -1, which an end near kMax has long
    // reached, so a longer impression duration does take effect.
    const auto entry =
        makeTimelineEntry(adFrom(adJson("a", c.start, c.duration, events)), true, -1);
    EXPECT_EQ(entry != nullptr, c.built) << c.what;
  }
}

namespace {

// A timeline as one text: per entry its id, times and position, and the URLs each kind of
// beacon requests (those of the first event of the kind that a beacon may request).
std::string timelineText(const KeltraneAdTimeline& timeline) {
  std::string text;
  for (const auto& entry : timeline) {
    text += entry->getAdId() + " " + std::to_string(entry->getAdStartTime()) + "+" +
            std::to_string(entry->getAdDuration()) + "=" + std::to_string(entry->getAdEndTime()) +
            " " + std::to_string(KeltraneAdInternals::firstQuartile(*entry)) + "/" +
            std::to_string(KeltraneAdInternals::midPoint(*entry)) + "/" +
            std::to_string(KeltraneAdInternals::thirdQuartile(*entry)) + " " +
            entry->getAdPosition();
    // Kinds are printed in this fixed order, not in the order of the entry's events, so two
    // timelines whose events are merely ordered differently across kinds give the same text.
    for (const Type type : {Type::impression, Type::start, Type::firstQuartile, Type::midpoint,
                            Type::thirdQuartile, Type::complete}) {
      for (const auto& event : KeltraneAdInternals::adTrackingEvents(*entry)) {
        if (event->eventType != type) continue;
        // The kind is written before its URLs are looked at, so an event with no requestable URL
        // still differs from a missing event.
        text += " " + std::string(rawValue(type)) + ":";
        for (const std::string& url : event->urlArray) {
          // URLs that no beacon would request are left out, because a sieved answer may lack them
          // without any change in what is fired.
          if (VQPathweavePlatform::isRequestableUrl(url)) text += url + ",";
        }
        // Later events of the kind are ignored for the same reason: only the first one's URLs are
        // ever fired.
        break;
      }
    }
    text += "\n";
  }
  return text;
}

std::string repeatedJson(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i == 0 ? "" : ",") + piece;
  return out;
}

// Builds ads with the ids from "a<from>" up to but not including "a<to>", each starting at its
// number times 100. Calls with overlapping ranges repeat ids, which is how the answers below
// contain ads that are already known.
std::string distinctAds(int from, int to) {
  std::string out;
  for (int i = from; i < to; ++i) {
    // The comma depends on the text being empty and not on the index, since the range need not
    // begin at 0.
    out += std::string(out.empty() ? "" : ",") + R"({"id":"a)" + std::to_string(i) +
           R"(","startTime":)" + std::to_string(i * 100) + R"(,"duration":50})";
  }
  return out;
}

}  // namespace

TEST(AdTimelineEntry, AnAnswerSievedForTheTrackerGivesTheTimelineOfTheWholeAnswer) {
  const std::string beacons = R"("trackingEvents":[
      {"event":"impression","duration":45000,"signalingUrls":["http://127.0.0.1/i1","file:///x"]},
      {"event":"Impression","duration":40000,"signalingUrls":["http://127.0.0.1/i2"]},
      {"event":"start","signalingUrls":["http://127.0.0.1/s1"]},
      {"event":"RESTART","signalingUrls":["http://127.0.0.1/s2"]},
      {"event":"impression","duration":50000},
      {"event":"creativeView","signalingUrls":["http://127.0.0.1/v"]},
      {"event":"impression","duration":48000},
      {"event":"complete","signalingUrls":["x","http://127.0.0.1/c"]}])";
  // Each answer is decoded whole and through the sieve, and both must leave the tracker in the
  // same state. The rows put pressure on what a sieve may drop: empty items, repeated ids, ads
  // beyond the bound, and the last ad, which alone can be stretched.
  const struct {
    const char* name;
    std::string answer;
  } answers[] = {
      {"empty ads", R"({"adBreaks":[{"ads":[)" + repeatedJson("{}", 5000) + "]}]}"},
      {"empty breaks", R"({"adBreaks":[)" + repeatedJson("{}", 5000) + "]}"},
      {"empty breaks, an ad in the last",
       R"({"adBreaks":[)" + repeatedJson("{}", 3000) + R"(,{"ads":[{"id":"x","startTime":7}]}]})"},
      {"distinct ads past the bound", R"({"adBreaks":[{"ads":[)" + distinctAds(0, 3500) + "]}]}"},
      {"distinct ads past the bound, the last one known",
       R"({"adBreaks":[{"ads":[)" + distinctAds(0, 3500) + "," + distinctAds(0, 1) + "]}]}"},
      {"distinct ads over many breaks",
       R"({"adBreaks":[{"ads":[)" + distinctAds(0, 1500) + R"(]},{},{"ads":[)" +
           distinctAds(1000, 2600) + "]}]}"},
      {"repeats before new ids", R"({"adBreaks":[{"ads":[)" + repeatedJson(R"({"id":"r"})", 3000) +
                                     "," + distinctAds(0, 1200) + "]}]}"},
      {"an ad that overflows, then its id again",
       R"({"adBreaks":[{"ads":[{"id":"o","startTime":9223372036854775800,"duration":100},
           {"id":"o","startTime":5,"duration":5}]}]})"},
      {"the last ad stretched by its longest impression",
       R"({"dataRange":{"start":0,"end":60001},"adBreaks":[{"ads":[
           {"id":"f","startTime":1,"duration":2},
           {"id":"cut","startTime":29999,"duration":30000,)" + beacons + "}]}]}"},
      {"the last ad not the last of its kind",
       R"({"dataRange":{"start":0,"end":60001},"adBreaks":[{"ads":[)" + distinctAds(0, 2500) +
           R"(,{"id":"a5","startTime":29999,"duration":30000,)" + beacons + "}]}]}"},
      {"beacons of every kind", R"({"adBreaks":[{"ads":[{"id":"b","startTime":0,"duration":4,)" +
                                    beacons + "}]}]}"},
  };
  // What the timeline holds already: nothing, half of it, or all but one place, with ids the
  // answers repeat.
  const int known[] = {0, 500, 999};
  AdTrackerHarness h;
  for (const auto& answer : answers) {
    const AdMetadataDecoding whole = decodeAdMetadata(answer.answer);
    // The second argument is the only difference between the two decodings, so any difference in
    // the results below comes from the sieve.
    const AdMetadataDecoding sieved = decodeAdMetadata(answer.answer, &keltraneAdSieve());
    ASSERT_TRUE(whole.metadata && sieved.metadata) << answer.name;
    for (const int count : known) {
      // These ads use the same "a<n>" ids as the answers. With 999 of them in place a single new
      // ad still fits.
      const AdMetadata before =
          decoded(R"({"adBreaks":[{"ads":[)" + distinctAds(0, count) + "]}]}");
      std::string texts[2];
      std::string lines[2];
      for (int i = 0; i < 2; ++i) {
        // Both rounds share one tracker. Without the reset the second would find the first one's
        // ids known and add nothing, and the comparison would say little.
        h.tracker->resetTracking();
        h.tracker->processAdMetadata(before);
        // Opened only after the earlier ads are loaded, so that it holds just the lines printed
        // for the answer under test.
        CapturedStdout out;
        h.tracker->processAdMetadata(i == 0 ? *whole.metadata : *sieved.metadata);
        lines[i] = out.release();
        texts[i] = timelineText(h.tracker->trackingState().adTimelineArray);
      }
      // Compared whole, but not printed whole: a timeline has up to a thousand lines.
      EXPECT_TRUE(texts[1] == texts[0]) << answer.name << ", " << count << " known";
      // The printed lines must agree too: a sieve that cut off the surplus ads without a trace
      // would silence the line about a full timeline.
      EXPECT_EQ(lines[1], lines[0]) << answer.name << ", " << count << " known";
    }
  }
}

TEST(AdTimelineEntry, NoEntryIsBuiltForAnAdTheBoundLeavesNoRoomFor) {
  KeltraneTimelineState timeline;
  // 998 entries leave two places below the bound of 1000.
  for (int i = 0; i < 998; ++i) {
    const std::string id = "k" + std::to_string(i);
    timeline.entries.push_back(makeTimelineEntry(adFrom(adJson(id, i, 1)), false, -1));
    // The id set has to be filled along with the entries, because it is what makes "k1" in the
    // answer a known ad.
    timeline.ids.insert(id);
  }
  // Of the seven ads "k1" is known and "big" overflows, so "a0" and "a1" take the two places and
  // "a2" to "a4" find none.
  const AdMetadata answer = decoded(R"({"adBreaks":[{"ads":[{"id":"k1"},
      {"id":"big","startTime":9223372036854775807,"duration":1},)" + distinctAds(0, 5) + "]}]}");
  const KeltraneTimelineGrowth growth = growthOf(timeline, *answer.adBreaks, -1);
  ASSERT_EQ(growth.added.size(), 2u);  // a known id and one that overflows take no place
  EXPECT_EQ(growth.added[0]->getAdId(), "a0");
  EXPECT_EQ(growth.added[1]->getAdId(), "a1");
  EXPECT_TRUE(growth.timelineFull);

  const KeltraneTimelineGrowth none = growthOf(timeline, {}, -1);
  EXPECT_TRUE(none.added.empty());
  // The full mark tells that an ad was turned away. An answer without ads turns none away.
  EXPECT_FALSE(none.timelineFull);
}

TEST_F(AdTrackerTest, AnAnswerAddsItsNewAdsAndSkipsKnownIdsAndAdsThatWouldOverflow) {
  // Ads are taken in order across the breaks. The first without an id becomes "NA" and the second
  // is then a repeat; "big" overflows; the second "x" is skipped, so the one starting at 5000
  // stays.
  load(answerJson({{adJson(std::nullopt, 1000, 1000), adJson("x", 5000, 1000)},
                   {adJson(std::nullopt, 9000, 1000), adJson("big", kMax - 1, 5)},
                   {adJson("x", 7000, 1000)}},
                  AdWindow{0, 60000}));
  auto state = h.tracker->trackingState();
  ASSERT_EQ(state.adTimelineArray.size(), 2u);
  EXPECT_EQ(state.adTimelineArray[0]->getAdId(), "NA");
  EXPECT_EQ(state.adTimelineArray[0]->getAdStartTime(), 1000);
  EXPECT_EQ(state.adTimelineArray[1]->getAdId(), "x");
  EXPECT_EQ(state.adTimelineArray[1]->getAdStartTime(), 5000);
  // "big" is absent here as well: an ad that gives no entry leaves no id behind.
  EXPECT_EQ(state.XADIDList, (std::set<std::string>{"NA", "x"}));
  EXPECT_EQ(state.adMetadataStartTime, 0);
  EXPECT_EQ(state.adMetadataEndTime, 60000);

  // All known: only the window changes; the entries stay the very same objects.
  const auto before = state.adTimelineArray;
  load(answerJson({{adJson("x", 1, 1), adJson(std::nullopt, 2, 2)}}, AdWindow{1000, 70000}));
  state = h.tracker->trackingState();
  // The elements are shared pointers, so this compares identity. An entry rebuilt with equal
  // values would fail, and it would also have lost its flags.
  EXPECT_EQ(state.adTimelineArray, before);
  EXPECT_EQ(state.adMetadataStartTime, 1000);
  EXPECT_EQ(state.adMetadataEndTime, 70000);
  EXPECT_FALSE(state.adMetadataFetched);

  // An answer without a window keeps the bounds; a window without start sets -1.
  load(answerJson({}));
  EXPECT_EQ(h.tracker->trackingState().adMetadataEndTime, 70000);
  // The start is a string here, not a number, and counts as missing; the end is still taken.
  load(R"({"dataRange":{"start":"0","end":120000}})");
  EXPECT_EQ(h.tracker->trackingState().adMetadataStartTime, -1);
  EXPECT_EQ(h.tracker->trackingState().adMetadataEndTime, 120000);
}

TEST_F(AdTrackerTest, TheTimelineStopsAtAThousandEntriesWithOneLinePerAnswer) {
  std::vector<Json::Value> ads;
  // "a0" to "a999" fill the timeline and the last five ads find no room.
  for (int i = 0; i < 1005; ++i) ads.push_back(adJson("a" + std::to_string(i), i * 10, 5));
  CapturedStdout out;
  load(answerJson({ads}));
  EXPECT_EQ(h.tracker->trackingState().adTimelineArray.size(), 1000u);
  EXPECT_EQ(h.tracker->trackingState().XADIDList.size(), 1000u);
  EXPECT_EQ(h.tracker->trackingState().adTimelineArray.back()->getAdId(), "a999");
  // The same answer again: its known ads are skipped quietly, the others hit the bound again.
  load(answerJson({ads}));
  const std::string line = "VQError processAdMetadata: ad timeline full, ads skipped\n";
  // One line per answer, although five ads were turned away each time.
  EXPECT_EQ(out.release(), line + line);
}

TEST_F(AdTrackerTest, TicksEveryHalfSecondOverAnAdReportTheWholeSequenceAndFireEachBeaconOnce) {
  loadMidRoll();
  // The ad covers 10000 up to but not including 40000. The tick at 39000 is the last to report
  // progress, the one at 40000 reports nothing, and the one at 40500, past the end, closes the ad.
  for (int64_t t = 9000; t <= 42000; t += 500) {
    // What each tick over the ad reports, one line per point of interest.
    std::string expected;
    const auto add = [&](const std::string& word) {
      expected += (expected.empty() ? "" : " ") + word;
    };
    if (t == 10000) add("8 9 2@0");
    if (t == 17500) add("12");
    if (t == 25000) add("13");
    if (t == 32500) add("14");
    // The tick at 10000 has already reported "2@0" with the start, so the steps of a second begin
    // at 11000. At 25000 the midpoint comes first and the progress second, which is why this line
    // stands after the others.
    if (t % 1000 == 0 && t >= 11000 && t <= 39000) add("2@" + std::to_string(t - 10000));
    if (t == 40500) add("5");
    EXPECT_EQ(tick(t), expected) << "at " << t;
  }
  // Beacons are sent in the background, so the recorded paths may be read only once they have
  // settled.
  ASSERT_TRUE(h.beaconsSettled());
  const std::vector<std::string> expected = {"/b/ad1/impression",    "/b/ad1/start",
                                             "/b/ad1/firstQuartile", "/b/ad1/midpoint",
                                             "/b/ad1/thirdQuartile", "/b/ad1/complete"};
  EXPECT_EQ(h.pathsUnder("/b/"), expected);
  const auto entry = h.tracker->trackingState().adTimelineArray.at(0);
  // Closing the ad clears the five other flags and leaves only the complete one, which is what
  // lets the sequence run again if the playhead returns.
  EXPECT_EQ(flagsOf(*entry), "000001");
  // The progress mark stops at the last reported second, 39000, and closing the ad does not move
  // it.
  EXPECT_EQ(h.tracker->trackingState().adOneSecondInterval, 39000);
}

TEST_F(AdTrackerTest, AFirstTickInsideTheAdSkipsTheQuartileItPassedAndCatchesUpOneStepPerTick) {
  loadMidRoll();
  // At 26000 both the first quartile (17500) and the midpoint (25000) have passed, but only the
  // latest is reported. The first "2" belongs to the start and puts the mark at 10000; the second
  // is the progress step that takes it to 11000.
  EXPECT_EQ(tick(26000), "8 9 2@16000 13 2@16000");
  EXPECT_EQ(h.tracker->trackingState().adOneSecondInterval, 11000);
  // Each later tick gives one playing event while the mark lags a second or more behind.
  EXPECT_EQ(tick(26100), "2@16100");
  EXPECT_EQ(tick(26200), "2@16200");
  EXPECT_EQ(h.tracker->trackingState().adOneSecondInterval, 13000);
  // The position stands still while the mark moves 1000 ms per tick: twelve ticks take it from
  // 13000 to 25000.
  for (int i = 0; i < 12; ++i) tick(26300);
  EXPECT_EQ(h.tracker->trackingState().adOneSecondInterval, 25000);
  // The mark is 1300 ms behind and moves once more, to 26000. The next tick finds it only 300 ms
  // behind and reports nothing.
  EXPECT_EQ(tick(26300), "2@16300");
  EXPECT_EQ(tick(26300), "");
  EXPECT_EQ(tick(41000), "5");
  ASSERT_TRUE(h.beaconsSettled());
  // The first quartile was passed before the first tick, and the third, at 32500, was jumped over
  // by the tick at 41000. A mark that is skipped gets no beacon afterwards.
  const std::vector<std::string> expected = {"/b/ad1/impression", "/b/ad1/start",
                                             "/b/ad1/midpoint", "/b/ad1/complete"};
  EXPECT_EQ(h.pathsUnder("/b/"), expected);
}

TEST_F(AdTrackerTest, ASeekBackAfterTheCompleteEventStartsTheSequenceAgain) {
  loadMidRoll();
  tick(10000);
  EXPECT_EQ(tick(40500), "5");
  EXPECT_EQ(tick(41000), "");  // a closed ad stays closed
  // The progress mark starts again at the ad's start, not where it stood. 20000 lies between the
  // first quartile and the midpoint, hence "12" and one progress step.
  EXPECT_EQ(tick(20000), "8 9 2@10000 12 2@10000");
  EXPECT_EQ(tick(45000), "5");
  ASSERT_TRUE(h.beaconsSettled());
  // The second pass sends its own beacons; "once" holds for one run through the ad, not for the
  // life of the entry.
  EXPECT_EQ(h.pathsUnder("/b/ad1/impression").size(), 2u);
  EXPECT_EQ(h.pathsUnder("/b/ad1/complete").size(), 2u);
}

TEST_F(AdTrackerTest, APlayheadJumpingOverAnAdReportsAndFiresNothingForIt) {
  loadMidRoll();
  EXPECT_EQ(tick(5000), "");
  // No tick fell inside the ad, so passing its end gives no "5" and no complete beacon.
  EXPECT_EQ(tick(50000), "");
  ASSERT_TRUE(h.beaconsSettled());
  EXPECT_TRUE(h.pathsUnder("/b/").empty());
  // Its complete flag is set silently, so it closes like an ad never entered.
  EXPECT_EQ(flagsOf(*h.tracker->trackingState().adTimelineArray.at(0)), "000001");
}

TEST_F(AdTrackerTest, AnAdEndingAtThePositionIsLeftForALaterTick) {
  load(answerJson({{beaconedAd("short", 1000, 1000, beaconBase())}}));
  EXPECT_EQ(tick(1000), "8 9 2@0");
  // At 2000 the position equals the end. The ad is no longer playing, so no progress is reported
  // although a second has gone by, but it closes only when the position is greater than its end.
  EXPECT_EQ(tick(2000), "");
  EXPECT_EQ(tick(2001), "5");
}

TEST_F(AdTrackerTest, WithoutADelegateFlagsBeaconsAndTheProgressMarkBehaveTheSame) {
  h.tracker->setDelegate(nullptr);
  loadMidRoll();
  for (int64_t t : {10000, 11000, 17500, 25000, 32500, 40500}) tick(t);
  EXPECT_EQ(h.recorder->count(), 0u);
  // The mark is set to 10000 by the first tick and moves one step in each of the next four,
  // however far the position jumped. The tick at 40500 only closes the ad.
  EXPECT_EQ(h.tracker->trackingState().adOneSecondInterval, 14000);
  ASSERT_TRUE(h.beaconsSettled());
  EXPECT_EQ(h.pathsUnder("/b/ad1/").size(), 6u);
}

TEST_F(AdTrackerTest, TheApplicationReadsItsCopysFlagsOnItsOwnThreadWhileTheTrackerTicks) {
  load(answerJson({{adJson("ad1", 10000, 30000)}}));
  const auto entry = h.tracker->trackingState().adTimelineArray.at(0);
  // The copy the facade hands to the application shares the flag object with the entry.
  const auto copy = KeltraneAdInternals::copyAdInfo(*entry);
  // Both variables are atomic because two threads use them: "ticking" tells the reader to end,
  // "seen" tells this thread that reading has begun.
  std::atomic<bool> ticking{true};
  std::atomic<bool> seen{false};
  std::thread application([&] {
    // The thread touches only the flag object reached through the copy, not the tracker or the
    // timeline. The loads run while the tracker writes the same flags, which is why those are
    // atomics.
    const KeltraneAdTrackerInfo& flags = *KeltraneAdInternals::adTrackerInfo(*copy);
    while (ticking.load()) {
      static_cast<void>(flags.isAdTracked());
      static_cast<void>(flags.isAdCompleteSent.load());
      seen.store(true);
      std::this_thread::yield();
    }
  });
  // The application reads from before the first tick to after the last.
  while (!seen.load()) std::this_thread::yield();
  // Each round enters the ad between its first quartile and midpoint and then closes it. Closing
  // clears the flags, so the next round reports the whole sequence again and the reader sees them
  // change in both directions.
  for (int round = 0; round < 100; ++round) {
    const std::string elapsed = "2@" + std::to_string(10000 + round);
    // These checks must not be fatal ones: leaving the test here would destroy a thread that has
    // not been joined and end the process.
    EXPECT_EQ(tick(20000 + round), "8 9 " + elapsed + " 12 " + elapsed);
    EXPECT_EQ(tick(41000), "5");
  }
  // The reader loops until this is false, so the join would wait forever without it.
  ticking.store(false);
  application.join();
  EXPECT_EQ(flagsOf(*copy), "000001");
}

TEST_F(AdTrackerTest, OnlyTheFirstEventOfAKindIsFiredAndOnlyHttpUrlsAreRequested) {
  // This address serves as the stem of several URLs, so the recorded path shows which were
  // requested: the digits mark the two expected, "-second" the later event of the same kind.
  const std::string ok = h.server.url("/b/ok");
  load(answerJson({{adJson(
      "a", 0, 10000,
      {trackingJson("impression",
                    {"file:///etc/passwd", "ftp://127.0.0.1/x", ok + "\r\nX-Injected: 1",
                     "not a url", ok + "1", ok + "2"}),
       trackingJson("impression", {ok + "-second"}), trackingJson("start", {})})}}));
  // Events do not depend on beacons: the start entry has no URLs and is reported as usual.
  EXPECT_EQ(tick(0), "8 9 2@0");
  ASSERT_TRUE(h.beaconsSettled());
  // Rejected URLs do not stop the event; the ones after them are requested in their order.
  const std::vector<std::string> expected = {"/b/ok1", "/b/ok2"};
  EXPECT_EQ(h.pathsUnder("/b/"), expected);
}

TEST_F(AdTrackerTest, AnAdWithoutStartIsClosedSilentlyAndPrunedAtTheFirstTick) {
  load(answerJson({{beaconedAd("early", 1000, 1000, beaconBase()),
                    adJson("nostart", std::nullopt, 30000)}}));
  // The end of -1 is already behind position 0, so the ad closes without having been entered and
  // its id goes with it. "early", from 1000 to 2000, is still ahead.
  EXPECT_EQ(tick(0), "");
  const auto state = h.tracker->trackingState();
  ASSERT_EQ(state.adTimelineArray.size(), 1u);
  EXPECT_EQ(state.adTimelineArray[0]->getAdId(), "early");
  EXPECT_EQ(state.XADIDList, (std::set<std::string>{"early"}));
}

TEST_F(AdTrackerTest, FinishedAdsBeforeTheWindowArePrunedAndMayComeBackLater) {
  load(answerJson({{beaconedAd("a", 1000, 1000, beaconBase()),
                    beaconedAd("b", 5000, 1000, beaconBase())}},
                  AdWindow{0, 10000}));
  tick(1500);
  tick(3000);  // a closes; the window still starts before its end
  EXPECT_EQ(h.tracker->trackingState().adTimelineArray.size(), 2u);
  // The window now starts at 2000, exactly where "a" ends, and that is enough to prune it. "b"
  // ends at 6000 and has not played.
  load(answerJson({}, AdWindow{2000, 12000}));
  tick(3000);
  auto state = h.tracker->trackingState();
  ASSERT_EQ(state.adTimelineArray.size(), 1u);
  EXPECT_EQ(state.adTimelineArray[0]->getAdId(), "b");
  EXPECT_EQ(state.XADIDList, (std::set<std::string>{"b"}));
  // The pruned id is free again.
  load(answerJson({{beaconedAd("a", 1000, 1000, beaconBase())}}));
  // The id left the set together with the entry, so the same ad counts as new.
  EXPECT_EQ(h.tracker->trackingState().adTimelineArray.size(), 2u);
}

TEST_F(AdTrackerTest, ADelegateMaySetUpTheTrackerAgainInsideATick) {
  loadMidRoll();
  class Resetter : public VQKeltraneSSAIDelegate {
   public:
    // Holds the tracker weakly, so the delegate does not keep alive the object that calls it.
    explicit Resetter(std::weak_ptr<VQKeltraneSSAIAdManager> tracker) : tracker_(tracker) {}
    void notifyKeltraneSSAIAdEvent(VQPathweavePlatform::VQAdState,
                                   const std::shared_ptr<VQKeltraneSSAIAdInfo>&) override {
      ++calls;
      // Runs in the middle of a tick, at each event, so the timeline is emptied while the tracker
      // is still working on one of its entries.
      if (auto tracker = tracker_.lock()) tracker->resetTracking();
    }
    int calls = 0;

   private:
    std::weak_ptr<VQKeltraneSSAIAdManager> tracker_;
  };
  auto resetter = std::make_shared<Resetter>(h.tracker);
  h.tracker->setDelegate(resetter);
  h.tracker->reportPlaybackPosition(10000);
  // The tick finishes on the entry it holds; the timeline it leaves is the new, empty one.
  EXPECT_EQ(resetter->calls, 3);
  EXPECT_TRUE(h.tracker->trackingState().adTimelineArray.empty());
  h.tracker->setDelegate(nullptr);
}

TEST(AdBeacons, ABeaconToAHealthyHostArrivesWhileAnotherHostStallsWithAThousandPending) {
  vqtest::LoopbackServer stalled;
  vqtest::LoopbackServer healthy;
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(200);
  // The server keeps the request open without answering, and nothing in this test releases it.
  held.hold = true;
  stalled.script("/b", held);
  // The process's beacon client, as every tracker gets it.
  const std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> beacons = makeKeltraneBeaconClient();
  CapturedStdout out;
  // The thousand requests go to one host, far more than may run there at once, so most of them are
  // waiting when the healthy host's beacon is added.
  sendTrackingRequests(std::vector<std::string>(1000, stalled.url("/b")), *beacons);
  // Makes sure the stall is real before the other beacon is sent; otherwise that one might slip
  // through ahead of it.
  ASSERT_TRUE(stalled.waitForHeld(1));
  sendTrackingRequests({healthy.url("/impression")}, *beacons);
  // A second is plenty on a quiet machine; only a beacon stuck behind the stalled host's
  // minute-long requests misses the stretched bound.
  EXPECT_TRUE(healthy.waitForRequests(1, vqtest::scaledBound(std::chrono::seconds(1))))
      << "the healthy host's beacon waited behind the stalled host";
  // The limit per host is what leaves room for others: beyond it, beacons to the stalled host wait
  // without taking part in the running requests.
  EXPECT_LE(stalled.heldCount(), static_cast<std::size_t>(kBeaconsPerHost));
  beacons->stop();
  EXPECT_EQ(out.release(), "") << "a thousand beacons fit the waiting list: none is dropped";
}

TEST_F(AdTrackerTest, AFullBeaconQueueDropsItsOldestBeaconWithOneLineEach) {
  // A client with a single worker and room for one waiting beacon makes the drops predictable.
  AdTrackerHarness small(1, 1);
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(200);
  held.hold = true;
  small.server.script("/held", held);
  sendTrackingRequests({small.server.url("/held")}, *small.beaconClient);
  ASSERT_TRUE(small.server.waitForHeld(1));  // the one worker is busy from here on
  // With the worker held, "/pushed-out" takes the only place, "/second" replaces it and "/kept"
  // replaces "/second". That makes two drops and two lines.
  CapturedStdout out;
  sendTrackingRequests({small.server.url("/pushed-out"), small.server.url("/second"),
                        small.server.url("/kept")},
                       *small.beaconClient);
  const std::string line = "VQError sendTrackingRequests: beacon queue full, oldest dropped\n";
  EXPECT_EQ(out.release(), line + line);
  // Frees the worker, which must finish the held request before it can fetch the one that waited;
  // the wait for two requests would fail without this.
  small.server.releaseHeld();
  ASSERT_TRUE(small.server.waitForRequests(2));
  EXPECT_EQ(small.pathsUnder("/"), (std::vector<std::string>{"/held", "/kept"}));
}
