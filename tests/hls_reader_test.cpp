// The HLS playlist reader: line handling, URI resolution, master and media playlists, and the
// downloads against a real loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "HLSManifestParserHelper.h"
#include "HLSPresentationInfoRetriever.h"
#include "HLSRepresentationInfo.h"
#include "HLSUriResolver.h"
#include "HLSVariantReader.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "TransportSettings.h"
#include "VQLogger.h"

namespace {

const char* const kMaster = "http://cdn.test/live/master.m3u8";

// A literal with embedded NUL bytes, whole.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
  // The explicit length carries the copy past embedded NULs, where the plain const char*
  // constructor would stop at the first one. N counts the literal's own terminator, so N - 1
  // leaves it out: "x\0y" has N = 4 and gives three characters.
  return std::string(literal, N - 1);
}

// Takes the text by value so that literals and concatenations can be passed while the reader still
// gets a named string. The return code of readVariants is dropped here; a test that needs it calls
// the reader directly.
std::vector<std::unique_ptr<HLSRepresentationInfo>> variantsOf(std::string text,
                                                               const std::string& url = kMaster) {
  std::vector<std::unique_ptr<HLSRepresentationInfo>> variants;
  HLSVariantReader::readVariants(text, url, variants);
  return variants;
}

// Three segments of 9.9 s numbered from 100, the last with an absolute URI on another host.
// Several tests rely on these exact numbers, so a change here moves their expected sequence
// numbers, start times and totals.
std::string vodPlaylist(bool endList) {
  std::string text =
      "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:100\n"
      "#EXTINF:9.9,\nseg100.ts\n#EXTINF:9.9,\nseg101.ts\n#EXTINF:9.9,\nhttps://other.test/seg102.ts\n";
  // The end tag is the only difference between the finished and the live form, so tests that
  // compare the two see the effect of this tag alone.
  if (endList) text += "#EXT-X-ENDLIST\n";
  return text;
}

}  // namespace

