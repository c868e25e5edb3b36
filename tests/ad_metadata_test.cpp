/*
 * Checks how decodeAdMetadata turns JSON text into the ad model: which members survive bad values,
 * which bodies fail as a whole, where the size and nesting limits lie, and what a sieve leaves
 * out. Most tests are tables of a body and its expected text. expectTable sends each body through
 * decodedAs, which returns the model as written by Describe or the name of the failure, so good
 * and bad bodies share one table. sievedAs does the same with a TwoIdSieve, but returns the error
 * text on failure. The helpers share no state, so rows do not affect each other through them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/AdMetadataSieve.h"

using namespace VQPathweaveFacade;

namespace {

// The decoded model as one compact text: each present member as key=value under its key
// text, absent members left out, so a table row shows the whole expected result.
class Describe {
 public:
  // Members are written in the order of these calls, not in the order of the JSON, so expected
  // texts put adBreaks before dataRange whatever the body does.
  static std::string of(const AdMetadata& m) {
    Describe d;
    d.member(AdMetadata::Keys::adBreaks, m.adBreaks);
    d.member(AdMetadata::Keys::dataRange, m.dataRange);
    return d.close();
  }

 private:
  // The quotes tell the text "5" from the integer 5. Nothing inside is escaped: a quote or line
  // feed in the value appears raw in the expected text.
  static std::string text(const std::string& s) { return '"' + s + '"'; }
  static std::string text(int64_t v) { return std::to_string(v); }
  static std::string text(const DataRange& r) {
    Describe d;
    d.member(DataRange::Keys::start, r.start);
    d.member(DataRange::Keys::end, r.end);
    return d.close();
  }
  // Each object level builds its own Describe. A list member goes through the vector overload,
  // which comes back to the overload for its element type.
  static std::string text(const AdBreak& b) {
    Describe d;
    d.member(AdBreak::Keys::id, b.id);
    d.member(AdBreak::Keys::startTime, b.startTime);
    d.member(AdBreak::Keys::duration, b.duration);
    d.member(AdBreak::Keys::ads, b.ads);
    return d.close();
  }
  static std::string text(const Ad& a) {
    Describe d;
    d.member(Ad::Keys::id, a.id);
    d.member(Ad::Keys::startTime, a.startTime);
    d.member(Ad::Keys::startDateTime, a.startDateTime);
    d.member(Ad::Keys::duration, a.duration);
    d.member(Ad::Keys::trackingEvents, a.trackingEvents);
    d.member(Ad::Keys::clickTracking, a.clickTracking);
    return d.close();
  }
  static std::string text(const TrackingInfo& t) {
    Describe d;
    d.member(TrackingInfo::Keys::event, t.event);
    d.member(TrackingInfo::Keys::startTime, t.startTime);
    d.member(TrackingInfo::Keys::duration, t.duration);
    d.member(TrackingInfo::Keys::signalingUrls, t.signalingUrls);
    return d.close();
  }
  template <typename T>
  static std::string text(const std::vector<T>& list) {
    // The text starts as "[", so a size above 1 means an element is already there and a comma is
    // due.
    std::string out = "[";
    for (const T& element : list) out += (out.size() > 1 ? "," : "") + text(element);
    return out + "]";
  }
  template <typename Key, typename T>
  void member(Key key, const std::optional<T>& value) {
    // An absent member writes nothing, while a present but empty list writes key=[]; the tables
    // rely on that difference.
    if (!value) return;
    if (!out_.empty()) out_ += ',';
    out_ += std::string(rawValue(key)) + "=" + text(*value);
  }
  std::string close() const { return "{" + out_ + "}"; }

  // The members written so far, without the braces; empty until the first present member, which is
  // how member() knows whether to put a comma.
  std::string out_;
};

// What decoding gave: the model's description, or the failure's name.
std::string decodedAs(const std::string& body) {
  // Also checks what holds for each result: success has failure None and no error text, and a
  // failure has an error text of one line. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value.
  const AdMetadataDecoding decoding = decodeAdMetadata(body);
  if (decoding.metadata) {
    EXPECT_EQ(decoding.failure, AdMetadataFailure::None);
    EXPECT_TRUE(decoding.error.empty()) << decoding.error;
    return Describe::of(*decoding.metadata);
  }
  EXPECT_FALSE(decoding.error.empty());
  EXPECT_EQ(decoding.error.find('\n'), std::string::npos) << decoding.error;
  switch (decoding.failure) {
    // This text matches no expected value, so a result with neither metadata nor a failure makes
    // its row fail.
    case AdMetadataFailure::None: return "failure None without metadata";
    case AdMetadataFailure::EmptyBody: return "EmptyBody";
    case AdMetadataFailure::BodyTooLarge: return "BodyTooLarge";
    case AdMetadataFailure::NotJson: return "NotJson";
    case AdMetadataFailure::NestedTooDeep: return "NestedTooDeep";
    case AdMetadataFailure::RootNotObject: return "RootNotObject";
    case AdMetadataFailure::OutOfMemory: return "OutOfMemory";
  }
  return "unnamed failure";
}

// The body is a std::string because some rows hold NUL bytes, which a plain C string would cut
// short.
struct DocumentCase {
  const char* name;
  std::string body;
  std::string expected;
};

// EXPECT lets the remaining rows run after a mismatch; the name and body tell which row it was.
void expectTable(const std::vector<DocumentCase>& cases) {
  for (const DocumentCase& c : cases) {
    EXPECT_EQ(decodedAs(c.body), c.expected) << c.name << "\n" << c.body;
  }
}

std::string repeated(const std::string& piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

// Describe prints keys through rawValue, so the expected texts further down rest on these
// spellings.
TEST(AdMetadata, KeysCarryTheirJsonTextsInTableOrder) {
  EXPECT_EQ(rawValue(AdMetadata::Keys::adBreaks), "adBreaks");
  EXPECT_EQ(rawValue(AdMetadata::Keys::dataRange), "dataRange");
  EXPECT_EQ(rawValue(DataRange::Keys::start), "start");
  EXPECT_EQ(rawValue(DataRange::Keys::end), "end");
  const std::vector<std::string_view> breakKeys = {
      rawValue(AdBreak::Keys::id), rawValue(AdBreak::Keys::startTime),
      rawValue(AdBreak::Keys::duration), rawValue(AdBreak::Keys::ads)};
  EXPECT_EQ(breakKeys, (std::vector<std::string_view>{"id", "startTime", "duration", "ads"}));
  const std::vector<std::string_view> adKeys = {
      rawValue(Ad::Keys::id),       rawValue(Ad::Keys::startTime),
      rawValue(Ad::Keys::startDateTime), rawValue(Ad::Keys::duration),
      rawValue(Ad::Keys::trackingEvents), rawValue(Ad::Keys::clickTracking)};
  EXPECT_EQ(adKeys, (std::vector<std::string_view>{"id", "startTime", "startDateTime", "duration",
                                                   "trackingEvents", "clickTracking"}));
  const std::vector<std::string_view> trackingKeys = {
      rawValue(TrackingInfo::Keys::event), rawValue(TrackingInfo::Keys::startTime),
      rawValue(TrackingInfo::Keys::duration), rawValue(TrackingInfo::Keys::signalingUrls)};
  EXPECT_EQ(trackingKeys, (std::vector<std::string_view>{"event", "startTime", "duration",
                                                         "signalingUrls"}));
}

// The body puts dataRange before adBreaks and clickTracking before trackingEvents, to show that
// member order does not matter, while breaks, ads, events and URLs keep their order within their
// lists. The second event starts a quarter into the ad: 10000 + 15000 / 4 = 13750.
TEST(AdMetadata, FullDocumentDecodesEveryMemberInDocumentOrder) {
  const std::string body = R"({
    "dataRange": {"start": 0, "end": 120000},
    "adBreaks": [
      {"id": "b1", "startTime": 10000, "duration": 30000, "ads": [
        {"id": "a1", "startTime": 10000, "startDateTime": 1700000000000, "duration": 15000,
         "clickTracking": "http://127.0.0.1/click",
         "trackingEvents": [
           {"event": "impression", "startTime": 10000, "duration": 15000,
            "signalingUrls": ["http://127.0.0.1/i1", "http://127.0.0.1/i2"]},
           {"event": "firstQuartile", "startTime": 13750, "duration": 0, "signalingUrls": []}]},
        {"id": "a2", "startTime": 25000, "duration": 15000}]},
      {"id": "b2", "ads": []}],
    "someOtherKey": {"ignored": [1, 2, 3]}
  })";
  // Break b2 shows both cases side by side: its missing times are left out, its empty ads list is
  // printed. The unknown key leaves no trace.
  EXPECT_EQ(decodedAs(body),
            "{adBreaks=["
            "{id=\"b1\",startTime=10000,duration=30000,ads=["
            "{id=\"a1\",startTime=10000,startDateTime=1700000000000,duration=15000,"
            "trackingEvents=["
            "{event=\"impression\",startTime=10000,duration=15000,"
            "signalingUrls=[\"http://127.0.0.1/i1\",\"http://127.0.0.1/i2\"]},"
            "{event=\"firstQuartile\",startTime=13750,duration=0,signalingUrls=[]}],"
            "clickTracking=\"http://127.0.0.1/click\"},"
            "{id=\"a2\",startTime=25000,duration=15000}]},"
            "{id=\"b2\",ads=[]}],"
            "dataRange={start=0,end=120000}}");
}

// A member of the wrong type is dropped alone, but one bad element drops its whole list, and the
// object that holds the list stays. So an ad with id 42 keeps its startTime, while [{"id": "b"},
// 5] loses adBreaks altogether. An object in which nothing was readable is still present, as
// dataRange={} shows; a null or an array in its place makes it absent.
TEST(AdMetadata, UnreadableMembersAreAbsentAndStayLocal) {
  // Keys match by exact case. When a key is repeated, the last value replaces the earlier one
  // without merging: start 1 followed by a second dataRange with end 2 leaves only the end. That
  // holds even if the last value is unusable.
  expectTable({
      {"empty root object", "{}", "{}"},
      {"only unknown keys", R"({"breaks": [], "range": {}})", "{}"},
      {"adBreaks null, window still read", R"({"adBreaks": null, "dataRange": {"start": 1}})",
       "{dataRange={start=1}}"},
      {"adBreaks an object", R"({"adBreaks": {"ads": []}, "dataRange": {"end": 2}})",
       "{dataRange={end=2}}"},
      {"one good break and one number", R"({"adBreaks": [{"id": "b"}, 5]})", "{}"},
      {"a null break", R"({"adBreaks": [{"id": "b"}, null]})", "{}"},
      {"start a string, end two minutes", R"({"dataRange": {"start": "0", "end": 120000}})",
       "{dataRange={end=120000}}"},
      {"dataRange an array", R"({"dataRange": [0, 120000]})", "{}"},
      {"dataRange null", R"({"dataRange": null})", "{}"},
      {"ad duration with a fraction",
       R"({"adBreaks": [{"ads": [{"id": "a", "startTime": 5, "duration": 1500.5}]}]})",
       "{adBreaks=[{ads=[{id=\"a\",startTime=5}]}]}"},
      {"ad id a number", R"({"adBreaks": [{"ads": [{"id": 42, "startTime": 5}]}]})",
       "{adBreaks=[{ads=[{startTime=5}]}]}"},
      {"strings given as other types",
       R"({"adBreaks": [{"id": true, "ads": [{"clickTracking": 7, "id": ["x"]}]}]})",
       "{adBreaks=[{ads=[{}]}]}"},
      {"integers given as other types",
       R"({"dataRange": {"start": true, "end": null},
           "adBreaks": [{"startTime": "5", "duration": {}, "ads": [{"startDateTime": [1]}]}]})",
       "{adBreaks=[{ads=[{}]}],dataRange={}}"},
      {"a bad ad removes only its break's ads",
       R"({"adBreaks": [{"id": "b1", "ads": [{"id": "a"}, "x"]},
                        {"id": "b2", "ads": [{"id": "c"}]}]})",
       "{adBreaks=[{id=\"b1\"},{id=\"b2\",ads=[{id=\"c\"}]}]}"},
      {"a bad tracking entry removes the ad's tracking list",
       R"({"adBreaks": [{"ads": [{"id": "a", "trackingEvents": [{"event": "start"}, []]}]}]})",
       "{adBreaks=[{ads=[{id=\"a\"}]}]}"},
      {"one null URL removes the URLs, the rest stays",
       R"({"adBreaks": [{"ads": [{"trackingEvents": [
           {"event": "start", "duration": 3, "signalingUrls": ["http://127.0.0.1/a", null]}]}]}]})",
       "{adBreaks=[{ads=[{trackingEvents=[{event=\"start\",duration=3}]}]}]}"},
      {"a number among the URLs",
       R"({"adBreaks": [{"ads": [{"trackingEvents": [{"signalingUrls": ["u", 1]}]}]}]})",
       "{adBreaks=[{ads=[{trackingEvents=[{}]}]}]}"},
      {"signalingUrls a string",
       R"({"adBreaks": [{"ads": [{"trackingEvents": [{"signalingUrls": "u"}]}]}]})",
       "{adBreaks=[{ads=[{trackingEvents=[{}]}]}]}"},
      {"keys with other capitals",
       R"({"AdBreaks": [{}], "adbreaks": [{}], "DataRange": {"start": 1},
           "adBreaks": [{"StartTime": 5, "ID": "x", "ads": [{"Id": "y", "startTime": 6}]}]})",
       "{adBreaks=[{ads=[{startTime=6}]}]}"},
      {"empty lists stay present", R"({"adBreaks": [{"ads": [{"trackingEvents": []}]}]})",
       "{adBreaks=[{ads=[{trackingEvents=[]}]}]}"},
      {"a key given twice keeps its last value",
       R"({"dataRange": {"start": 1}, "dataRange": {"end": 2}, "adBreaks": 5, "adBreaks": []})",
       "{adBreaks=[],dataRange={end=2}}"},
      {"a bad last value wins over a good first one",
       R"({"adBreaks": [{"id": "b"}], "adBreaks": null})", "{}"},
      {"escapes and UTF-8 in texts",
       "{\"adBreaks\": [{\"id\": \"\\u00e9\\\"\\/\\n\xC3\xA9\"}]}",
       "{adBreaks=[{id=\"\xC3\xA9\"/\n\xC3\xA9\"}]}"},
  });
}

// Only an optional minus and digits count as an integer, so 1.0 and 1e3 are refused although their
// values are whole. A refused number is still valid JSON: it costs its own member, not the
// document.
TEST(AdMetadata, IntegersAreReadExactlyFromPlainDigitsWithinSigned64Bits) {
  // Inserts the number as text, so the rows can hold values that no C++ integer type could carry.
  const auto start = [](const std::string& number) {
    return R"({"dataRange": {"start": )" + number + "}}";
  };
  // The range ends at 2^63 - 1 and -2^63, and the rows one step beyond either end lose the member
  // instead of being clamped or wrapped. 1.0000000000000001 would round to exactly 1 in a double,
  // so a whole-number test made on a double would wrongly accept it.
  expectTable({
      {"zero", start("0"), "{dataRange={start=0}}"},
      {"minus zero", start("-0"), "{dataRange={start=0}}"},
      {"negative", start("-1"), "{dataRange={start=-1}}"},
      {"largest", start("9223372036854775807"), "{dataRange={start=9223372036854775807}}"},
      {"smallest", start("-9223372036854775808"), "{dataRange={start=-9223372036854775808}}"},
      // Beyond a double's 53 bits: a pass through a double would give ...992.
      {"2^53 + 1", start("9007199254740993"), "{dataRange={start=9007199254740993}}"},
      {"largest - 1", start("9223372036854775806"), "{dataRange={start=9223372036854775806}}"},
      {"one above the largest", start("9223372036854775808"), "{dataRange={}}"},
      {"one below the smallest", start("-9223372036854775809"), "{dataRange={}}"},
      {"largest unsigned", start("18446744073709551615"), "{dataRange={}}"},
      {"beyond 64 bits", start("99999999999999999999"), "{dataRange={}}"},
      {"far beyond 64 bits", start(std::string(400, '9')), "{dataRange={}}"},
      {"far below", start("-" + std::string(400, '9')), "{dataRange={}}"},
      {"beyond a double", start("1e400"), "{dataRange={}}"},
      {"below a double", start("-1e400"), "{dataRange={}}"},
      {"tiny", start("1e-400"), "{dataRange={}}"},
      {"non-zero fraction", start("1.5"), "{dataRange={}}"},
      {"fraction lost in a double", start("1.0000000000000001"), "{dataRange={}}"},
      {"near the smallest with a fraction", start("-9223372036854775808.5"), "{dataRange={}}"},
      {"zero fraction", start("1.0"), "{dataRange={}}"},
      {"exponent", start("1e3"), "{dataRange={}}"},
      {"capital exponent", start("1E3"), "{dataRange={}}"},
  });
}

// Syntax is checked throughout the document, including values under unknown keys such as x. A root
// of another type is reported apart from broken syntax: 1e400 is a well-formed number, so it gives
// RootNotObject. One leading byte order mark is skipped, a second is an error.
TEST(AdMetadata, OnlyABodyThatIsNotAJsonObjectFails) {
  // The rows with NUL bytes pass an explicit length, since a string built from the bare literal
  // would end at the NUL and hide it: "{}", NUL and {"x":1} make 2 + 1 + 7 = 10. In the UTF-8
  // rows, C0 AF is a two-byte form of the one-byte "/", ED A0 80 encodes the surrogate U+D800, and
  // F4 90 80 80 is U+110000, one past the largest code point. F4 8F BF BF is that largest one,
  // U+10FFFF, and is accepted.
  expectTable({
      {"empty", "", "EmptyBody"},
      {"whitespace", " \r\n\t ", "EmptyBody"},
      {"root array of ad breaks", R"([{"ads": []}])", "RootNotObject"},
      {"root string", R"("adBreaks")", "RootNotObject"},
      {"root number", "42", "RootNotObject"},
      {"root huge number", "1e400", "RootNotObject"},
      {"root boolean", "true", "RootNotObject"},
      {"root null", "null", "RootNotObject"},
      {"byte order mark", "\xEF\xBB\xBF{\"dataRange\": {\"end\": 1}}", "{dataRange={end=1}}"},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", "NotJson"},
      {"whitespace around", " \n{}\r\n\t ", "{}"},
      {"plain text", "Service Unavailable", "NotJson"},
      {"HTML error page", "<html><body>502</body></html>", "NotJson"},
      {"unterminated object", R"({"adBreaks": [)", "NotJson"},
      {"unterminated string", R"({"adBreaks)", "NotJson"},
      {"missing colon", R"({"adBreaks" []})", "NotJson"},
      {"missing value", R"({"adBreaks":})", "NotJson"},
      {"trailing comma in object", R"({"adBreaks": [],})", "NotJson"},
      {"trailing comma in array", R"({"adBreaks": [{},]})", "NotJson"},
      {"single quotes", "{'adBreaks': []}", "NotJson"},
      {"unquoted key", "{adBreaks: []}", "NotJson"},
      {"line comment between members", "{\"dataRange\": {} // window\n}", "NotJson"},
      {"block comment", "{/* none */}", "NotJson"},
      {"comment before the root", "// metadata\n{}", "NotJson"},
      {"comment after the root", "{} // end", "NotJson"},
      {"text after the root", "{} x", "NotJson"},
      {"second root", "{}{}", "NotJson"},
      {"NUL after the root", std::string("{}\0", 3), "NotJson"},
      {"NUL then text after the root", std::string("{}\0{\"x\":1}", 10), "NotJson"},
      {"NUL inside", std::string("{\0}", 3), "NotJson"},
      {"lone minus", R"({"x": -})", "NotJson"},
      {"leading zero", R"({"x": 01})", "NotJson"},
      {"plus sign", R"({"x": +1})", "NotJson"},
      {"bare fraction", R"({"x": .5})", "NotJson"},
      {"dangling point", R"({"x": 1.})", "NotJson"},
      {"dangling exponent", R"({"x": 1e})", "NotJson"},
      {"hex number", R"({"x": 0x10})", "NotJson"},
      {"NaN", R"({"x": NaN})", "NotJson"},
      {"Infinity", R"({"x": -Infinity})", "NotJson"},
      {"misspelt literal", R"({"x": tru})", "NotJson"},
      {"capital literal", R"({"x": True})", "NotJson"},
      {"raw tab in a string", "{\"x\": \"a\tb\"}", "NotJson"},
      {"raw line feed in a string", "{\"x\": \"a\nb\"}", "NotJson"},
      {"unknown escape", R"({"x": "\q"})", "NotJson"},
      {"short unicode escape", R"({"x": "\u12"})", "NotJson"},
      {"lone surrogate escape", R"({"x": "\ud800"})", "NotJson"},
      {"invalid UTF-8 byte", "{\"x\": \"\xFF\"}", "NotJson"},
      {"overlong UTF-8", "{\"x\": \"\xC0\xAF\"}", "NotJson"},
      {"UTF-8 surrogate", "{\"x\": \"\xED\xA0\x80\"}", "NotJson"},
      {"UTF-8 beyond U+10FFFF", "{\"x\": \"\xF4\x90\x80\x80\"}", "NotJson"},
      {"cut UTF-8 sequence", "{\"x\": \"\xE2\x82\"}", "NotJson"},
      {"UTF-8 outside a string", "{\xC3\xA9}", "NotJson"},
      {"largest UTF-8", "{\"x\": \"\xF4\x8F\xBF\xBF\"}", "{}"},
  });
}

