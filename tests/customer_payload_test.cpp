// The two customers' documents, the event counter and the progress-mark words.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CustomerPayloads.h"
#include "JsonParse.h"
#include "MetricsStorage.h"
#include "VQJsonWriter.h"

namespace {

using vqtest::parseJson;

// Builds the smallest record the writers need: the customer's prefix and event word in both name
// fields, and a position in seconds. The default 12.7 has a fraction, so a truncated position
// (12000) can be told from an exact one (12700).
MetricBundle customerEvent(const std::string& eventId, double position = 12.7) {
    MetricBundle record;
    record.metrics.pbEventInfo.event = eventId;
    record.metrics.pbEventInfo.eventId = eventId;
    record.metrics.pbEventInfo.pbTime = position;
    return record;
}

// Set once a test of this process may have used the second customer's event counter: the
// counter lives for the whole process, so its first value is seen only in a fresh one (ctest
// runs each case alone).
bool counterMayBeUsed = false;

// Gives the tests one known set of session, player and device values. The storage is shared by the
// whole process, so values a test changes stay until the next SetUp writes them again.
class CustomerPayload : public ::testing::Test {
protected:
    // Runs after each test of the fixture, whether or not it took a number, so the flag errs on
    // the side of "used".
    void TearDown() override { counterMayBeUsed = true; }

    // The second customer's parameters are not set here; tests that check its content id or
    // profile call setQuaymarkParameters themselves.
    void SetUp() override {
        MetricsStorage* store = MetricsStorage::instance();
        store->setPelloraParameters("https://plrp.example/events", "key-1", "plr-session", "content-9");
        MetricsStorage::setPlayerDomainInfo("AVPlayer", "example.com");
        MetricsStorage::setPlayerInfo("brand", "model", "1.2.3");
        MetricsStorage::setDeviceInfo("Apple", "iPhone15,2", "iOS", "17.1", "Op", "1170", "2532", "phone");
        store->setLatency(850);
        store->setPlaybackTime(12700);
    }

    // ASSERT_TRUE cannot be used in a function that returns a value, so a refusal is recorded as a
    // failure and the caller carries on with whatever text is in out.
    static std::string plra(const MetricBundle& record) {
        std::string out;
        EXPECT_TRUE(JSONifyPWMetricsRecord::getJsonifiedStringPLRA(record, out));
        return out;
    }

    // Not free of side effects: a document for a counted event takes the next number of the
    // process-wide counter, so the order and number of calls in a test matter.
    static std::string qymk(const MetricBundle& record) {
        std::string out;
        EXPECT_TRUE(JSONifyPWMetricsRecord::getJsonifiedStringQYMK(record, out));
        return out;
    }
};

// Compares the exact text, which pins what a parsed comparison cannot see: one blank per level, "
// : " between name and value, a nested object opening on its own line, names in alphabetical order
// and no final line end.
TEST_F(CustomerPayload, FirstCustomerPauseIsTheIndentedDocument) {
    EXPECT_EQ(plra(customerEvent("_plrp_PAUSE")),
              "{\n"
              " \"apiKey\" : \"key-1\",\n"
              " \"deviceId\" : \"iPhone15,2\",\n"
              " \"eventType\" : \"PLAYBACK_PAUSED\",\n"
              " \"properties\" : \n"
              " {\n"
              "  \"paused_position_milliseconds\" : \"12000\",\n"
              "  \"session_id\" : \"plr-session\"\n"
              " }\n"
              "}");
}

TEST_F(CustomerPayload, FirstCustomerEventWordsGiveTheirTypeAndProperties) {
    const struct {
        const char* word;
        const char* eventType;
        const char* properties;
    } cases[] = {
        {"ONLOAD", "PLAYER_READY",
         R"({"content_id":"content-9","device_type":"iPhone15,2","os_name":"iOS","os_version":"17.1",
             "platform_name":"iOS","player_name":"AVPlayer","player_version":"1.2.3"})"},
        {"START", "PLAYBACK_STARTED",
         R"({"affiliate_name":"Halvard_MX_ORB","catalog_partner":"Halvard_MX","content_id":"content-9",
             "session_id":"plr-session","startup_time_milliseconds":850,"type":"Play Button",
             "user_residency_country":"NA","user_residency_region":"NA"})"},
        {"PAUSE", "PLAYBACK_PAUSED", R"({"paused_position_milliseconds":"12000","session_id":"plr-session"})"},
        {"RESUME", "PLAYBACK_RESUMED", R"({"resumed_position_milliseconds":"12000","session_id":"plr-session"})"},
        {"BUFFERING", "BUFFERING_STARTED", R"({"session_id":"plr-session"})"},
        {"SEEKED", "SEEK_FINISHED", R"({"end_position_milliseconds":"12000","session_id":"plr-session"})"},
        {"PLAYBACK_UPDATE", "PLAYBACK_UPDATE",
         R"({"affiliate_name":"Halvard_MX_ORB","content_id":"content-9","position_milliseconds":"12000"})"},
        {"ERROR", "ERROR",
         R"({"error_details":{"catalog_partner":"Halvard_MX","code":"Lorimast","content_id":"content-9",
             "detail":"Decoder failed","message":"Player Error","user_residency_country":"NA",
             "user_residency_region":"NA"},"session_id":"plr-session"})"},
    };
    for (const auto& c : cases) {
        MetricBundle record = customerEvent(std::string("_plrp_") + c.word);
        // Set for each word, though only the ERROR document may show it as "detail"; in the others
        // it would appear as an unexpected property.
        record.metrics.pbEventInfo.desc = "Decoder failed";
        const Json::Value document = parseJson(plra(record));
        EXPECT_EQ(document["apiKey"].asString(), "key-1") << c.word;
        EXPECT_EQ(document["deviceId"].asString(), "iPhone15,2") << c.word;
        EXPECT_EQ(document["eventType"].asString(), c.eventType) << c.word;
        // Parsed values are compared, so order and spacing do not matter, but types do: the text
        // "12000" is not equal to the number 12000. A missing or additional property fails too.
        EXPECT_EQ(document["properties"], parseJson(c.properties)) << c.word << "\n" << document.toStyledString();
        // The four members are apiKey, deviceId, eventType and properties; nothing else may stand
        // at the top level.
        EXPECT_EQ(document.size(), 4u) << c.word;
    }
    // The integer stays an integer, the positions are texts.
    EXPECT_TRUE(parseJson(plra(customerEvent("_plrp_START")))["properties"]["startup_time_milliseconds"].isInt());
}