TEST(HlsLines, TokenizerSplitsOnLfAndCrLfAndKeepsLoneCr) {
  // Covers each kind of line end in one text. "b" loses the CR of its CRLF, the empty lines after
  // it vanish, and "c\rd\r\r\n" loses just the one CR next to the LF, which leaves "c\rd\r". The
  // last line counts although no line end follows it.
  std::string text = "a\nb\r\n\r\n\nc\rd\r\r\ne";
  std::vector<std::string> lines;
  HLSManifestParserHelper::tokenizeManifest(text, lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c\rd\r", "e"}));
  std::vector<std::string> none;
  std::string empty;
  HLSManifestParserHelper::tokenizeManifest(empty, none);
  // Empty input yields no lines at all, not one empty line.
  EXPECT_TRUE(none.empty());
}

TEST(HlsLines, LineClassesAndBaseUrl) {
  EXPECT_TRUE(HLSManifestParserHelper::isCommentLine("# note"));
  // What separates a tag from a comment is "#EXT", not "#" alone.
  EXPECT_FALSE(HLSManifestParserHelper::isCommentLine("#EXTINF:1,"));
  EXPECT_TRUE(HLSManifestParserHelper::isTagLine("#EXT-X-ENDLIST"));
  // A text shorter than the prefix is no match, even though all its characters agree.
  EXPECT_FALSE(HLSManifestParserHelper::hasPrefix("#EX", "#EXT"));
  std::string codecs = "avc1.4d401f";
  std::string audio = "mp4a.40.2";
  std::string none;
  EXPECT_TRUE(HLSManifestParserHelper::isVideoCodec(codecs));
  EXPECT_FALSE(HLSManifestParserHelper::isVideoCodec(audio));
  // An empty codec list passes as video. This goes with the master tests below, where variants
  // without CODECS are kept.
  EXPECT_TRUE(HLSManifestParserHelper::isVideoCodec(none));
  std::string base = "unchanged";
  // On failure the output argument must keep its old value, which is why it is filled with a
  // marker first.
  EXPECT_FALSE(HLSManifestParserHelper::getBaseUrl("noslash", base));
  EXPECT_EQ(base, "unchanged");
  EXPECT_TRUE(HLSManifestParserHelper::getBaseUrl("http://h/a/b.m3u8", base));
  EXPECT_EQ(base, "http://h/a/");
}

TEST(HlsUri, ResolvesReferencesAsRfc3986) {
  // An empty expected string means the reference is refused. For "../up.m3u8" the base directory
  // is /a/b/, the ".." removes b, and /a/up.m3u8 remains; surplus ".." steps stop at the root. A
  // slash in the base's query or fragment does not count as a directory separator.
  struct Case { const char* base; const char* reference; const char* expected; } cases[] = {
      {"http://h.test/a/master.m3u8", "low/index.m3u8", "http://h.test/a/low/index.m3u8"},
      {"http://h.test/a/master.m3u8", "https://o.test/x.m3u8", "https://o.test/x.m3u8"},
      {"http://h.test/a/b/master.m3u8", "/root.m3u8", "http://h.test/root.m3u8"},
      {"http://h.test/a/b/master.m3u8", "../up.m3u8", "http://h.test/a/up.m3u8"},
      {"http://h.test/a/b/master.m3u8", "./same/../x.m3u8", "http://h.test/a/b/x.m3u8"},
      {"http://h.test/a/master.m3u8?token=1/2", "low.m3u8", "http://h.test/a/low.m3u8"},
      {"http://h.test/a/master.m3u8#frag/x", "low.m3u8", "http://h.test/a/low.m3u8"},
      {"http://h.test/a/master.m3u8?x=1", "?y=2", "http://h.test/a/master.m3u8?y=2"},
      {"https://h.test/a/master.m3u8", "//o.test/x.m3u8", "https://o.test/x.m3u8"},
      {"http://h.test", "x.m3u8", "http://h.test/x.m3u8"},
      {"http://h.test/a/master.m3u8", "../../../../x.m3u8", "http://h.test/x.m3u8"},
      {"HTTP://h.test/a/m.m3u8", "x.ts", "HTTP://h.test/a/x.ts"},
      // Never anything but http(s), never control characters or blanks.
      {"http://h.test/a/master.m3u8", "file:///etc/passwd", ""},
      {"http://h.test/a/master.m3u8", "ftp://h.test/x", ""},
      {"file:///srv/master.m3u8", "x.m3u8", ""},
      {"relative/master.m3u8", "x.m3u8", ""},
      {"http://h.test/a/master.m3u8", "x.m3u8\r\nHost: evil", ""},
      {"http://h.test/a/master.m3u8", "x y.m3u8", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HLSUriResolver::resolve(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
  }
  // Kept out of the table because its const char* fields would end at the NUL, leaving a plain "x"
  // that resolves normally.
  EXPECT_EQ(HLSUriResolver::resolve("http://h.test/a/m.m3u8", bytes("x\0y")), "");
}

TEST(HlsMaster, KeepsVideoAndCodeclessVariantsInOrder) {
  // Four variants go in and two come out: the hvc1 one and the audio-only one are left out, so
  // index 1 below is the third entry. That entry also has a comment line between its tag and its
  // URI, which the search must step over.
  auto variants = variantsOf(
      "#EXTM3U\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.640028,mp4a.40.2\"\n"
      "low/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=2000000,CODECS=\"hvc1.2.4.L123.B0,mp4a.40.2\"\n"
      "hevc/index.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=96000\n"
      "# a comment between tag and URI\n"
      "https://other.test/audioless.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2\"\n"
      "audio/index.m3u8\n");
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0]->bitrate, 800000);
  EXPECT_EQ(variants[0]->resolution, "640x360");
  EXPECT_EQ(variants[0]->codecs, "avc1.640028,mp4a.40.2");
  EXPECT_EQ(variants[0]->url, "http://cdn.test/live/low/index.m3u8");
  EXPECT_EQ(variants[1]->bitrate, 96000);
  EXPECT_EQ(variants[1]->codecs, "");
  EXPECT_EQ(variants[1]->resolution, "");
  EXPECT_EQ(variants[1]->url, "https://other.test/audioless.m3u8");
  // These are the values a variant holds until its own media playlist has been read: count -1,
  // total 0 and live.
  EXPECT_EQ(variants[1]->segmentCount, -1);
  EXPECT_EQ(variants[1]->totalDuration, 0);
  EXPECT_TRUE(variants[1]->isLive);
}

TEST(HlsMaster, AttributeValuesTable) {
  // BANDWIDTH wins over AVERAGE-BANDWIDTH in either order, and the average is used only when it
  // stands alone. Numbers are read up to the first non-digit, so " +123abc" gives 123, while a
  // value above 2147483647 gives -1 instead of wrapping. A comma inside quotes does not end the
  // value, and an unclosed quote runs to the end of the line.
  struct Case { const char* attributes; int32_t bitrate; const char* resolution; const char* codecs; } cases[] = {
      {"AVERAGE-BANDWIDTH=500,BANDWIDTH=900", 900, "", ""},
      {"BANDWIDTH=900,AVERAGE-BANDWIDTH=500", 900, "", ""},
      {"AVERAGE-BANDWIDTH=500", 500, "", ""},
      {"BANDWIDTH= +123abc,RESOLUTION=1920X1080", 123, "1920x1080", ""},
      {"BANDWIDTH=abc", -1, "", ""},
      {"BANDWIDTH=-5", -1, "", ""},
      {"BANDWIDTH=99999999999999999999999", -1, "", ""},
      {"BANDWIDTH=2147483648", -1, "", ""},
      {"BANDWIDTH=2147483647", 2147483647, "", ""},
      {"RESOLUTION=axb", -1, "", ""},
      {"RESOLUTION=1920x", -1, "", ""},
      {"RESOLUTION=9999999999x1", -1, "", ""},
      {"RESOLUTION=", -1, "", ""},
      {"CODECS=avc1.4d401f,BANDWIDTH=7", 7, "", "avc1.4d401f"},
      {"CODECS=\"avc1", -1, "", "avc1"},
      {"CODECS=", -1, "", ""},
      {"", -1, "", ""},
      // Blanks and tabs around a value are not part of it.
      {"BANDWIDTH=800000,RESOLUTION=640x360\t", 800000, "640x360", ""},
      {"BANDWIDTH= 800000 ,RESOLUTION= 1280X720 ,CODECS=avc1.4d401f\t", 800000, "1280x720",
       "avc1.4d401f"},
      {"CODECS= \"avc1.4d401f,mp4a.40.2\"\t,RESOLUTION=\t640x360", -1, "640x360",
       "avc1.4d401f,mp4a.40.2"},
  };
  for (const Case& c : cases) {
    auto variants = variantsOf(std::string("#EXT-X-STREAM-INF:") + c.attributes + "\nv.m3u8\n");
    // A bad attribute costs only its own field. The variant itself must survive, so the count is 1
    // for every row, even with no attributes at all.
    ASSERT_EQ(variants.size(), 1u) << c.attributes;
    EXPECT_EQ(variants[0]->bitrate, c.bitrate) << c.attributes;
    EXPECT_EQ(variants[0]->resolution, c.resolution) << c.attributes;
    EXPECT_EQ(variants[0]->codecs, c.codecs) << c.attributes;
  }
}

TEST(HlsMaster, UriLinesAreTrimmedAndTheirBlanksEncoded) {
  // Outer blanks are cut and inner spaces become %20 before resolution; the resolver on its own
  // refuses a raw space. An empty url means the line was unusable.
  struct Case { std::string line; const char* url; } cases[] = {
      {"v.m3u8", "http://cdn.test/live/v.m3u8"},
      {"v.m3u8  ", "http://cdn.test/live/v.m3u8"},
      {"\t v.m3u8 \t", "http://cdn.test/live/v.m3u8"},
      {" https://other.test/a b/v.m3u8", "https://other.test/a%20b/v.m3u8"},
      {"my variant 1.m3u8", "http://cdn.test/live/my%20variant%201.m3u8"},
      {" \t ", ""},                 // nothing left: no URI, not the master itself
      {"a\tb.m3u8", ""},            // a tab inside stays unusable
      {" #EXT-X-ENDLIST", ""},      // not a tag line with the blank, and no URI either
  };
  for (const Case& c : cases) {
    auto variants = variantsOf("#EXT-X-STREAM-INF:BANDWIDTH=1\n" + c.line + "\n");
    // A line without a usable URI still leaves its variant in the list, only with an empty url.
    ASSERT_EQ(variants.size(), 1u) << c.line;
    EXPECT_EQ(variants[0]->url, c.url) << c.line;
  }
  // A tag is recognised as before: a blank in front of it makes it a URI line.
  auto variants = variantsOf(" #EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n");
  EXPECT_TRUE(variants.empty());
}

TEST(HlsMaster, UriSearchStopsAtTheFirstTagLine) {
  // The first tag's search ends at the second tag, so second.m3u8 is left as a URI line that
  // belongs to no variant. The third tag finds the end of the text instead of a URI. Both ways
  // leave an empty url on a variant that is kept.
  auto variants = variantsOf(
      "#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-STREAM-INF:BANDWIDTH=2\nsecond.m3u8\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=3\n");
  // The second tag ended the first variant's search, so it is not read as a variant itself.
  ASSERT_EQ(variants.size(), 2u);
  EXPECT_EQ(variants[0]->bitrate, 1);
  EXPECT_EQ(variants[0]->url, "");
  EXPECT_EQ(variants[1]->bitrate, 3);
  EXPECT_EQ(variants[1]->url, "");
  std::vector<std::unique_ptr<HLSRepresentationInfo>> none;
  std::string mediaOnly = vodPlaylist(true);
  // A media playlist has no variant tags, so reading it as a master gives -1. The outcomes table
  // at the end expects the same code from parseManifest.
  EXPECT_EQ(HLSVariantReader::readVariants(mediaOnly, kMaster, none), -1);
  EXPECT_TRUE(none.empty());
}

TEST(HlsMedia, FinishedPlaylistGivesSegmentsSequenceStartTimesAndTotal) {
  HLSRepresentationInfo variant;
  // The url has to be set before parsing, because relative segment names are resolved against it.
  variant.url = "http://cdn.test/live/low/index.m3u8";
  std::string text = vodPlaylist(true);
  EXPECT_EQ(variant.parserSegmentInfo(text), 1);
  ASSERT_EQ(variant.segments.size(), 3u);
  EXPECT_EQ(variant.segmentCount, 3);
  EXPECT_FALSE(variant.isLive);
  // Each duration is cut to whole seconds before it is added: 9 + 9 + 9 = 27. Cutting the sum of
  // 29.7 instead would give 29.
  EXPECT_EQ(variant.totalDuration, 27);
  // Start times add up the full durations, unlike the total, so the third segment starts at 19.8
  // and not at 18.
  const double starts[] = {0.0, 9.9, 19.8};
  const char* urls[] = {"http://cdn.test/live/low/seg100.ts", "http://cdn.test/live/low/seg101.ts",
                        "https://other.test/seg102.ts"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(variant.segments[i].sequenceNumber, static_cast<int64_t>(100 + i));
    EXPECT_DOUBLE_EQ(variant.segments[i].startTime, starts[i]);
    EXPECT_DOUBLE_EQ(variant.segments[i].duration, 9.9);
    EXPECT_EQ(variant.segments[i].url, urls[i]);
  }
}

TEST(HlsMedia, LivePlaylistHasNoTotalAndSequenceDefaultsToZero) {
  HLSRepresentationInfo live;
  live.url = "http://cdn.test/live/low/index.m3u8";
  std::string text = vodPlaylist(false);
  // A missing end tag is no error. The result is still 1, and only the total of -1 and the live
  // flag tell the two forms apart.
  EXPECT_EQ(live.parserSegmentInfo(text), 1);
  EXPECT_TRUE(live.isLive);
  EXPECT_EQ(live.totalDuration, -1);
  EXPECT_EQ(live.segmentCount, 3);

  HLSRepresentationInfo plain;
  plain.url = "http://cdn.test/v/index.m3u8";
  // CRLF line ends, no sequence tag and a URI after the end tag. Numbering then starts at 0, and
  // the URI after the end adds no segment and no time: the total stays 4 + 4 = 8.
  std::string noSequence = "#EXTINF:4,\r\na.ts\r\n#EXTINF:4,\r\nb.ts\r\n#EXT-X-ENDLIST\r\nignored.ts\r\n";
  EXPECT_EQ(plain.parserSegmentInfo(noSequence), 1);
  ASSERT_EQ(plain.segments.size(), 2u);
  EXPECT_EQ(plain.segments[0].sequenceNumber, 0);
  EXPECT_EQ(plain.segments[1].sequenceNumber, 1);
  EXPECT_EQ(plain.segments[1].url, "http://cdn.test/v/b.ts");
  EXPECT_EQ(plain.totalDuration, 8);
}

TEST(HlsMedia, MalformedBodiesNeverFailHarderThanUnset) {
  // In these rows the result is -1 exactly when no segment came out. A bad duration becomes 0 and
  // a bad or negative sequence number becomes 0, but the segment stays. An empty body with the end
  // tag still gives -1, though its total is then 0.
  struct Case {
    std::string body;
    int result;
    size_t segments;
    int32_t total;        // with "#EXT-X-ENDLIST" appended
    double firstDuration;
    int64_t firstSequence;
  } cases[] = {
      {"", -1, 0, 0, 0, 0},
      // No URI before the end: the search for it passes over the end tag too.
      {"#EXTINF:10,\n", -1, 0, -1, 0, 0},
      {"#EXTINF:abc,\na.ts\n", 1, 1, 0, 0, 0},                         // garbage duration
      {"#EXTINF:-4,\na.ts\n", 1, 1, 0, 0, 0},                          // negative duration
      {"#EXTINF:nan,\na.ts\n", 1, 1, 0, 0, 0},
      {"#EXTINF:inf,\na.ts\n", 1, 1, 0, 0, 0},
      {"#EXTINF:1e308,\na.ts\n", 1, 1, 1, 1, 0},                       // no exponent: reads 1
      {"#EXTINF:" + std::string(400, '9') + ",\na.ts\n", 1, 1, 0, 0, 0},  // absurd
      {"#EXTINF:86400,\na.ts\n#EXTINF:86400,\nb.ts\n", 1, 2, 172800, 86400, 0},
      {"#EXT-X-MEDIA-SEQUENCE:9223372036854775807\n#EXTINF:1,\na.ts\n#EXTINF:1,\nb.ts\n", 1, 2, 2, 1,
       std::numeric_limits<int64_t>::max()},
      {"#EXT-X-MEDIA-SEQUENCE:99999999999999999999\n#EXTINF:1,\na.ts\n", 1, 1, 1, 1, 0},
      {"#EXT-X-MEDIA-SEQUENCE:-7\n#EXTINF:1,\na.ts\n", 1, 1, 1, 1, 0},
      {"#EXT-X-MEDIA-SEQUENCE:x\n#EXTINF:1,\na.ts\n", 1, 1, 1, 1, 0},
      {"#EXTINF:2,\ra.ts\r#EXTINF:2,\rb.ts\r", -1, 0, -1, 0, 0},        // lone CR: one line
      {"#EXTINF:2,\r\na.ts\n\n\r\n#EXTINF:3\nb.ts", 1, 2, 5, 2, 0},     // mixed endings
      {bytes("#EXTINF:2,\n\0\0a.ts\n"), 1, 1, 2, 2, 0},      // NUL bytes: URL unusable
  };
  for (const Case& c : cases) {
    // Every body is read twice, as live and as finished. The total column applies to the finished
    // reading; the live one must give -1 whatever the body holds.
    for (bool endList : {false, true}) {
      HLSRepresentationInfo variant;
      variant.url = "http://cdn.test/v/index.m3u8";
      // The leading newline puts the end tag on a line of its own even when the body has no final
      // line end, as with "b.ts". Where the body already ends in one, the extra empty line is
      // dropped.
      std::string body = c.body + (endList ? "\n#EXT-X-ENDLIST\n" : "");
      EXPECT_EQ(variant.parserSegmentInfo(body), c.result) << c.body;
      ASSERT_EQ(variant.segments.size(), c.segments) << c.body;
      EXPECT_EQ(variant.totalDuration, endList ? c.total : -1) << c.body;
      // Some rows expect no segments, so the first one may be looked at only when it exists.
      if (!variant.segments.empty()) {
        EXPECT_DOUBLE_EQ(variant.segments[0].duration, c.firstDuration) << c.body;
        EXPECT_EQ(variant.segments[0].sequenceNumber, c.firstSequence) << c.body;
      }
    }
  }
  HLSRepresentationInfo withNul;
  withNul.url = "http://cdn.test/v/index.m3u8";
  // The table has no column for the URL, so this body is read once more here. The segment with
  // NULs in its name is kept and counted, but its url is empty.
  std::string nulBody = bytes("#EXTINF:2,\n\0\0a.ts\n");
  withNul.parserSegmentInfo(nulBody);
  ASSERT_EQ(withNul.segments.size(), 1u);
  EXPECT_EQ(withNul.segments[0].url, "");
}

TEST(HlsMedia, TotalDurationSaturatesInsteadOfOverflowing) {
  std::string body;
  // 30000 x 86400 s is 2592000000, above the int32_t maximum of 2147483647. The sum passes that
  // limit at segment 24856.
  for (int i = 0; i < 30000; ++i) body += "#EXTINF:86400,\ns.ts\n";
  body += "#EXT-X-ENDLIST\n";
  HLSRepresentationInfo variant;
  variant.url = "http://cdn.test/v/index.m3u8";
  EXPECT_EQ(variant.parserSegmentInfo(body), 1);
  // Reaching the limit must not end the reading: every segment is still counted while the total
  // stays at its maximum.
  EXPECT_EQ(variant.segmentCount, 30000);
  EXPECT_EQ(variant.totalDuration, std::numeric_limits<int32_t>::max());
}

// ---- Downloads against a real loopback server ----

namespace {

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;

using vqtest::playlistAnswer;

// All URIs are relative, so they follow the loopback server's address. The second variant is
// dropped for its codec, and "/audio/../plain/index.m3u8" must collapse to /plain/index.m3u8.
const char* const kNetMaster =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=700000,BANDWIDTH=800000,RESOLUTION=640X360,"
    "CODECS=\"avc1.640028,mp4a.40.2\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"hvc1.2.4.L123.B0,mp4a.40.2\"\n"
    "hevc/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=96000\n"
    "/audio/../plain/index.m3u8\n";

// Paths in order of arrival and without their queries, so comparing the whole list checks the
// order, the number of attempts and that nothing else was requested.
std::vector<std::string> pathsOf(const LoopbackServer& server) {
  std::vector<std::string> paths;
  for (const auto& request : server.requests()) paths.push_back(request.path);
  return paths;
}

}  // namespace

TEST(HlsDownload, MasterKeepsVideoVariantsAndFetchesOnlyTheFirstMediaPlaylist) {
  LoopbackServer server;
  server.script("/s/master.m3u8", playlistAnswer(kNetMaster));
  // Only the first kept variant's playlist is scripted, since the retriever is expected to fetch
  // no other. The second variant therefore keeps its segmentCount of -1.
  server.script("/s/low/index.m3u8", playlistAnswer(vodPlaylist(true)));

  HLSPresentationInfoRetriever retriever(server.url("/s/master.m3u8"));
  EXPECT_EQ(retriever.parseManifest(), 1);
  EXPECT_EQ(retriever.baseUrl, server.url("/s/"));
  ASSERT_EQ(retriever.representations.size(), 2u);
  const HLSRepresentationInfo& low = *retriever.representations[0];
  const HLSRepresentationInfo& plain = *retriever.representations[1];
  EXPECT_EQ(low.bitrate, 800000);
  EXPECT_EQ(low.resolution, "640x360");
  EXPECT_EQ(low.codecs, "avc1.640028,mp4a.40.2");
  EXPECT_EQ(low.url, server.url("/s/low/index.m3u8"));
  // Each variant has a base of its own, taken from its playlist URL and not from the master's.
  EXPECT_EQ(low.baseUrl, server.url("/s/low/"));
  EXPECT_EQ(plain.bitrate, 96000);
  EXPECT_EQ(plain.url, server.url("/plain/index.m3u8"));
  EXPECT_EQ(plain.segmentCount, -1);

  EXPECT_EQ(pathsOf(server), (std::vector<std::string>{"/s/master.m3u8", "/s/low/index.m3u8"}));
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Accept"), "application/x-mpegURL");
    EXPECT_EQ(request.header("Content-Type"), "application/x-mpegURL");
  }

  // An ASSERT, because the lines below index the segments and must not run when any are missing.
  ASSERT_EQ(low.segmentCount, 3);
  EXPECT_FALSE(low.isLive);
  EXPECT_EQ(low.totalDuration, 27);
  EXPECT_EQ(low.segments[0].url, server.url("/s/low/seg100.ts"));
  EXPECT_EQ(low.segments[1].sequenceNumber, 101);
  EXPECT_DOUBLE_EQ(low.segments[2].startTime, 19.8);
  EXPECT_EQ(low.segments[2].url, "https://other.test/seg102.ts");
}