// Error texts may give a position but no content of the body. In the last check the fault is
// reported where the bad literal begins: two spaces, the three characters of "x", a colon and a
// space fill columns 1 to 7, so the t of tru is in column 8.
TEST(AdMetadata, ErrorsAreOneLineAndQuoteNothingOfTheBody) {
  const std::string marker = "zq9zq9";
  for (const std::string& body :
       {"{\"x\": " + marker + "}", "{\"x\": 1" + marker + "}", "{\"" + marker + "\" 1}",
        "{\"x\": \"\\u" + marker + "\"}", "[\"" + marker + "\"]", "\"" + marker + "\"",
        "{\"x\": \"\\ud800" + marker + "\"}", marker + "\n" + marker}) {
    const AdMetadataDecoding decoding = decodeAdMetadata(body);
    // A decoded body would have an empty error, and the searches below would then pass without
    // proving anything.
    ASSERT_FALSE(decoding.metadata) << body;
    EXPECT_EQ(decoding.error.find(marker), std::string::npos) << decoding.error;
    EXPECT_EQ(decoding.error.find('\n'), std::string::npos) << decoding.error;
  }
  // Where the fault is, so a broken answer can be found in a capture.
  EXPECT_EQ(decodeAdMetadata("{\n  \"x\": tru\n}").error,
            "The ad metadata is not valid JSON: unexpected character at line 2, column 8.");
}