TEST_F(CustomerPayload, FirstCustomerPositionIsTruncatedSecondsInMilliseconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{12.7, "12000"}, {-1.0, "-1000"}, {0.0, "0"}, {3599.999, "3599000"},
                 {std::numeric_limits<double>::quiet_NaN(), "0"}, {1e300, "0"}};
    for (const auto& c : cases) {
        const Json::Value document = parseJson(plra(customerEvent("_plrp_SEEKED", c.seconds)));
        EXPECT_EQ(document["properties"]["end_position_milliseconds"].asString(), c.text) << c.seconds;
    }
}

TEST_F(CustomerPayload, FirstCustomerWritesNotAvailableForMissingDeviceData) {
    // The empty arguments are those for device type, system name and system version.
    MetricsStorage::setDeviceInfo("Apple", "", "", "", "Op", "1170", "2532", "phone");
    MetricsStorage::setPlayerInfo("brand", "model", "");
    const Json::Value document = parseJson(plra(customerEvent("_plrp_ONLOAD")));
    EXPECT_EQ(document["deviceId"].asString(), "NA");
    EXPECT_EQ(document["properties"]["device_type"].asString(), "NA");
    EXPECT_EQ(document["properties"]["os_name"].asString(), "NA");
    EXPECT_EQ(document["properties"]["os_version"].asString(), "NA");
    EXPECT_EQ(document["properties"]["player_version"].asString(), "NA");
    // The exception: platform_name keeps the empty text, although os_name, empty as well, becomes
    // "NA".
    EXPECT_EQ(document["properties"]["platform_name"].asString(), "");
}

TEST_F(CustomerPayload, EventsACustomerDoesNotTakeLeaveNoTextToPost) {
    for (const char* word : {"firstquartile", "complete", "ENDED"}) {
        // Starts with old text, so an empty result proves that the call cleared it and did not
        // merely leave it untouched.
        std::string out = "stale text of an earlier event";
        EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedStringPLRA(customerEvent(std::string("_plrp_") + word), out));
        EXPECT_EQ(out, "") << word;
    }
    // This call takes a number itself. If none of the refused events below takes one, the next
    // call returns exactly one more.
    const int32_t before = nextCustomerEventNumber();
    // Words are case-sensitive: "COMPLETE" is refused here, while "complete" is a progress mark
    // this customer accepts. ONLOAD, SEEKED, BUFFERING and ERROR are taken by the first customer
    // but not by this one.
    for (const char* word : {"ONLOAD", "COMPLETE", "SEEKED", "BUFFERING", "VideoPlaybackQualityChanged", "ERROR",
                             "SEEKING", "BUFFERING_FINISHED"}) {
        std::string out = "stale text of an earlier event";
        EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedStringQYMK(customerEvent(std::string("_qymk_") + word), out));
        EXPECT_EQ(out, "") << word;
    }
    EXPECT_EQ(nextCustomerEventNumber(), before + 1) << "a skipped event used a number";
}