TEST(HlsDownload, MasterUrlWithATokenHoldingASlashKeepsThePresentation) {
  LoopbackServer server;
  server.script("/s/master.m3u8", playlistAnswer(kNetMaster));
  server.script("/s/low/index.m3u8", playlistAnswer(vodPlaylist(true)));

  // The last slash of the whole URL lies inside the token. A base cut there would end in
  // "?token=abc/" and every relative URI would go astray, so the cut has to be made in the path.
  HLSPresentationInfoRetriever retriever(server.url("/s/master.m3u8?token=abc/def&ttl=60"));
  EXPECT_EQ(retriever.parseManifest(), 1);
  EXPECT_EQ(retriever.baseUrl, server.url("/s/"));
  ASSERT_EQ(retriever.representations.size(), 2u);
  const HLSRepresentationInfo& low = *retriever.representations[0];
  EXPECT_EQ(low.url, server.url("/s/low/index.m3u8"));
  EXPECT_EQ(low.segmentCount, 3);
  EXPECT_EQ(low.totalDuration, 27);
  EXPECT_EQ(pathsOf(server), (std::vector<std::string>{"/s/master.m3u8", "/s/low/index.m3u8"}));
  // The query plays no part in the base, but it still has to reach the server unchanged.
  EXPECT_EQ(server.requests().front().query, "token=abc/def&ttl=60");
}