TEST(AdMetadata, BodiesUpToFourMebibytesAreRead) {
  const std::string document = R"({"dataRange": {"end": 5}})";
  // Pads the 25-byte document with spaces up to the exact limit; white space after the root is
  // allowed but counts towards the size.
  std::string body = document + std::string(kMaxAdMetadataBytes - document.size(), ' ');
  // Ties the constant to 4 MiB, as the rest of the test would follow it to another value.
  ASSERT_EQ(body.size(), 4u * 1024 * 1024);
  EXPECT_EQ(decodedAs(body), "{dataRange={end=5}}");
  body += ' ';
  EXPECT_EQ(decodedAs(body), "BodyTooLarge");
  // Also nested far too deep, so this row shows that the size is checked before the nesting.
  EXPECT_EQ(decodedAs(std::string(64u * 1024 * 1024, '{')), "BodyTooLarge");
  // A body of that size full of values: many ads at once.
  const std::string ad = R"({"id": "a", "startTime": 1},)";
  std::string ads = R"({"adBreaks": [{"ads": [)";
  // The 16 bytes set aside leave room for the closing characters. With a 23-byte opening and 28
  // bytes per ad, (4194304 - 23 - 16) / 28 gives 149795 ads.
  const size_t count = (kMaxAdMetadataBytes - ads.size() - 16) / ad.size();
  ads += repeated(ad, count);
  // Turns the comma after the last ad into the list's closing bracket, as a trailing comma would
  // make the body NotJson.
  ads.back() = ']';
  ads += "}]}";
  const AdMetadataDecoding decoding = decodeAdMetadata(ads);
  ASSERT_TRUE(decoding.metadata) << decoding.error;
  ASSERT_TRUE(decoding.metadata->adBreaks);
  ASSERT_EQ(decoding.metadata->adBreaks->size(), 1u);
  EXPECT_EQ((*decoding.metadata->adBreaks)[0].ads->size(), count);
}

