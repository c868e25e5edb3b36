// The two customers' own documents. Their keys and fixed texts are part of those customers'
// formats, not of our back end's vocabulary, so they are literal here.
#include "CustomerPayloads.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "MetricsStorage.h"
#include "PayloadFields.h"
#include "VQJsonWriter.h"

namespace {

constexpr const char kIndentStep[] = " ";
constexpr const char kNotAvailable[] = "NA";
// Customer event ids are "_" + four-letter code + "_" + event word.
constexpr std::size_t kCustomerPrefixLength = 6;
// Scales whole seconds to the milliseconds both positionText's limit and its result are expressed
// in.
constexpr int64_t kMillisecondsPerSecond = 1000;

// The five texts from here to kStartType go into the first customer's document; the DRM type,
// format type and streaming-progress name after them go into the second's.
constexpr const char kAffiliateName[] = "Halvard_MX_ORB";
constexpr const char kCatalogPartner[] = "Halvard_MX";
constexpr const char kErrorCode[] = "Lorimast";
constexpr const char kErrorMessage[] = "Player Error";
constexpr const char kStartType[] = "Play Button";
constexpr const char kDrmType[] = "com.fairplay.alpha";
constexpr const char kFormatType[] = "application/vnd.apple.mpegurl";
constexpr const char kStreamingProgress[] = "StreamingProgress";

// First matching word decides, in this order.
constexpr std::pair<const char*, int> kProgressMarkValues[] = {
    {"progressmark", 10}, {"firstquartile", 25}, {"midpoint", 50}, {"thirdquartile", 75},
    {"complete", 95},     {"ENDED", 99},         {"COMPLETE", 100},
};

// The second customer is not told about these.
constexpr const char* kQuaymarkSkippedWords[] = {
    "ONLOAD", "COMPLETE", "SEEKED", "BUFFERING", "VideoPlaybackQualityChanged",
    "ERROR",  "SEEKING",  "BUFFERING_FINISHED",
};

// Holds the number the next numbered event gets. Starting at 1 matters because
// nextCustomerEventNumber returns the value from before its increment.
std::atomic<int32_t> customerEventCounter{1};

// Plain case-sensitive substring search: "COMPLETE" does not match "complete", and the word may
// stand anywhere in the id. A longer word therefore also matches a shorter one inside it, which is
// why the order of the tests below decides the outcome.
bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Returns a reference either to the argument or to the function's static text, never a copy, so
// the argument must outlive the use of the result.
const std::string& orNotAvailable(const std::string& text) {
    static const std::string notAvailable = kNotAvailable;
    return text.empty() ? notAvailable : text;
}

// The position in whole seconds (truncated), as milliseconds, as a JSON text. A position that
// cannot be a playback position (NaN, beyond what milliseconds can hold) is sent as 0 rather
// than letting the conversion overflow.
std::string positionText(double seconds) {
    // The largest number of whole seconds whose product with 1000 still fits in int64_t. The
    // comparison below is strict because the conversion to double may round this limit up.
    constexpr double kLargestSeconds =
        static_cast<double>(std::numeric_limits<int64_t>::max() / kMillisecondsPerSecond);
    // Truncation goes toward zero and comes before scaling, so fractions never reach the text:
    // 12.9 becomes 12 and is sent as "12000", while -1.5 gives "-1000".
    const double whole = std::trunc(seconds);
    // Written as a negated "less than" so that NaN, for which every comparison is false, also
    // takes the "0" branch. Turning it into a plain >= test would let NaN through to the integer
    // conversion, which is undefined for it.
    if (!(std::fabs(whole) < kLargestSeconds)) return "0";
    return std::to_string(static_cast<int64_t>(whole) * kMillisecondsPerSecond);
}

// Cuts the fixed-length prefix off an event id: "_qymk_START" loses six characters and gives
// "START". An id of six characters or fewer gives the empty text, so substr is never asked to
// start beyond the end.
std::string eventWord(const std::string& eventId) {
    return eventId.size() > kCustomerPrefixLength ? eventId.substr(kCustomerPrefixLength) : std::string();
}

bool writeIndented(const Json::Value& root, std::string& out) {
    return VQJson::writeString(VQJson::WriterSettings::indentedBy(kIndentStep), root, out);
}

// Values gathered once per document, before the event type is known, so that putPelloraEvent only
// has to choose among them and never reads the store itself.
struct PelloraValues {
    std::string apiKey, sessionId, contentId;
    std::string playerName, playerVersion, deviceModel, osName, osVersion, platform;
    int32_t latency = 0;
};

// Fills the values through the store's out-parameters. The reads are separate calls, so a change
// made by another thread in between can show in some values and not in others.
PelloraValues readPelloraValues() {
    MetricsStorage* store = MetricsStorage::instance();
    PelloraValues values;
    store->getPelloraParameters(values.apiKey, values.sessionId, values.contentId);
    // Receives results this document has no key for; the getters fill all their parameters in one
    // call.
    std::string unused, brand, netOperator, screenWidth, screenHeight, playerBrand, playerModel;
    MetricsStorage::getPlayerDomainInfo(values.playerName, unused);
    MetricsStorage::getPlayerInfo(playerBrand, playerModel, values.playerVersion);
    MetricsStorage::getDeviceInfo(brand, values.deviceModel, values.osName, values.osVersion, netOperator,
                                  screenWidth, screenHeight);
    values.platform = store->getPlayerPlatform();
    values.latency = store->getLatency();
    // Four values are replaced by "NA" when empty. Player name, platform, session id and content
    // id are not, so they go out as empty texts. The device model also becomes the root's
    // "deviceId", which therefore reads "NA" too when the model is unknown.
    values.playerVersion = orNotAvailable(values.playerVersion);
    values.deviceModel = orNotAvailable(values.deviceModel);
    values.osName = orNotAvailable(values.osName);
    values.osVersion = orNotAvailable(values.osVersion);
    return values;
}

// Fills "eventType" and "properties" for the event id; false when the first customer does not
// take the event.
bool putPelloraEvent(Json::Value& root, const PelloraValues& values, const PBEventInfo& event) {
    const std::string& id = event.eventId;
    Json::Value properties(Json::objectValue);
    const char* eventType = nullptr;
    // The first matching word wins, so the order of these tests is part of the behaviour: an id
    // holding both "PAUSE" and "START" is reported as paused. A new word must be placed with
    // regard to the shorter words it contains or is contained in.
    if (contains(id, "PAUSE")) {
        eventType = "PLAYBACK_PAUSED";
        properties["session_id"] = values.sessionId;
        properties["paused_position_milliseconds"] = positionText(event.pbTime);
    } else if (contains(id, "RESUME")) {
        eventType = "PLAYBACK_RESUMED";
        properties["session_id"] = values.sessionId;
        properties["resumed_position_milliseconds"] = positionText(event.pbTime);
    } else if (contains(id, "SEEKED")) {
        eventType = "SEEK_FINISHED";
        properties["session_id"] = values.sessionId;
        properties["end_position_milliseconds"] = positionText(event.pbTime);
    } else if (contains(id, "PLAYBACK_UPDATE")) {
        eventType = "PLAYBACK_UPDATE";
        properties["affiliate_name"] = kAffiliateName;
        properties["position_milliseconds"] = positionText(event.pbTime);
        properties["content_id"] = values.contentId;
    } else if (contains(id, "ONLOAD")) {
        eventType = "PLAYER_READY";
        properties["player_name"] = values.playerName;
        properties["player_version"] = values.playerVersion;
        properties["os_name"] = values.osName;
        properties["os_version"] = values.osVersion;
        properties["platform_name"] = values.platform;
        properties["device_type"] = values.deviceModel;
        properties["content_id"] = values.contentId;
    } else if (contains(id, "BUFFERING")) {
        eventType = "BUFFERING_STARTED";
        properties["session_id"] = values.sessionId;
    } else if (contains(id, "START")) {
        eventType = "PLAYBACK_STARTED";
        properties["session_id"] = values.sessionId;
        // The latency goes out as a JSON number, whereas the positions in the other events are
        // JSON texts.
        properties["startup_time_milliseconds"] = Json::Int(values.latency);
        properties["affiliate_name"] = kAffiliateName;
        properties["content_id"] = values.contentId;
        properties["type"] = kStartType;
        properties["user_residency_country"] = kNotAvailable;
        properties["user_residency_region"] = kNotAvailable;
        properties["catalog_partner"] = kCatalogPartner;
    } else if (contains(id, "ERROR")) {
        eventType = "ERROR";
        // Error data sits one level deeper than other event data, in its own object; only the
        // session id stays beside it in "properties".
        Json::Value details(Json::objectValue);
        details["code"] = kErrorCode;
        details["message"] = kErrorMessage;
        details["detail"] = event.desc;
        details["content_id"] = values.contentId;
        details["user_residency_country"] = kNotAvailable;
        details["user_residency_region"] = kNotAvailable;
        details["catalog_partner"] = kCatalogPartner;
        properties["error_details"] = std::move(details);
        properties["session_id"] = values.sessionId;
    } else {
        // Nothing has been put into root at this point, because both members are set only after an
        // event type was chosen.
        return false;
    }
    root["eventType"] = eventType;
    root["properties"] = std::move(properties);
    return true;
}

// Builds the first customer's document. The output is cleared first, so an event that is not taken
// leaves an empty text instead of the previous document.
bool writePellora(const MetricBundle& record, std::string& out) {
    out.clear();
    const PelloraValues values = readPelloraValues();
    Json::Value root(Json::objectValue);
    root["apiKey"] = values.apiKey;
    root["deviceId"] = values.deviceModel;
    if (!putPelloraEvent(root, values, record.metrics.pbEventInfo)) return false;
    return writeIndented(root, out);
}

// Matches by substring, so "BUFFERING" already covers "BUFFERING_FINISHED". Case counts:
// "COMPLETE" is skipped, but "complete" passes and later gets the value 95.
bool quaymarkSkips(const std::string& eventId) {
    for (const char* word : kQuaymarkSkippedWords) {
        if (contains(eventId, word)) return true;
    }
    return false;
}

// Builds the single entry of "events". Start, pause and resume get a name and a number, a playback
// update only a fixed name, and everything else also a progress value: "_qymk_midpoint" gives the
// name "midpoint", the next number and 50.
Json::Value quaymarkEvent(const std::string& eventId) {
    Json::Value event(Json::objectValue);
    if (contains(eventId, "START") || contains(eventId, "PAUSE") || contains(eventId, "RESUME")) {
        event["name"] = eventWord(eventId);
        event["number"] = Json::Int(nextCustomerEventNumber());
    } else if (contains(eventId, "PLAYBACK_UPDATE")) {
        // No number is drawn here, so periodic updates leave no gaps between the numbers of the
        // other events.
        event["name"] = kStreamingProgress;
    } else {
        const std::string name = eventWord(eventId);
        event["name"] = name;
        event["number"] = Json::Int(nextCustomerEventNumber());
        event["value"] = getProgressMarkValue(name);
    }
    return event;
}

bool writeQuaymark(const MetricBundle& record, std::string& out) {
    out.clear();
    const std::string& eventId = record.metrics.pbEventInfo.eventId;
    // Tested before the store is read and before an event number is drawn, so a skipped event uses
    // up no number.
    if (quaymarkSkips(eventId)) return false;

    MetricsStorage* store = MetricsStorage::instance();
    std::string token, profileId, contentId;
    store->getQuaymarkParameters(token, profileId, contentId);
    // Read once and used for both position and time spent, so the two cannot differ within one
    // document.
    const int64_t playbackTime = store->playbackTime();

    Json::Value root(Json::objectValue);
    Json::Value& content = root["content"];
    content["id"] = contentId;
    content["drmType"] = kDrmType;
    content["formatType"] = kFormatType;
    Json::Value& playback = root["playback"];
    playback["position"] = Json::Int64(playbackTime);
    playback["timeSpent"] = Json::Int64(playbackTime);
    playback["bitrate"] = Json::Int(store->getCurrentCBRBitrate());
    root["user"]["profiledID"] = profileId;
    // Only playback updates carry this key, so the player lookup is left out for all other events.
    if (contains(eventId, "PLAYBACK_UPDATE")) {
        std::string brand, model, version;
        MetricsStorage::getPlayerInfo(brand, model, version);
        root["playerID"] = version;
    }
    // Appending to the still missing member turns it into an array, so the document always has an
    // array with exactly one event.
    root["events"].append(quaymarkEvent(eventId));
    return writeIndented(root, out);
}

// Customer documents report their failures like the payloads do, but a failed document is
// empty (not "{}"), so the frame the caller would build from it carries no JSON to post.
template <typename Build>
bool containCustomerFailures(std::string& out, Build&& build) noexcept {
    // The builder runs inside this call, which is why the lambdas passed in may capture the record
    // and the output by reference.
    const bool written = PayloadFields::containFailures(out, std::forward<Build>(build));
    if (!written) out.clear();
    return written;
}

}  // namespace

int getProgressMarkValue(const std::string& text) {
    // Table order decides when several words occur: a text holding both "midpoint" and "complete"
    // gives 50, not 95.
    for (const auto& mark : kProgressMarkValues) {
        if (contains(text, mark.first)) return mark.second;
    }
    return 0;
}

// Relaxed order is enough because the number only has to be unique; no other data is handed over
// between threads through it.
int32_t nextCustomerEventNumber() { return customerEventCounter.fetch_add(1, std::memory_order_relaxed); }

bool JSONifyPWMetricsRecord::getJsonifiedStringPLRA(const MetricBundle& record, std::string& out) {
    return containCustomerFailures(out, [&] { return writePellora(record, out); });
}

bool JSONifyPWMetricsRecord::getJsonifiedStringQYMK(const MetricBundle& record, std::string& out) {
    return containCustomerFailures(out, [&] { return writeQuaymark(record, out); });
}

void JSONifyPWMetricsRecord::getJsonifiedStringPLRAHeartbeat(const MetricBundle&, std::string&) {}

void JSONifyPWMetricsRecord::getJsonifiedStringQYMKHeartbeat(const MetricBundle&, std::string&) {}