TEST(HlsDownload, BlanksAroundUrisAndValuesKeepVariantsSegmentsAndResolution) {
  LoopbackServer server;
  // The blanks sit where they could spoil a result: a tab after the resolution, spaces after the
  // variant URI and, in the media playlist, blanks around and inside a segment name.
  server.script("/s/master.m3u8",
                playlistAnswer("#EXTM3U\n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\t\n"
                               "mid.m3u8  \n"
                               "#EXT-X-STREAM-INF:BANDWIDTH=96000\n"
                               "plain.m3u8\n"));
  server.script("/s/mid.m3u8", playlistAnswer("#EXTINF:4,\n  my segment 1.ts\t\n"
                                              "#EXTINF:4,\nseg2.ts\n#EXT-X-ENDLIST\n"));
  HLSPresentationInfoRetriever retriever(server.url("/s/master.m3u8"));
  EXPECT_EQ(retriever.parseManifest(), 1);
  ASSERT_EQ(retriever.representations.size(), 2u);
  const HLSRepresentationInfo& mid = *retriever.representations[0];
  EXPECT_EQ(mid.url, server.url("/s/mid.m3u8"));
  EXPECT_EQ(mid.resolution, "640x360");
  EXPECT_EQ(retriever.representations[1]->url, server.url("/s/plain.m3u8"));
  ASSERT_EQ(mid.segmentCount, 2);
  EXPECT_EQ(mid.segments[0].url, server.url("/s/my%20segment%201.ts"));
  EXPECT_EQ(mid.segments[1].url, server.url("/s/seg2.ts"));
  EXPECT_EQ(mid.totalDuration, 8);
  EXPECT_EQ(pathsOf(server), (std::vector<std::string>{"/s/master.m3u8", "/s/mid.m3u8"}));
}