TEST(AdMetadata, NestingUpToOneThousandLevelsIsRead) {
  // The root object is the first level; the deep member is ignored, the window still read.
  const auto withArrays = [](size_t levels) {
    // withArrays(3) writes "deep": [[]], which is two arrays inside the root. The window comes
    // after it, so reading the window proves that the parser got past the deep member.
    return R"({"deep": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') +
           R"(, "dataRange": {"end": 5}})";
  };
  const auto withObjects = [](size_t levels) {
    // withObjects(3) writes "deep": {"a": {"a": 1}}. The innermost 1 is a plain value and adds no
    // level, so 1000 objects around it still pass.
    return R"({"dataRange": {"end": 5}, "deep": )" + repeated(R"({"a": )", levels - 1) +
           "1" + std::string(levels - 1, '}') + "}";
  };
  // The million open brackets are never closed, yet the result is NestedTooDeep and not NotJson:
  // the limit stops the parse before it meets the end of the text. The last row shows the same
  // limit inside a member the model reads.
  expectTable({
      {"999 arrays", withArrays(kMaxAdMetadataNesting - 1), "{dataRange={end=5}}"},
      {"1000 arrays", withArrays(kMaxAdMetadataNesting), "{dataRange={end=5}}"},
      {"1001 arrays", withArrays(kMaxAdMetadataNesting + 1), "NestedTooDeep"},
      {"1000 objects with a value inside", withObjects(kMaxAdMetadataNesting),
       "{dataRange={end=5}}"},
      {"1001 objects", withObjects(kMaxAdMetadataNesting + 1), "NestedTooDeep"},
      {"a million arrays, unterminated", std::string(1000000, '['), "NestedTooDeep"},
      {"deep inside a known member",
       R"({"adBreaks": [{"ads": )" + std::string(2000, '[') + "]}]}", "NestedTooDeep"},
  });
}

