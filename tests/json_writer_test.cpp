// Our JSON writer: number rule, member order, escapes, layouts, settings and contained failures.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "VQJsonWriter.h"

namespace {

std::string compact(const Json::Value& value) {
    std::string out;
    EXPECT_TRUE(VQJson::writeString(VQJson::WriterSettings::compact(), value, out));
    return out;
}

using vqtest::parseJson;

struct NumberCase {
    double value;
    unsigned precision;
    const char* text;
};

// Only values strictly between DBL_MIN and DBL_MAX are printed as digits; NaN gives null and the
// rest give the fixed text 0.0. The zeros tell the two paths apart: 0.0004 is in range and rounds
// to "0.000", while 0.0 is out of range and gives "0.0".
TEST(JsonNumberRule, WritesFixedNotationAndZeroForNonPositiveOrNonFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const NumberCase cases[] = {
        {2.5, 3, "2.500"},
        {1234.56789, 3, "1234.568"},
        {0.0004, 3, "0.000"},
        {0.0, 3, "0.0"},
        {-0.0, 3, "0.0"},
        {-2.5, 3, "0.0"},
        {1e-320, 3, "0.0"},                  // subnormal
        {std::numeric_limits<double>::denorm_min(), 3, "0.0"},
        {DBL_MIN, 3, "0.0"},                 // smallest normal itself
        {DBL_MAX, 3, "0.0"},
        {inf, 3, "0.0"},
        {-inf, 3, "0.0"},
        {nan, 3, "null"},
        {0.1, 20, "0.100000000000000"},      // precision capped at 15
        {12.5, 15, "12.500000000000000"},
        {3.7, 0, "4.0"},                     // no point would appear: ".0" appended
        {42.0, 1, "42.0"},
        {1e15, 3, "1000000000000000.000"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(VQJson::realToString(c.value, false, c.precision), c.text)
            << "value " << c.value << " precision " << c.precision;
    }
    EXPECT_EQ(VQJson::realToString(nan, true, 3), "NaN");
    EXPECT_EQ(VQJson::realToString(inf, true, 3), "0.0");
    EXPECT_EQ(VQJson::realToString(2.25), "2.250000000000000");  // plain conversion: 15 digits
}

// The expected digits are the exact value of the double nearest to 1e300, not a 1 followed by
// zeros, so a shortened or cut-off text shows up.
TEST(JsonNumberRule, HugeMagnitudesAreWrittenWholeWithoutOverrunningAnything) {
    EXPECT_EQ(VQJson::realToString(1e300, false, 3),
              "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
              "375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737"
              "830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842"
              "838115669472196386865459400540160.000");
    // DBL_MAX itself is written as 0.0, so the next double below it is the largest number the rule
    // lets through.
    const double largest = std::nextafter(DBL_MAX, 0.0);
    for (unsigned precision : {3u, 15u}) {
        const std::string text = VQJson::realToString(largest, false, precision);
        // There are 309 digits before the point, then the point, then the decimals: 313 characters
        // at precision 3 and 325 at 15. Reading the text back to the same double shows that the
        // value survived whole.
        EXPECT_EQ(text.size(), 309u + 1u + precision);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), largest);
    }
}