TEST_F(CustomerPayload, SecondCustomerStartIsTheIndentedDocument) {
    MetricsStorage::instance()->setQuaymarkParameters("https://qymk.example/e", "jwt", "profile-3", "content-9");
    const std::string text = qymk(customerEvent("_qymk_START"));
    // How many numbers earlier tests of the process used is not known here, so the number is read
    // from the document and put into the expected text.
    const int number = parseJson(text)["events"][0]["number"].asInt();
    EXPECT_GE(number, 1);
    // The numbers are written without quotes, unlike the first customer's positions, and 12700
    // keeps the fraction which that customer's document drops. The record sets no bitrate, and the
    // document says -1.
    EXPECT_EQ(text,
              "{\n"
              " \"content\" : \n"
              " {\n"
              "  \"drmType\" : \"com.fairplay.alpha\",\n"
              "  \"formatType\" : \"application/vnd.apple.mpegurl\",\n"
              "  \"id\" : \"content-9\"\n"
              " },\n"
              " \"events\" : \n"
              " [\n"
              "  {\n"
              "   \"name\" : \"START\",\n"
              "   \"number\" : " + std::to_string(number) + "\n"
              "  }\n"
              " ],\n"
              " \"playback\" : \n"
              " {\n"
              "  \"bitrate\" : -1,\n"
              "  \"position\" : 12700,\n"
              "  \"timeSpent\" : 12700\n"
              " },\n"
              " \"user\" : \n"
              " {\n"
              "  \"profiledID\" : \"profile-3\"\n"
              " }\n"
              "}");
}

TEST_F(CustomerPayload, SecondCustomerCountsEventsButNotProgressUpdates) {
    MetricsStorage::instance()->setQuaymarkParameters("https://qymk.example/e", "jwt", "profile-3", "content-9");
    const int first = parseJson(qymk(customerEvent("_qymk_START")))["events"][0]["number"].asInt();

    const Json::Value update = parseJson(qymk(customerEvent("_qymk_PLAYBACK_UPDATE")));
    // The whole array is compared, so a "number" beside the name would fail.
    EXPECT_EQ(update["events"], parseJson(R"([{"name":"StreamingProgress"}])"));
    // playerID carries the player version and is present in progress updates; the PAUSE document
    // below must not have it.
    EXPECT_EQ(update["playerID"].asString(), "1.2.3");

    const Json::Value pause = parseJson(qymk(customerEvent("_qymk_PAUSE")));
    EXPECT_EQ(pause["events"][0]["name"].asString(), "PAUSE");
    // START took first, so first + 1 here shows that the update in between used no number.
    EXPECT_EQ(pause["events"][0]["number"].asInt(), first + 1);
    EXPECT_FALSE(pause.isMember("playerID"));
    const Json::Value resume = parseJson(qymk(customerEvent("_qymk_RESUME")));
    EXPECT_EQ(resume["events"][0]["number"].asInt(), first + 2);
}

// Progress marks are counted like START and PAUSE, unlike PLAYBACK_UPDATE. The name is the word
// without the customer's prefix, and the value is a fixed one for each word.
TEST_F(CustomerPayload, SecondCustomerProgressMarksCarryTheirValue) {
    const struct {
        const char* word;
        int value;
    } cases[] = {{"progressmark", 10}, {"firstquartile", 25}, {"midpoint", 50},
                 {"thirdquartile", 75}, {"complete", 95},     {"ENDED", 99}};
    for (const auto& c : cases) {
        const Json::Value event = parseJson(qymk(customerEvent(std::string("_qymk_") + c.word)))["events"][0];
        EXPECT_EQ(event["name"].asString(), c.word);
        EXPECT_EQ(event["value"].asInt(), c.value) << c.word;
        EXPECT_TRUE(event.isMember("number")) << c.word;
        // Name, number and value, and nothing more.
        EXPECT_EQ(event.size(), 3u) << c.word;
    }
}