// The pair d83d, de00 names 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, written in UTF-8 as F0 9F 98
// 80. A half without its partner names no character and fails the whole document, even in a key
// that would be ignored.
TEST(AdMetadata, EscapesNameCharactersOnlyASurrogatePairNamesOneAboveTheBasicPlane) {
  // The expected text with a NUL is joined from pieces, because a literal converted to std::string
  // would end there; the decoded id must keep all three of its characters.
  expectTable({
      {"a pair", R"({"adBreaks": [{"id": "\ud83d\ude00"}]})",
       "{adBreaks=[{id=\"\xF0\x9F\x98\x80\"}]}"},
      {"a pair in capitals", R"({"adBreaks": [{"id": "\uD83D\uDE00"}]})",
       "{adBreaks=[{id=\"\xF0\x9F\x98\x80\"}]}"},
      {"escapes of every length", R"({"adBreaks": [{"id": "\u0041\u00e9\u20ac"}]})",
       "{adBreaks=[{id=\"A\xC3\xA9\xE2\x82\xAC\"}]}"},
      {"an escaped NUL", R"({"adBreaks": [{"id": "a\u0000b"}]})",
       std::string("{adBreaks=[{id=\"a") + '\0' + "b\"}]}"},
      {"a lone low half", R"({"x": "\udc00"})", "NotJson"},
      {"a high half before a letter", R"({"x": "\ud800\u0041"})", "NotJson"},
      {"a high half before another high half", R"({"x": "\ud800\ud800"})", "NotJson"},
      {"a high half before a plain character", R"({"x": "\ud800x"})", "NotJson"},
      {"a high half at the end", R"({"x": "\ud800"})", "NotJson"},
      {"the halves the wrong way round", R"({"x": "\ude00\ud83d"})", "NotJson"},
      // Anywhere in the document, as any string in it is read as text.
      {"in a key of an unknown member", R"({"\udc00": 1})", "NotJson"},
  });
}