// Builds a German locale when the machine has none installed, so the test runs everywhere the
// locale sources are present. Returns the directory to remove afterwards (may be empty).
bool switchToCommaDecimalLocale(std::string& madeDirectory) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) return true;
    char dir[] = "/tmp/vq_locale_XXXXXX";
    if (mkdtemp(dir) == nullptr) return false;
    // Stored before localedef runs, so the caller can remove the directory even if a later step
    // fails.
    madeDirectory = dir;
    const std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // glibc looks for locales in LOCPATH, so it has to be set before setlocale is tried again.
    setenv("LOCPATH", dir, 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(JsonNumberRule, CommaDecimalLocaleStillWritesPoint) {
    std::string madeDirectory;
    const bool switched = switchToCommaDecimalLocale(madeDirectory);
    // Runs on every way out of the test, the skip and a failed ASSERT included. The locale belongs
    // to the whole process, and the other tests expect the decimal point of "C". The directory
    // name is copied in, so this has to be built after the switch.
    struct Cleanup {
        std::string dir;
        ~Cleanup() {
            std::setlocale(LC_ALL, "C");
            if (!dir.empty()) std::filesystem::remove_all(dir);
        }
    } cleanup{madeDirectory};
    if (!switched) GTEST_SKIP() << "no comma-decimal locale can be made here";
    // Shows that the C library really prints a comma now; under the "C" locale it would print
    // 2.500 and the checks below would prove nothing.
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.3f", 2.5);
    ASSERT_STREQ(printed, "2,500") << "the locale is not in force";
    Json::Value value(Json::objectValue);
    value["x"] = 1234.56789;
    value["y"] = 2.5;
    EXPECT_EQ(compact(value), "{\"x\":1234.568,\"y\":2.500}");
    EXPECT_EQ(VQJson::realToString(0.5, false, 3), "0.500");
}

TEST(JsonWriterLayout, MembersFollowAscendingByteOrderOfKeys) {
    Json::Value value(Json::objectValue);
    value["pt"] = 1;
    value["i"] = 2;
    value["qd"] = 3;
    value["pd"] = 4;
    EXPECT_EQ(compact(value), "{\"i\":2,\"pd\":4,\"pt\":1,\"qd\":3}");

    Json::Value mixed(Json::objectValue);
    mixed["ab"] = 1;
    mixed["\xc3\xa9"] = 2;  // non-ASCII sorts after every ASCII byte
    mixed["a"] = 3;          // a prefix sorts first
    mixed["Z"] = 4;          // upper case before lower case
    EXPECT_EQ(compact(mixed), "{\"Z\":4,\"a\":3,\"ab\":1,\"\xc3\xa9\":2}");
}

TEST(JsonWriterLayout, EscapesOnlyQuotesBackslashAndControlBytes) {
    const struct {
        std::string text;
        const char* written;
    } cases[] = {
        {std::string("line\n\x01", 6), "\"line\\n\\u0001\""},
        {"q\"b\\", "\"q\\\"b\\\\\""},
        {"\b\f\r\t", "\"\\b\\f\\r\\t\""},
        {"\x1f\x0b", "\"\\u001F\\u000B\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"caf\xc3\xa9 / \x7f", "\"caf\xc3\xa9 / \x7f\""},
        {"", "\"\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(Json::Value(c.text)), c.written);
        Json::Value object(Json::objectValue);
        object["k"] = c.text;
        EXPECT_EQ(parseJson(compact(object))["k"].asString(), c.text);
    }
}

TEST(JsonWriterLayout, CompactTextHasNoSpacesOutsideStrings) {
    Json::Value value(Json::objectValue);
    value["a"] = Json::Value(Json::objectValue);
    value["b"] = Json::Value(Json::arrayValue);
    value["c"].append(1);
    value["c"].append("two words");
    value["c"].append(Json::Value());
    value["c"].append(true);
    value["d"] = Json::Int64(std::numeric_limits<int64_t>::min());
    // A detour through double would turn this into 18446744073709551616, one too many, so the
    // expected text shows that integers are written as integers.
    value["e"] = Json::UInt64(std::numeric_limits<uint64_t>::max());
    value["f"] = false;
    const std::string text = compact(value);
    EXPECT_EQ(text,
              "{\"a\":{},\"b\":[],\"c\":[1,\"two words\",null,true],\"d\":-9223372036854775808,"
              "\"e\":18446744073709551615,\"f\":false}");
    parseJson(text);
}

TEST(JsonWriterLayout, UnassignedArrayElementsBelowTheLastAreNull) {
    Json::Value value(Json::arrayValue);
    // Setting index 2 makes the array three long and index 4 makes it five; 0, 1 and 3 were not
    // assigned and come out as null.
    value[2] = 1;
    value[4] = "x";
    EXPECT_EQ(compact(value), "[null,null,1,null,\"x\"]");
}

// An opening bracket gets its own line only when the container has content; empty ones stay behind
// the colon as {} or []. The colon has a space on both sides, which leaves one at the end of the
// line before an opener. Each level adds one copy of the indent text.
TEST(JsonWriterLayout, IndentedTextPutsEveryMemberAndOpenerOnItsOwnLine) {
    Json::Value value(Json::objectValue);
    value["a"] = 1;
    value["b"]["c"].append(1);
    value["b"]["c"].append(Json::Value(Json::objectValue));
    value["b"]["c"][1]["d"] = true;
    value["b"]["e"] = Json::Value(Json::objectValue);
    value["f"] = Json::Value(Json::arrayValue);
    std::string out;
    ASSERT_TRUE(VQJson::writeString(VQJson::WriterSettings::indentedBy(" "), value, out));
    EXPECT_EQ(out,
              "{\n"
              " \"a\" : 1,\n"
              " \"b\" : \n"
              " {\n"
              "  \"c\" : \n"
              "  [\n"
              "   1,\n"
              "   {\n"
              "    \"d\" : true\n"
              "   }\n"
              "  ],\n"
              "  \"e\" : {}\n"
              " },\n"
              " \"f\" : []\n"
              "}");
    EXPECT_EQ(parseJson(out), value);
}

TEST(JsonWriterLayout, DefaultSettingsIndentByTab) {
    Json::Value value(Json::objectValue);
    value["x"] = 0.25;
    std::string out;
    // This also fixes the default precision at 3, since 0.25 becomes 0.250.
    ASSERT_TRUE(VQJson::writeString(VQJson::WriterSettings(), value, out));
    EXPECT_EQ(out, "{\n\t\"x\" : 0.250\n}");
}

TEST(JsonWriterSettings, ColonNullAndFloatSettingsChangeOnlyTheirPart) {
    Json::Value value(Json::objectValue);
    value["n"] = Json::Value();
    value["r"] = std::numeric_limits<double>::quiet_NaN();
    value["p"] = 1.0 / 3.0;

    // Starting from compact gives each difference in the text one cause: YAML compatibility adds
    // the space after the colon, dropped nulls leave nothing in their place, special floats give
    // NaN where null would stand, and precision 20 is cut to 15 digits.
    VQJson::WriterSettings settings = VQJson::WriterSettings::compact();
    settings.enableYAMLCompatibility = true;
    settings.dropNullPlaceholders = true;
    settings.useSpecialFloats = true;
    settings.precision = 20;
    std::string out;
    ASSERT_TRUE(VQJson::writeString(settings, value, out));
    EXPECT_EQ(out, "{\"n\": ,\"p\": 0.333333333333333,\"r\": NaN}");
}

// Only the root behaves like this: a null member is written as null, but a null root gives no text
// and the call still succeeds. Starting with "stale" shows that old content is replaced.
TEST(JsonWriterRoot, NullRootGivesEmptyText) {
    std::string out = "stale";
    EXPECT_TRUE(VQJson::writeString(VQJson::WriterSettings::compact(), Json::Value(), out));
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_TRUE(JSONifyPWMetricsRecord::safeWriteString(Json::Value(), out));
    EXPECT_EQ(out, "");
}

TEST(JsonWriterRoot, SafeWriteStringWritesCompactText) {
    Json::Value value(Json::objectValue);
    value["b"] = 1.5;
    value["a"] = "x";
    std::string out;
    EXPECT_TRUE(JSONifyPWMetricsRecord::safeWriteString(value, out));
    EXPECT_EQ(out, "{\"a\":\"x\",\"b\":1.500}");
}

// An injected failure stays in force until it is cleared with nullptr, so TearDown clears it even
// after an early exit; otherwise later tests would fail to write.
class JsonWriterFailure : public ::testing::Test {
protected:
    void TearDown() override { VQJson::testing::injectWriteFailure(nullptr); }

    static Json::Value sample() {
        Json::Value value(Json::objectValue);
        value["a"]["b"] = 1;
        return value;
    }
};

TEST_F(JsonWriterFailure, FailedWriteLeavesNoPartialTextAndSaysSo) {
    VQJson::testing::injectWriteFailure("disk full");
    std::string out = "stale";
    CapturedStderr err;
    EXPECT_FALSE(VQJson::writeString(VQJson::WriterSettings::indentedBy(" "), sample(), out));
    EXPECT_EQ(err.release(), "VQ JsonCPP Exception in writeValue: disk full\n");
    EXPECT_EQ(out, "");
}

// The same failure as in the test before, now handled by safeWriteString: only its own line
// appears, without the one from writeString, and the result is {}, which can still be parsed, in
// place of an empty text.
TEST_F(JsonWriterFailure, SafeWriteStringGivesEmptyObjectAndOneExceptionLine) {
    VQJson::testing::injectWriteFailure("disk full");
    std::string out = "stale";
    CapturedStderr err;
    EXPECT_FALSE(JSONifyPWMetricsRecord::safeWriteString(sample(), out));
    EXPECT_EQ(err.release(), "VQ Exception: disk full\n");
    EXPECT_EQ(out, "{}");

    // The mutex was released: the next write works.
    VQJson::testing::injectWriteFailure(nullptr);
    EXPECT_TRUE(JSONifyPWMetricsRecord::safeWriteString(sample(), out));
    EXPECT_EQ(out, "{\"a\":{\"b\":1}}");
}

TEST(JsonWriterConcurrency, ParallelCompactWritesEachGetTheirWholeText) {
    constexpr int kThreads = 8;
    constexpr int kWritesPerThread = 200;
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start, so each thread writes only its own
    // element and no lock is needed; the counts are read after the joins.
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            Json::Value value(Json::objectValue);
            value["thread"] = t;
            value["list"].append(std::to_string(t));
            const std::string expected = "{\"list\":[\"" + std::to_string(t) + "\"],\"thread\":" + std::to_string(t) + "}";
            for (int i = 0; i < kWritesPerThread; ++i) {
                std::string out;
                JSONifyPWMetricsRecord::safeWriteString(value, out);
                if (out != expected) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0);
}

}  // namespace