TEST(HlsDownload, LiveMediaPlaylistGivesLiveFlagAndNoTotal) {
  LoopbackServer server;
  // The media playlist's query is sent with its request, but is not part of the base for its
  // segments: they resolve to /v/seg100.ts, without x=1.
  server.script("/m.m3u8", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=5\nv/live.m3u8?x=1\n"));
  server.script("/v/live.m3u8", playlistAnswer(vodPlaylist(false)));
  HLSPresentationInfoRetriever retriever(server.url("/m.m3u8"));
  EXPECT_EQ(retriever.parseManifest(), 1);
  ASSERT_EQ(retriever.representations.size(), 1u);
  const HLSRepresentationInfo& live = *retriever.representations[0];
  EXPECT_TRUE(live.isLive);
  EXPECT_EQ(live.totalDuration, -1);
  ASSERT_EQ(live.segments.size(), 3u);
  EXPECT_EQ(live.segments[0].url, server.url("/v/seg100.ts"));
  EXPECT_EQ(server.requests().back().query, "x=1");
}

TEST(HlsDownload, ServerErrorIsTriedFourTimesThenLogged) {
  LoopbackServer server;
  server.script("/bad/master.m3u8", LoopbackAnswer::with(500, "oops"));
  // The level is a shared static, raised so that the failure messages are written. It has to be
  // set before the retriever runs.
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr captured;
  HLSPresentationInfoRetriever retriever(server.url("/bad/master.m3u8?token=secret"));
  EXPECT_EQ(retriever.parseManifest(), -1);
  const std::string log = captured.release();
  // Set back before the checks, so that later tests run at the error level whether or not these
  // pass.
  VQLogger::logLevel = VQLogger::kErrorLevel;
  EXPECT_EQ(server.requestCount(), 4u);
  // The logged URL is compared up to the path. Together with the search for "secret" below, this
  // shows that the failure is reported without the token from the query.
  EXPECT_NE(log.find("HLSPresentationInfoRetriever]Manifest Download Failed Requested URL " +
                     server.url("/bad/master.m3u8")),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Master Download Failed"), std::string::npos);
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_TRUE(retriever.representations.empty());
}

TEST(HlsDownload, TricklingMasterEndsEveryAttemptAtTheDownloadLimit) {
  // A byte a second never meets the stall time-out; each attempt ends at its total limit, so
  // the reading gives up after its four attempts instead of waiting for the whole body.
  constexpr long kLimitMs = 500;
  // This limit is shared by later downloads and is reset at the end of the test. The checks in
  // between are EXPECTs, which do not leave the function; a failing ASSERT would skip the reset.
  vqtransport::setDownloadTotalTimeoutMs(kLimitMs);
  LoopbackServer server;
  LoopbackAnswer trickle = playlistAnswer(kNetMaster);
  trickle.trickleEvery = std::chrono::seconds(1);
  server.script("/s/master.m3u8", trickle);
  server.script("/s/low/index.m3u8", playlistAnswer(vodPlaylist(true)));

  HLSPresentationInfoRetriever retriever(server.url("/s/master.m3u8"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(retriever.parseManifest(), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(4 * kLimitMs) + vqtest::scaledBound(std::chrono::seconds(2)));
  EXPECT_EQ(pathsOf(server), std::vector<std::string>(4, "/s/master.m3u8"));
  EXPECT_TRUE(retriever.representations.empty());
  vqtransport::resetTransportSettings();
}

TEST(HlsDownload, ShortErrorBodyDoesNotLimitTheNextAttempt) {
  LoopbackServer server;
  // One long comment line puts the variant tag some 5000 bytes into the body. If the two-byte size
  // of the 503 answer were carried over to the retry, the tag would be cut off and no variant
  // found.
  std::string big(5000, '#');
  big += "\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";
  server.scriptSequence("/master.m3u8", {LoopbackAnswer::with(503, "no"), playlistAnswer(big)});
  server.script("/v.m3u8", playlistAnswer("#EXTINF:2,\ns.ts\n#EXT-X-ENDLIST\n"));
  HLSPresentationInfoRetriever retriever(server.url("/master.m3u8"));
  EXPECT_EQ(retriever.parseManifest(), 1);
  EXPECT_EQ(pathsOf(server), (std::vector<std::string>{"/master.m3u8", "/master.m3u8", "/v.m3u8"}));
  ASSERT_EQ(retriever.representations.size(), 1u);
  EXPECT_EQ(retriever.representations[0]->totalDuration, 2);
}

TEST(HlsDownload, UrlRules) {
  LoopbackServer server;
  // Every path gets the same valid master, so a different result comes from the URL alone.
  server.scriptDefault(playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"));
  struct Case { std::string url; int result; size_t requests; } cases[] = {
      {server.url("/video.mp4/master.m3u8"), -2, 0},  // ".mp4" anywhere: never requested
      {server.url("/a/master.m3u8?v=1"), 1, 1},       // names a playlist despite the query
      {server.url("/a/master.m3u8?token=abc/def&ttl=60"), 1, 1},  // a "/" in the query
      {server.url("/a/master.m3u8#part/2"), 1, 1},                // and in the fragment
      {server.url("/a/stream?format=/x.m3u8"), -2, 1},  // only the path names the playlist
      {server.url("/a/stream?format=m3u8"), -2, 1},   // not a playlist and no playlist type reported
      {server.url("/a/m3u8"), -2, 1},
      {"noslash.m3u8", -2, 0},
  };
  for (const Case& c : cases) {
    // The server is shared by all rows, so each row counts only the requests it adds.
    const size_t before = server.requestCount();
    HLSPresentationInfoRetriever retriever(c.url);
    std::string content;
    // getManifest is called directly and makes one download without going on to a media playlist.
    // That is why an accepted URL costs one request here. A -2 after an answer costs one as well,
    // so it is not retried.
    EXPECT_EQ(retriever.getManifest(c.url, content), c.result) << c.url;
    EXPECT_EQ(server.requestCount() - before, c.requests) << c.url;
  }
  HLSPresentationInfoRetriever empty("");
  EXPECT_EQ(empty.parseManifest(), -1);
  // The table accounts for six requests, one for each row but the first and the last. The count is
  // still six, so the empty URL was turned down before any request.
  EXPECT_EQ(server.requestCount(), 6u);
}

TEST(HlsDownload, MasterOutcomesTable) {
  // The 404 row makes five requests: one for the master and four attempts at the media playlist.
  // An empty media body still counts as success, while one with tags but no segments gives -1.
  struct Case {
    const char* name;
    LoopbackAnswer master;
    LoopbackAnswer media;
    int result;
    size_t variants;
    size_t requests;
  } cases[] = {
      {"empty master body", playlistAnswer(""), playlistAnswer(""), 1, 0, 1},
      {"media playlist as master", playlistAnswer(vodPlaylist(true)), playlistAnswer(""), -1, 0, 1},
      {"all variants dropped", playlistAnswer("#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2\"\na.m3u8\n"),
       playlistAnswer(""), 1, 0, 1},
      {"first variant without URI", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n"),
       playlistAnswer(""), -1, 1, 1},
      {"variant URI of another scheme", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\nfile:///etc/passwd\n"),
       playlistAnswer(""), -1, 1, 1},
      {"media playlist empty", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"),
       playlistAnswer(""), 1, 1, 2},
      {"media playlist 404", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"),
       LoopbackAnswer::with(404, "gone"), -1, 1, 5},
      {"media playlist without segments", playlistAnswer("#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"),
       playlistAnswer("#EXTM3U\n#EXT-X-ENDLIST\n"), -1, 1, 2},
      {"NUL bytes and garbage", playlistAnswer(bytes("#EXT-X-STREAM-INF:BANDWIDTH=\0x\nv.m3u8\n")),
       playlistAnswer(bytes("#EXTINF:zz,\n\0.ts\n#EXTINF:1,\nok.ts\n")), 1, 1, 2},
  };
  for (const Case& c : cases) {
    // A fresh server for each row lets requestCount be compared without subtracting earlier rows.
    LoopbackServer server;
    server.script("/master.m3u8", c.master);
    server.script("/v.m3u8", c.media);
    HLSPresentationInfoRetriever retriever(server.url("/master.m3u8"));
    EXPECT_EQ(retriever.parseManifest(), c.result) << c.name;
    // A failure after the master has been read does not clear the list: several rows expect -1
    // together with one variant. Callers have to go by the result, not by whether the list is
    // empty.
    EXPECT_EQ(retriever.representations.size(), c.variants) << c.name;
    EXPECT_EQ(server.requestCount(), c.requests) << c.name;
  }
}