TEST_F(CustomerPayload, FirstCountedEventsOfTheProcessAreNumberedFromOneAcrossSessions) {
    // Absolute numbers can be checked only while nothing in this process has used the counter. In
    // a run of the whole program, an earlier fixture test sets the flag and this one is skipped.
    if (counterMayBeUsed) GTEST_SKIP() << "needs a fresh process (ctest runs it alone)";
    MetricsStorage* store = MetricsStorage::instance();
    store->setQuaymarkParameters("https://qymk.example/e", "jwt", "profile-3", "content-9");
    const Json::Value start = parseJson(qymk(customerEvent("_qymk_START")))["events"][0];
    EXPECT_EQ(parseJson(qymk(customerEvent("_qymk_PLAYBACK_UPDATE")))["events"][0].isMember("number"), false);
    store->reset(42);  // a later session of the same process
    store->setQuaymarkParameters("https://qymk.example/e", "jwt", "profile-3", "content-9");
    const Json::Value pause = parseJson(qymk(customerEvent("_qymk_PAUSE")))["events"][0];
    const Json::Value mark = parseJson(qymk(customerEvent("_qymk_thirdquartile")))["events"][0];
    // The numbers 1, 2, 3 show two things at once: the update between START and PAUSE took none,
    // and reset() did not start the count again.
    EXPECT_EQ(start["number"].asInt(), 1);
    EXPECT_EQ(pause["number"].asInt(), 2);
    EXPECT_EQ(mark["number"].asInt(), 3);
}

TEST(CustomerEventCounter, ConcurrentUsesNeitherRepeatNorSkipANumber) {
    // This test has no fixture whose TearDown would set the flag, so it does so itself.
    counterMayBeUsed = true;
    constexpr int kThreads = 8;
    constexpr int kUsesPerThread = 500;
    // Made in full size before the threads start. Each thread then appends to its own inner
    // vector, so the counter is the one thing they share and no lock is needed here.
    std::vector<std::vector<int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value, because the loop changes its own t while the thread
        // runs.
        threads.emplace_back([&taken, t] {
            for (int i = 0; i < kUsesPerThread; ++i) taken[t].push_back(nextCustomerEventNumber());
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<int32_t> all;
    for (const auto& numbers : taken) all.insert(all.end(), numbers.begin(), numbers.end());
    std::sort(all.begin(), all.end());
    // Checks the steps between the 4000 sorted numbers and not their start, which depends on
    // earlier use. A repeated number gives a step of 0, a skipped one a step of 2.
    for (std::size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i], all[i - 1] + 1);
}

// The word may stand anywhere in the text, and case counts: "Complete" matches nothing and gives
// 0. With two words in a text the fixed search order decides, not the position:
// "midpoint_complete" gives 50, and "COMPLETE_ENDED" gives 99 because ENDED is tried before
// COMPLETE.
TEST(ProgressMarkValue, FirstListedWordContainedDecides) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"progressmark", 10},    {"_qymk_firstquartile", 25}, {"midpoint", 50},
        {"thirdquartile", 75},   {"complete", 95},            {"ENDED", 99},
        {"COMPLETE", 100},       {"VideoPlaybackQualityChanged", 0}, {"", 0},
        {"Complete", 0},         {"midpoint_complete", 50},   {"COMPLETE_ENDED", 99},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(getProgressMarkValue(text), c.value) << c.text;
        // The text is a plain, non-const variable; the lookup must not change it.
        EXPECT_EQ(text, c.text);
    }
}

// Differs from the event functions, which clear the output when they write no document.
TEST(CustomerHeartbeat, LeavesTheOutputAsItWas) {
    std::string out = "kept";
    JSONifyPWMetricsRecord::getJsonifiedStringPLRAHeartbeat(MetricBundle(), out);
    JSONifyPWMetricsRecord::getJsonifiedStringQYMKHeartbeat(MetricBundle(), out);
    EXPECT_EQ(out, "kept");
}

// The injected failure outlasts a single document, so it must be lifted after the test, also after
// a failed check; otherwise later tests in the same process would fail to write.
class CustomerPayloadFailure : public CustomerPayload {
protected:
    void TearDown() override {
        VQJson::testing::injectWriteFailure(nullptr);
        // The override replaces the base version, so it is called by hand to keep the counter flag
        // up to date.
        CustomerPayload::TearDown();
    }
};

TEST_F(CustomerPayloadFailure, FailedDocumentIsEmptyNotPartial) {
    VQJson::testing::injectWriteFailure("no memory");
    std::string out = "stale";
    EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedStringPLRA(customerEvent("_plrp_PAUSE"), out));
    EXPECT_EQ(out, "");
    // Filled again, so the second check does not pass merely because the first call emptied the
    // text.
    out = "stale";
    EXPECT_FALSE(JSONifyPWMetricsRecord::getJsonifiedStringQYMK(customerEvent("_qymk_START"), out));
    EXPECT_EQ(out, "");
}

}  // namespace
