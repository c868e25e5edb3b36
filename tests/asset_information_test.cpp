/*
 * Checks how an asset description is built, changed and carried through JSON, and how a text that
 * cannot be decoded is reported. Decoding gives a status, a message and, on success, the asset;
 * two tables pin status and message for bad input, and one test bounds the stack the reader may
 * use. The difference between an absent field and an empty text runs through the tests: the
 * constructor fills in empty texts, the setters ignore absent arguments, and coding leaves absent
 * fields out.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <pthread.h>

#include <optional>
#include <ostream>
#include <string>

#include "JsonParse.h"
#include "info/VQAssetInformation.h"

namespace {

using VQPathweaveFacade::AssetDecodeResult;
using VQPathweaveFacade::AssetDecoding;
using VQPathweaveFacade::VQAssetInformation;
using Text = std::optional<std::string>;
using Pairs = VQAssetInformation::KeyValuePairs;

constexpr char kManifest[] = "https://cdn.example/live/master.m3u8";

// Every field, so a comparison shows which one differs.
void expectSameFields(const VQAssetInformation& actual, const VQAssetInformation& expected) {
  // A field added to the class has to be added here too, or the round-trip tests will not notice
  // when it is lost.
  EXPECT_EQ(actual.assetURL, expected.assetURL);
  EXPECT_EQ(actual.assetID, expected.assetID);
  EXPECT_EQ(actual.assetName, expected.assetName);
  EXPECT_EQ(actual.videoId, expected.videoId);
  EXPECT_EQ(actual.metafileURL, expected.metafileURL);
  EXPECT_EQ(actual.customKVPs, expected.customKVPs);
  EXPECT_EQ(actual.contentType, expected.contentType);
  EXPECT_EQ(actual.drmProtection, expected.drmProtection);
  EXPECT_EQ(actual.episodeNumber, expected.episodeNumber);
  EXPECT_EQ(actual.genre, expected.genre);
  EXPECT_EQ(actual.season, expected.season);
  EXPECT_EQ(actual.seriesTitle, expected.seriesTitle);
}

// The checks are not fatal, as googletest's fatal ones cannot be used in a function that returns a
// value. On failure the caller gets an asset with a marker URL, so its own comparisons fail
// visibly instead of reading an empty optional.
VQAssetInformation decoded(const std::string& text) {
  AssetDecodeResult result = VQAssetInformation::decodeFromJSON(text);
  EXPECT_EQ(result.status, AssetDecoding::Decoded) << result.message << "\n" << text;
  EXPECT_EQ(result.message, "");
  if (result.asset) return *result.asset;
  return VQAssetInformation("<not decoded>", std::nullopt, std::nullopt, std::nullopt);
}

// ---- construction and setters ----

TEST(AssetInformation, ConstructorGivesEmptyTextsNotAbsentOnes) {
  // An absent ID, name or video ID ends as "", but the metafile URL has no such default and stays
  // absent. The custom pairs start as an empty map that is present.
  const VQAssetInformation asset(kManifest, std::nullopt, std::string("Movie"), std::nullopt);
  EXPECT_EQ(asset.assetURL, kManifest);
  EXPECT_EQ(asset.assetID, "");
  EXPECT_EQ(asset.assetName, "Movie");
  EXPECT_EQ(asset.videoId, "");
  EXPECT_EQ(asset.metafileURL, std::nullopt);
  EXPECT_EQ(asset.customKVPs, Pairs());
  for (const Text* text : {&asset.contentType, &asset.drmProtection, &asset.episodeNumber,
                           &asset.genre, &asset.season, &asset.seriesTitle}) {
    EXPECT_EQ(*text, "");
  }

  // Afterwards a given empty text cannot be told from an absent argument: both end as "".
  const VQAssetInformation given(kManifest, std::string("id-7"), std::string(""), std::string("v9"));
  EXPECT_EQ(given.assetID, "id-7");
  EXPECT_EQ(given.assetName, "");
  EXPECT_EQ(given.videoId, "v9");
}

TEST(AssetInformation, TextSettersReplaceWithPresentValuesAndIgnoreAbsentOnes) {
  // Each row pairs a setter with the field it must write, both as member pointers, so a setter
  // that wrote another field would be caught.
  const struct {
    const char* name;
    void (VQAssetInformation::*set)(const Text&);
    Text VQAssetInformation::*field;
  } setters[] = {
      {"contentType", &VQAssetInformation::setContentType, &VQAssetInformation::contentType},
      {"drmProtection", &VQAssetInformation::setDrmProtection, &VQAssetInformation::drmProtection},
      {"episodeNumber", &VQAssetInformation::setEpisodeNumber, &VQAssetInformation::episodeNumber},
      {"genre", &VQAssetInformation::setGenre, &VQAssetInformation::genre},
      {"season", &VQAssetInformation::setSeason, &VQAssetInformation::season},
      {"seriesTitle", &VQAssetInformation::setSeriesTitle, &VQAssetInformation::seriesTitle},
  };
  for (const auto& setter : setters) {
    // A new asset per setter, since the steps below build on one another: present replaces, absent
    // keeps, empty replaces, and absent over absent stays absent.
    VQAssetInformation asset(kManifest, std::nullopt, std::nullopt, std::nullopt);
    (asset.*setter.set)(std::string("Drama"));
    EXPECT_EQ(asset.*setter.field, "Drama") << setter.name;
    (asset.*setter.set)(std::nullopt);
    EXPECT_EQ(asset.*setter.field, "Drama") << setter.name;
    (asset.*setter.set)(std::string());
    EXPECT_EQ(asset.*setter.field, "") << setter.name;
    // Set absent through the field, an absent argument keeps it absent.
    asset.*setter.field = std::nullopt;
    (asset.*setter.set)(std::nullopt);
    EXPECT_EQ(asset.*setter.field, std::nullopt) << setter.name;
  }
}

TEST(AssetInformation, CustomPairWithTheSameKeyIsReplaced) {
  VQAssetInformation asset(kManifest, std::nullopt, std::nullopt, std::nullopt);
  asset.addCustomKVP("tier", "gold");
  asset.addCustomKVP("region", "eu");
  asset.addCustomKVP("tier", "silver");
  // The parentheses around Pairs keep the commas inside the braces from splitting the macro's
  // arguments. Comparing the whole map also shows that the replaced pair left no second entry.
  EXPECT_EQ(asset.customKVPs, (Pairs{{"region", "eu"}, {"tier", "silver"}}));
}

TEST(AssetInformation, CustomPairAddedAfterTheMapWasSetAbsentIsKept) {
  VQAssetInformation asset(kManifest, std::nullopt, std::nullopt, std::nullopt);
  // addCustomKVP has to create the map when there is none, or the pair would be lost.
  asset.customKVPs = std::nullopt;
  asset.addCustomKVP("tier", "gold");
  EXPECT_EQ(asset.customKVPs, (Pairs{{"tier", "gold"}}));
}

// The mode is the same in the three calls, so the outcome depends on the URL argument alone: an
// absent one leaves the field as it was, whether that was absent or set.
TEST(AssetInformation, KdxModeStoresOnlyAPresentMetaUrl) {
  VQAssetInformation asset(kManifest, std::nullopt, std::nullopt, std::nullopt);
  asset.setKDXMode(VQPathweavePlatform::KDX_MODE_DISABLED, std::nullopt);
  EXPECT_EQ(asset.metafileURL, std::nullopt);
  asset.setKDXMode(VQPathweavePlatform::KDX_MODE_DISABLED, std::string("https://meta.example/a.json"));
  EXPECT_EQ(asset.metafileURL, "https://meta.example/a.json");
  asset.setKDXMode(VQPathweavePlatform::KDX_MODE_DISABLED, std::nullopt);
  EXPECT_EQ(asset.metafileURL, "https://meta.example/a.json");
}

// ---- coding ----

TEST(AssetInformation, FreshAssetCodesEveryKeyButTheMetaUrl) {
  const VQAssetInformation asset(kManifest, std::nullopt, std::string("Movie"), std::nullopt);
  const std::string text = asset.encodeToJSON();
  // Keys come out in alphabetical order and without spaces, which lets the whole text be compared.
  // Eleven of the twelve fields appear: metafileURL is absent and so has no key, while empty texts
  // and the empty map are written.
  EXPECT_EQ(text,
            "{\"assetID\":\"\",\"assetName\":\"Movie\",\"assetURL\":\"https://cdn.example/live/"
            "master.m3u8\",\"contentType\":\"\",\"customKVPs\":{},\"drmProtection\":\"\","
            "\"episodeNumber\":\"\",\"genre\":\"\",\"season\":\"\",\"seriesTitle\":\"\","
            "\"videoId\":\"\"}");
  vqtest::parseStrictJson(text);
  expectSameFields(decoded(text), asset);
}

TEST(AssetInformation, EveryFieldSurvivesTheRoundTrip) {
  // The values cover what JSON must escape or pass through: quotes, a line break, a tab, a
  // backslash, letters beyond ASCII, control characters and a NUL inside the video ID. That last
  // text is built with its length of 4, since a plain literal would end at the NUL.
  VQAssetInformation asset(kManifest, std::string("id \"7\""), std::string("Film\n\tavec \\ accents é 日本"),
                           std::string(std::string("v\0id", 4)));
  asset.setKDXMode(VQPathweavePlatform::KDX_MODE_DISABLED, std::string("https://meta.example/a?x=1&y=2"));
  asset.addCustomKVP("", "empty key");
  asset.addCustomKVP("tier", "");
  asset.addCustomKVP("ключ", "\x01\x7f");
  asset.setContentType(std::string("VOD"));
  asset.setDrmProtection(std::string("Widevine"));
  asset.setEpisodeNumber(std::string("3"));
  asset.setGenre(std::string("Drama"));
  asset.setSeason(std::string("2"));
  asset.setSeriesTitle(std::string("</script>"));
  const std::string text = asset.encodeToJSON();
  vqtest::parseStrictJson(text);
  expectSameFields(decoded(text), asset);

  // Absent fields stay absent through the round trip: they are not written at all.
  asset.assetID = std::nullopt;
  asset.customKVPs = std::nullopt;
  asset.genre = std::nullopt;
  // An absent field must give no key at all, not a key with null, although decoding reads both as
  // absent. After the round trip these fields are nullopt again and not "".
  const Json::Value coded = asset.encode();
  EXPECT_FALSE(coded.isMember("assetID"));
  EXPECT_FALSE(coded.isMember("customKVPs"));
  EXPECT_FALSE(coded.isMember("genre"));
  EXPECT_EQ(coded["metafileURL"].asString(), "https://meta.example/a?x=1&y=2");
  expectSameFields(decoded(asset.encodeToJSON()), asset);
}

TEST(AssetInformation, OnlyTheAssetUrlDecodesAsAllOtherFieldsAbsent) {
  // Decoding does not use the constructor's defaults: a missing key leaves nullopt where a newly
  // built asset has "" or an empty map. Otherwise the text coded at the end would gain keys that
  // its source did not have.
  const VQAssetInformation asset = decoded("{\"assetURL\":\"https://a.example/m.m3u8\"}");
  EXPECT_EQ(asset.assetURL, "https://a.example/m.m3u8");
  for (const Text* text : {&asset.assetID, &asset.assetName, &asset.videoId, &asset.metafileURL,
                           &asset.contentType, &asset.drmProtection, &asset.episodeNumber,
                           &asset.genre, &asset.season, &asset.seriesTitle}) {
    EXPECT_EQ(*text, std::nullopt);
  }
  EXPECT_EQ(asset.customKVPs, std::nullopt);
  // Coded again it carries the one key only.
  EXPECT_EQ(asset.encodeToJSON(), "{\"assetURL\":\"https://a.example/m.m3u8\"}");
}

TEST(AssetInformation, NullForAnOptionalKeyDecodesAsAbsentAndUnknownKeysAreIgnored) {
  // Null is accepted for optional keys, but a null assetURL counts as missing and a null member of
  // customKVPs as a wrong type, as the failure table shows. The unknown key holds an object with
  // an array, so even nested content there does no harm.
  const VQAssetInformation asset = decoded(
      "{\"assetURL\":\"u\",\"assetID\":null,\"genre\":null,\"metafileURL\":null,"
      "\"customKVPs\":null,\"season\":\"1\",\"futureKey\":{\"x\":[1,2]}}");
  EXPECT_EQ(asset.assetID, std::nullopt);
  EXPECT_EQ(asset.genre, std::nullopt);
  EXPECT_EQ(asset.metafileURL, std::nullopt);
  EXPECT_EQ(asset.customKVPs, std::nullopt);
  EXPECT_EQ(asset.season, "1");
}

// One text that must fail, the status it gets, and a part that its message must contain.
struct FailureCase {
  const char* name;
  std::string text;
  AssetDecoding status;
  const char* messagePart;  // the message names the key
};
// googletest finds this function by the argument's type and prints the row's name. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

// The rows follow the stages a text has to pass: it must parse, its root must be an object,
// assetURL must be there, and the values must have the right type. A key given twice fails at the
// first stage; neither value wins. For a bad member of customKVPs the message names the member,
// such as "n".
const FailureCase kFailureCases[] = {
    {"empty text", "", AssetDecoding::NotJson, "not JSON"},
    {"not JSON", "assetURL=u", AssetDecoding::NotJson, "not JSON"},
    {"cut short", "{\"assetURL\":\"u\"", AssetDecoding::NotJson, "not JSON"},
    {"trailing text", "{\"assetURL\":\"u\"} x", AssetDecoding::NotJson, "not JSON"},
    {"duplicate key", "{\"assetURL\":\"u\",\"assetURL\":\"v\"}", AssetDecoding::NotJson, "not JSON"},
    {"nested too deep", std::string(5000, '[') + std::string(5000, ']'), AssetDecoding::NotJson,
     "not JSON"},
    {"array root", "[{\"assetURL\":\"u\"}]", AssetDecoding::NotAnObject, "not a JSON object"},
    {"text root", "\"u\"", AssetDecoding::NotAnObject, "not a JSON object"},
    {"null root", "null", AssetDecoding::NotAnObject, "not a JSON object"},
    {"no assetURL", "{\"assetID\":\"a\"}", AssetDecoding::MissingAssetURL, "\"assetURL\""},
    {"empty object", "{}", AssetDecoding::MissingAssetURL, "\"assetURL\""},
    {"null assetURL", "{\"assetURL\":null}", AssetDecoding::MissingAssetURL, "\"assetURL\""},
    {"numeric assetURL", "{\"assetURL\":7}", AssetDecoding::WrongType, "\"assetURL\""},
    {"numeric assetID", "{\"assetURL\":\"u\",\"assetID\":5}", AssetDecoding::WrongType, "\"assetID\""},
    {"boolean genre", "{\"assetURL\":\"u\",\"genre\":true}", AssetDecoding::WrongType, "\"genre\""},
    {"object metafileURL", "{\"assetURL\":\"u\",\"metafileURL\":{\"relative\":\"x\"}}",
     AssetDecoding::WrongType, "\"metafileURL\""},
    {"array seriesTitle", "{\"assetURL\":\"u\",\"seriesTitle\":[\"x\"]}", AssetDecoding::WrongType,
     "\"seriesTitle\""},
    {"customKVPs array", "{\"assetURL\":\"u\",\"customKVPs\":[\"a\",\"b\"]}", AssetDecoding::WrongType,
     "\"customKVPs\""},
    {"customKVPs text", "{\"assetURL\":\"u\",\"customKVPs\":\"a=b\"}", AssetDecoding::WrongType,
     "\"customKVPs\""},
    {"customKVPs number member", "{\"assetURL\":\"u\",\"customKVPs\":{\"a\":\"b\",\"n\":1}}",
     AssetDecoding::WrongType, "\"n\""},
    {"customKVPs null member", "{\"assetURL\":\"u\",\"customKVPs\":{\"a\":null}}",
     AssetDecoding::WrongType, "\"a\""},
};

class AssetDecodingFailure : public ::testing::TestWithParam<FailureCase> {};

// A failure hands over no partly filled asset, even where assetURL itself was good, as in the row
// with a numeric assetID.
TEST_P(AssetDecodingFailure, IsNamedAndGivesNoObject) {
  const AssetDecodeResult result = VQAssetInformation::decodeFromJSON(GetParam().text);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_FALSE(result.asset.has_value());
  EXPECT_NE(result.message.find(GetParam().messagePart), std::string::npos) << result.message;
}

INSTANTIATE_TEST_SUITE_P(AssetInformation, AssetDecodingFailure, ::testing::ValuesIn(kFailureCases));

// The message of a failed decoding goes to logs and screens: one line, short, whatever the
// text held, and the key it names recognisable.
struct MessageCase {
  const char* name;
  std::string text;
  std::string expected;  // the whole message
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

// 1 << 20 is 1048576 characters. Both keys must stay above the table: objects in one source file
// are initialised in the order of their definition, and the rows are built from these.
const std::string kLongKey = std::string(1 << 20, 'k');
// The longest key that a message shows whole. The limit counts characters, not bytes: in the row
// with 63 k and two é, the first é is the 64th character and stays, although it ends at byte 65.
const std::string kKeyOf64 = std::string(64, 'k');

const MessageCase kMessageCases[] = {
    {"a huge key given twice",
     "{\"assetURL\":\"u\",\"" + kLongKey + "\":1,\"" + kLongKey + "\":2}",
     "the coded asset is not JSON: the key \"" + kKeyOf64 + "...\" is given twice (line 1, "
     "column 1048598)"},
    {"a key given twice that holds a line break",
     "{\"assetURL\":\"u\",\"a\\r\\nX-Injected: 1\":1,\"a\\r\\nX-Injected: 1\":2}",
     "the coded asset is not JSON: the key \"a\\r\\nX-Injected: 1\" is given twice (line 1, "
     "column 40)"},
    {"a key given twice that holds other controls and a quote",
     "{\"a\\u0000\\u001b\\u007f\\u0085\\\"'\":1,"
     "\"a\\u0000\\u001b\\u007f\\u0085\\\"'\":2,\"assetURL\":\"u\"}",
     "the coded asset is not JSON: the key \"a\\u0000\\u001b\\u007f\\u0085\\\"'\" is given "
     "twice (line 1, column 35)"},
    {"a member of customKVPs that is no text, under a long key",
     "{\"assetURL\":\"u\",\"customKVPs\":{\"" + kLongKey + "\\n\":1}}",
     "\"customKVPs\" member \"" + kKeyOf64 + "...\" is not a text"},
    {"a key of 64 characters is not cut",
     "{\"assetURL\":\"u\",\"customKVPs\":{\"" + kKeyOf64 + "\":1}}",
     "\"customKVPs\" member \"" + kKeyOf64 + "\" is not a text"},
    {"a cut never splits a character",
     "{\"assetURL\":\"u\",\"customKVPs\":{\"" + std::string(63, 'k') + "\xc3\xa9\xc3\xa9\":1}}",
     "\"customKVPs\" member \"" + std::string(63, 'k') + "\xc3\xa9...\" is not a text"},
    {"a number too long quoted by the reader",
     "{\"assetURL\":\"u\",\"genre\":" + std::string(1 << 16, '1') + "}",
     ""},  // only the bounds below
    {"text after the object",
     "{\"assetURL\":\"u\"}\n\r x",
     "the coded asset is not JSON: Extra non-whitespace after JSON value. (line 3, column 2)"},
    {"nested deeper than the bound", std::string(1000, '[') + std::string(1000, ']'),
     "the coded asset is not JSON: nested deeper than 32 levels"},
};

class AssetDecodingMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(AssetDecodingMessage, IsOneShortLineThatNamesTheKeyCutAndEscaped) {
  const AssetDecodeResult result = VQAssetInformation::decodeFromJSON(GetParam().text);
  EXPECT_NE(result.status, AssetDecoding::Decoded);
  // An empty expectation marks a row whose exact words are left open. The bounds on length and
  // control characters below still hold for it.
  if (!GetParam().expected.empty()) EXPECT_EQ(result.message, GetParam().expected);
  EXPECT_LE(result.message.size(), 300u);
  // The cast matters where char is signed: the bytes of é would be negative there and pass for
  // values below 0x20. The loop looks at single bytes, so U+0085, coded as two bytes above 0x7f,
  // is covered by the expected text of its row instead.
  for (const char c : result.message) {
    EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        << "a control character in: " << result.message;
  }
}

INSTANTIATE_TEST_SUITE_P(AssetInformation, AssetDecodingMessage,
                         ::testing::ValuesIn(kMessageCases));

// The reader recurses once per level: nesting it cannot hold must be refused, not crash, on a
// thread with the stack the header states (64 KiB), however deep the text goes.
TEST(AssetInformation, DecodingNeedsNoMoreStackThanTheHeaderStates) {
  // Puts depth openings before a 1 and as many closings after it: nested(2, "[", "]") gives
  // "[[1]]".
  const auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += "1";
    for (int i = 0; i < depth; ++i) text += close;
    return text;
  };
  const int deepest = VQAssetInformation::kMaxDecodingDepth;
  // The bound includes the outermost level. The first row is one object around deepest - 1 more,
  // so it is read in full and then refused because a member of customKVPs is no text. One array
  // level beyond the bound already fails as NotJson.
  const struct {
    std::string text;
    AssetDecoding status;
  } cases[] = {
      // The deepest text read: customKVPs holds an object nested to the bound.
      {"{\"assetURL\":\"u\",\"customKVPs\":" + nested(deepest - 1, "{\"k\":", "}") + "}",
       AssetDecoding::WrongType},
      {nested(deepest, "[", "]"), AssetDecoding::NotAnObject},
      {nested(deepest + 1, "[", "]"), AssetDecoding::NotJson},
      {nested(1000, "{\"k\":", "}"), AssetDecoding::NotJson},
      {nested(100000, "[", "]"), AssetDecoding::NotJson},
  };
  for (const auto& c : cases) {
    // The status starts as Decoded, which no row expects, so a thread that stored no result cannot
    // pass.
    struct Run {
      const std::string* text;
      AssetDecoding status = AssetDecoding::Decoded;
    } run{&c.text};
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // 64 * 1024 = 65536 bytes. std::thread has no way to set a stack size, hence the pthread
    // calls.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* argument) -> void* {
                    auto* run = static_cast<Run*>(argument);
                    run->status = VQAssetInformation::decodeFromJSON(*run->text).status;
                    return nullptr;
                  },
                  &run),
              0);
    // The thread works on run, which lives on this stack, so it must end before the round does.
    // After the join the status can be read without a lock, which is why the comparison is made
    // here and not in the thread.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(run.status, c.status) << c.text.substr(0, 80);
  }
}

// decode takes a value that is parsed already, so the root must be checked there as well as for
// texts. Json::Value() is null.
TEST(AssetInformation, DecodingAJsonValueThatIsNoObjectFails) {
  for (const Json::Value& value : {Json::Value(), Json::Value(3), Json::Value(Json::arrayValue)}) {
    const AssetDecodeResult result = VQAssetInformation::decode(value);
    EXPECT_EQ(result.status, AssetDecoding::NotAnObject);
    EXPECT_FALSE(result.asset.has_value());
  }
  Json::Value object(Json::objectValue);
  object["assetURL"] = "u";
  object["customKVPs"]["k"] = "v";
  const AssetDecodeResult result = VQAssetInformation::decode(object);
  // Fatal, so that the next line does not dereference an empty optional.
  ASSERT_TRUE(result.asset.has_value());
  EXPECT_EQ(result.asset->customKVPs, (Pairs{{"k", "v"}}));
}

}  // namespace