namespace {

// Keeps the ads of two ids at most (an ad without id is never used), the first tracking entry of
// an ad, and URLs that start with "u".
class TwoIdSieve : public AdMetadataSieve {
 public:
  // An ad without an id yields an empty optional, which marks it as unusable.
  std::optional<std::string> usableIdentity(const Ad& ad) const override { return ad.id; }
  size_t usableIdentities() const override { return 2; }
  // Entries after the first are dropped here, yet a malformed later entry still removes the whole
  // list, as a row below shows.
  void sieveTracking(std::vector<TrackingInfo>& kept, TrackingInfo entry) const override {
    if (kept.empty()) kept.push_back(std::move(entry));
  }
  // With position 0, rfind looks at the first character only instead of searching the whole URL.
  // An empty URL is not usable.
  bool usableUrl(const std::string& url) const override { return url.rfind('u', 0) == 0; }
};

// Returns the decoder's error text on failure, where decodedAs returns a name; the rows below all
// expect a decoded model.
std::string sievedAs(const std::string& body) {
  const TwoIdSieve sieve;
  const AdMetadataDecoding decoding = decodeAdMetadata(body, &sieve);
  return decoding.metadata ? Describe::of(*decoding.metadata) : decoding.error;
}

}  // namespace

// With a limit of two ids, the ads a, a, b, c, d come out as a, b, d: the second a repeats an id,
// c is a third one, and d stays because the last ad of a list is kept whether usable or not. The
// last break is kept in the same way. Ids count across the breaks of one adBreaks list, but those
// from an ads list that is dropped or replaced are given back, so a later break can use them.
TEST(AdMetadata, ASieveKeepsWhatItsReaderCanUseAndStillChecksEveryList) {
  // The check after the loop decodes the first row again without a sieve, so that row has to stay
  // first.
  const struct {
    const char* name;
    std::string body;
    std::string expected;
  } cases[] = {
      {"the first two ids, and the last ad", R"({"adBreaks": [{"ads": [
           {"id": "a"}, {"id": "a"}, {"id": "b"}, {"id": "c"}, {"id": "d"}]}]})",
       R"({adBreaks=[{ads=[{id="a"},{id="b"},{id="d"}]}]})"},
      {"ads without a use, the last one aside", R"({"adBreaks": [{"ads": [
           {"startTime": 1}, {"id": "a"}, {"startTime": 2}]}]})",
       R"({adBreaks=[{ads=[{id="a"},{startTime=2}]}]})"},
      {"breaks without a usable ad, the last one aside", R"({"adBreaks": [
           {"id": "b1", "ads": [{}]}, {"id": "b2"}, {"id": "b3", "ads": [{"id": "a"}]},
           {"id": "b4", "ads": []}, {"id": "b5"}]})",
       R"({adBreaks=[{id="b3",ads=[{id="a"}]},{id="b5"}]})"},
      {"a bad ad still removes its break's ads", R"({"adBreaks": [
           {"ads": [{"id": "a"}, 5]}]})",
       "{adBreaks=[{}]}"},
      {"and its ids count no more", R"({"adBreaks": [
           {"ads": [{"id": "a"}, {"id": "b"}, 7]},
           {"ads": [{"id": "a"}, {"id": "b"}, {"id": "c"}]}]})",
       R"({adBreaks=[{ads=[{id="a"},{id="b"},{id="c"}]}]})"},
      {"a second ads member replaces the first and its ids", R"({"adBreaks": [
           {"ads": [{"id": "a"}, {"id": "b"}], "ads": [{"id": "c"}]},
           {"ads": [{"id": "a"}, {"id": "b"}]}]})",
       R"({adBreaks=[{ads=[{id="c"}]},{ads=[{id="a"},{id="b"}]}]})"},
      {"each list of breaks counts anew", R"({"adBreaks": [{"ads": [{"id": "a"}, {"id": "b"}]}],
           "adBreaks": [{"ads": [{"id": "c"}, {"id": "d"}]}]})",
       R"({adBreaks=[{ads=[{id="c"},{id="d"}]}]})"},
      {"a bad break still removes every break", R"({"adBreaks": [{"ads": [{"id": "a"}]}, 3],
           "dataRange": {"end": 4}})",
       "{dataRange={end=4}}"},
      {"tracking entries and URLs", R"({"adBreaks": [{"ads": [{"id": "a", "trackingEvents": [
           {"event": "x", "signalingUrls": ["u1", "v", "u2"]}, {"event": "y"}]}]}]})",
       R"({adBreaks=[{ads=[{id="a",trackingEvents=[{event="x",signalingUrls=["u1","u2"]}]}]}]})"},
      {"a bad tracking entry or URL still removes its list", R"({"adBreaks": [{"ads": [
           {"id": "a", "trackingEvents": [{"event": "x"}, 1]},
           {"id": "b", "trackingEvents": [{"signalingUrls": ["v", null]}]}]}]})",
       R"({adBreaks=[{ads=[{id="a"},{id="b",trackingEvents=[{}]}]}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(sievedAs(c.body), c.expected) << c.name;
  // Without a sieve the same bodies decode whole.
  EXPECT_EQ(decodedAs(cases[0].body),
            R"({adBreaks=[{ads=[{id="a"},{id="a"},{id="b"},{id="c"},{id="d"}]}]})");
}
