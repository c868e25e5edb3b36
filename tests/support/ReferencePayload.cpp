// Today's serializer path, renamed into ReferencePayload (see ReferencePayload.h). The bodies
// are copied unchanged from the library's writer, field helpers and payload writers as they
// stood before the speed work; only names, the failure injection and the mutex are gone.
#include "ReferencePayload.h"

#include <unistd.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <random>
#include <stdexcept>

#include "AdEventName.h"
#include "MD5.h"
#include "PayloadPropertyMapping.h"

namespace ReferencePayload {

namespace {

using Keys = PayloadPropertyMapping;

// Doubles as the clamp for the requested precision and as a term of kRealTextCapacity, so raising
// it also grows the buffer that appendReal puts on the stack.
constexpr unsigned kMaxRealPrecision = 15;
// With max_exponent10 = 308 this comes to 334 bytes. The longest text appendReal can produce is
// 309 integer digits, the point and 15 decimals, 325 characters, so the conversion fits with room
// to spare.
constexpr std::size_t kRealTextCapacity =
    std::numeric_limits<double>::max_exponent10 + 1 + 1 + kMaxRealPrecision + 1 + 8;
// digits10 is 19 for a 64-bit unsigned value, giving 22 bytes. Both the largest unsigned value and
// the smallest signed value with its minus sign take 20 characters.
constexpr std::size_t kIntegerTextCapacity = std::numeric_limits<std::uint64_t>::digits10 + 3;

constexpr const char kZeroText[] = "0.0";
constexpr const char kNullText[] = "null";
constexpr const char kNaNText[] = "NaN";
constexpr const char kHexDigits[] = "0123456789ABCDEF";
// Bytes below this have to be escaped in JSON. Bytes from 0x80 up lie above it, so UTF-8 sequences
// pass through unchanged.
constexpr unsigned char kFirstPrintable = 0x20;

void appendQuoted(std::string& out, const char* begin, const char* end) {
    out += '"';
    const char* run = begin;  // start of the bytes copied unchanged
    for (const char* p = begin; p != end; ++p) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below
        // kFirstPrintable. The cast keeps it at 195.
        const unsigned char c = static_cast<unsigned char>(*p);
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            default:
                // This continues the for loop, not the switch: the byte stays in the current run
                // and nothing is written yet.
                if (c >= kFirstPrintable) continue;
                break;
        }
        out.append(run, p);
        run = p + 1;
        if (escape != nullptr) {
            out += escape;
        } else {
            const char sixCharEscape[] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
            out.append(sixCharEscape, sizeof sixCharEscape);
        }
    }
    out.append(run, end);
    out += '"';
}

// The result code is not checked because kIntegerTextCapacity holds any 64-bit value; a wider
// Integer type would need a larger buffer.
template <typename Integer>
void appendInteger(std::string& out, Integer value) {
    char text[kIntegerTextCapacity];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, result.ptr);
}

// Declared ahead of its body because TreeWriter::writeValue calls it.
void appendReal(std::string& out, double value, bool useSpecialFloats, unsigned precision);

// One write of one tree. Mirrors the layout rules in the header; the `indented_` flag says that
// the current line is already positioned, so the next container opener must not break the line.

class TreeWriter {
public:
    // Keeps references to the output and to settings.indentation, so both have to outlive the
    // writer. The colon is ": " in YAML mode, ":" when there is no indentation and " : "
    // otherwise.
    TreeWriter(const WriterSettings& settings, std::string& out)
        : out_(out),
          indentation_(settings.indentation),
          colon_(settings.enableYAMLCompatibility ? ": " : (settings.indentation.empty() ? ":" : " : ")),
          nullText_(settings.dropNullPlaceholders ? "" : kNullText),
          useSpecialFloats_(settings.useSpecialFloats),
          precision_(settings.precision > kMaxRealPrecision ? kMaxRealPrecision : settings.precision) {}

    // Starting with indented_ set keeps a container root from opening with a line break. With tab
    // indentation {"a":{"b":1}} starts with "{" on the first line, then a new line with "a" : and
    // then the inner "{" on a line of its own.
    void writeRoot(const Json::Value& root) {
        indentString_.clear();
        indented_ = true;
        writeValue(root);
    }

private:
    // Writes one value at the current position and recurses through writeObject and writeArray, so
    // stack use grows with the nesting depth of the tree.
    void writeValue(const Json::Value& value) {
        switch (value.type()) {
            // With dropNullPlaceholders this appends nothing, so an object member ends right after
            // its colon.
            case Json::nullValue: out_ += nullText_; break;
            case Json::intValue: appendInteger(out_, value.asLargestInt()); break;
            // Kept apart from the signed case so that values above the signed 64-bit maximum are
            // written in full.
            case Json::uintValue: appendInteger(out_, value.asLargestUInt()); break;
            case Json::realValue: appendReal(out_, value.asDouble(), useSpecialFloats_, precision_); break;
            case Json::stringValue: {
                const char* begin = nullptr;
                const char* end = nullptr;
                // A string value without storage is an empty text; writing nothing would leave
                // a member without a value and break the document.
                if (value.getString(&begin, &end)) appendQuoted(out_, begin, end);
                else out_ += "\"\"";
                break;
            }
            case Json::booleanValue: out_ += value.asBool() ? "true" : "false"; break;
            case Json::arrayValue: writeArray(value); break;
            case Json::objectValue: writeObject(value); break;
        }
    }

    // jsoncpp keeps members in a map sorted by name, so they come out in name order and not in the
    // order in which the put functions set them.
    void writeObject(const Json::Value& value) {
        if (value.empty()) {
            out_ += "{}";
            return;
        }
        writeWithIndent("{");
        indent();
        bool first = true;
        for (auto it = value.begin(), end = value.end(); it != end; ++it) {
            if (!first) out_ += ',';
            first = false;
            const char* nameEnd = nullptr;
            const char* name = it.memberName(&nameEnd);
            if (!indented_) writeIndent();
            appendQuoted(out_, name, nameEnd);
            // The line now holds the name, so a non-empty container as the value has to break the
            // line before its opening bracket.
            indented_ = false;
            out_ += colon_;
            writeValue(*it);
        }
        unindent();
        writeWithIndent("}");
    }

    void writeArray(const Json::Value& value) {
        if (value.empty()) {
            out_ += "[]";
            return;
        }
        writeWithIndent("[");
        indent();
        // jsoncpp stores only the indexes that were assigned; the gaps below the last one are
        // elements too and are written as null.
        Json::ArrayIndex next = 0;
        // next is the position about to be written. With indexes 0 and 3 assigned, element 0 goes
        // out, the inner loop fills positions 1 and 2 with null, and element 3 follows:
        // [a,null,null,d].
        for (auto it = value.begin(), end = value.end(); it != end; ++it, ++next) {
            for (const Json::ArrayIndex index = it.index(); next < index; ++next) {
                writeElement(Json::Value::nullSingleton(), next);
            }
            writeElement(*it, next);
        }
        unindent();
        writeWithIndent("]");
    }

    // index decides about the comma, which is why the gap fillers in writeArray pass their own
    // position too.
    void writeElement(const Json::Value& element, Json::ArrayIndex index) {
        if (index > 0) out_ += ',';
        if (!indented_) writeIndent();
        // The element is already at the start of its line, so a nested container opens there and
        // does not break the line a second time.
        indented_ = true;
        writeValue(element);
        // A scalar leaves the flag set. Without this reset the next element, or the closing
        // bracket, would stay on the same line.
        indented_ = false;
    }

    // An empty indentation suppresses the line break as well as the spaces, which is what makes
    // compact output a single line.
    void writeIndent() {
        if (indentation_.empty()) return;
        out_ += '\n';
        out_ += indentString_;
    }

    void writeWithIndent(const char* text) {
        if (!indented_) writeIndent();
        out_ += text;
        indented_ = false;
    }

    void indent() { indentString_ += indentation_; }
    // Removes one level from the end, so it has to pair with an earlier indent(); an unmatched
    // call would make the unsigned subtraction wrap.
    void unindent() { indentString_.resize(indentString_.size() - indentation_.size()); }

    std::string& out_;
    const std::string& indentation_;
    const char* const colon_;
    const char* const nullText_;
    const bool useSpecialFloats_;
    const unsigned precision_;
    std::string indentString_;
    bool indented_ = true;
};

// Appends a fixed-point number with exactly `precision` decimals. Trailing zeros stay: 1.5 with
// precision 3 becomes "1.500". The range test comes first, then NaN, so to_chars sees just finite
// values above DBL_MIN.
void appendReal(std::string& out, double value, bool useSpecialFloats, unsigned precision) {
    // NaN fails both comparisons and falls through to its own case.
    if (value >= DBL_MAX || value <= DBL_MIN) {
        // Zero, negative values and both infinities end here, so no sign and no "inf" reaches the
        // output.
        out += kZeroText;
        return;
    }
    if (std::isnan(value)) {
        // NaN has no JSON spelling, so null stands in for it unless special floats are enabled.
        out += useSpecialFloats ? kNaNText : kNullText;
        return;
    }
    // TreeWriter has already clamped its precision, but realText passes the caller's value
    // straight through and the buffer below is sized for 15 decimals.
    if (precision > kMaxRealPrecision) precision = kMaxRealPrecision;
    // to_chars always writes "." and never consults the locale, so a comma-decimal locale cannot
    // leak into the payload.
    char text[kRealTextCapacity];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed,
                                      static_cast<int>(precision));
    if (result.ec != std::errc()) {
        // Cannot happen with the capacity above; still never write a partial number.
        out += kZeroText;
        return;
    }
    out.append(text, result.ptr);
    // With precision 0 to_chars writes no point, so 3.7 is rounded to "4" and becomes "4.0".
    if (precision == 0) out += ".0";  // keep the value recognisably real
}

// ---- field helpers (PayloadFields) ----

constexpr int32_t kUnsetInt = -1;
// Compared exactly, which works because -1.0 has an exact binary form. Other negative values do
// not count as unset.
constexpr double kUnsetReal = -1.0;
// The ad pod index resets to -2; -2 and above are written.
constexpr int32_t kLowestAdPodIndex = -2;

// Returns the member and creates it as null if it is missing, so a second assignment under the
// same key replaces the first; putAdInfo relies on that. StaticString makes jsoncpp keep the
// pointer instead of copying the key, so the key has to outlive the tree.
inline Json::Value& member(Json::Value& object, const char* key) {
    return object[Json::StaticString(key)];
}

// Like the other put helpers it reports whether it set the member. Callers collect the results to
// decide whether the enclosing object is worth attaching.
inline bool putText(Json::Value& object, const char* key, const std::string& text) {
    if (text.empty()) return false;
    member(object, key) = text;
    return true;
}

inline bool putRealUnlessUnset(Json::Value& object, const char* key, double value) {
    if (value == kUnsetReal) return false;  // NaN is not the unset marker: it is written (as null)
    member(object, key) = value;
    return true;
}

// Zero is a real value here and is written; putIntIfPositive below is for fields where zero also
// means there is nothing to send.
inline bool putIntUnlessUnset(Json::Value& object, const char* key, int64_t value) {
    if (value == kUnsetInt) return false;
    member(object, key) = Json::Int64(value);
    return true;
}

inline bool putIntIfPositive(Json::Value& object, const char* key, int64_t value) {
    if (value <= 0) return false;
    member(object, key) = Json::Int64(value);
    return true;
}

// Only a record with a positive customer id, a session id and a positive timestamp is written.
inline bool passesGate(const MetricBundle& record) {
    // Both payload writers test this before they build anything, so the code after it can count on
    // a positive customer id and timestamp and a non-empty session id.
    return record.metrics.streamId.customerId > 0 && !record.metrics.streamId.sessionId.empty() &&
           record.signature.timestamp > 0;
}

// The body sits in the second unnamed namespace further down, which within one translation unit is
// the same namespace as this one.
bool safeWriteString(const Json::Value& value, std::string& out);

// Fills the root members common to both payloads. For ad events putAdInfo later replaces the play
// duration and position set here, so this has to run first.
void putSignature(Json::Value& root, const BundleSignature& signature) {
    putIntUnlessUnset(root, Keys::INTERVAL, signature.interval);
    // Play duration and position are always present; "nothing yet" is sent as the integer 0.
    member(root, Keys::PLAY_DUR) = Json::Int(signature.playDuration > 0 ? signature.playDuration : 0);
    putIntIfPositive(root, Keys::TIMESTAMP, signature.timestamp);
    // A positive position is written as a real with decimals, anything else as the bare integer 0.
    // NaN fails the comparison and also becomes 0.
    if (signature.pbTime > 0.0) member(root, Keys::PB_TIME) = signature.pbTime;
    else member(root, Keys::PB_TIME) = Json::Int(0);
    putText(root, Keys::VERSION, signature.version);
}

// The part of the stream id that the generic and the ping payload share.
void putSessionIdentity(Json::Value& streamId, const StreamID& id) {
    // The unsigned conversion cannot wrap, since passesGate has already demanded a positive id.
    if (id.customerId != kUnsetInt) member(streamId, Keys::CUSTOMER_ID) = Json::UInt64(id.customerId);
    putText(streamId, Keys::SUBSCRIBER_ID, id.subscriberId);
    putText(streamId, Keys::SESSION_ID, id.sessionId);
    putText(streamId, Keys::DATASRC, id.dataSrc);
    putIntUnlessUnset(streamId, Keys::SST, id.sst);
}

// Wraps the element in a one-entry array under the root and serializes the result. The element is
// moved from, so callers must not use it afterwards.
bool finishPayload(Json::Value& root, Json::Value& element, std::string& out) {
    Json::Value& data = member(root, Keys::VORNEL_DATA);
    data = Json::Value(Json::arrayValue);
    data.append(std::move(element));
    return safeWriteString(root, out);
}

// Runs inside the handlers of containFailures, which is noexcept, so an exception escaping from
// the stream would end the process.
void reportFailure(const char* what) noexcept {
    try {
        std::cerr << "VQ Exception: " << what << std::endl;
    } catch (...) {
        // Standard error is gone; there is nowhere left to report to.
    }
}

// Runs build and turns an exception into a false result with "{}" in out. A record refused by the
// gate also gives false but leaves out empty, so the text tells the two apart. Calls may nest:
// when safeWriteString fails inside a payload writer, the failure is reported there once and the
// outer call just passes on the false.
template <typename Build>
bool containFailures(std::string& out, Build&& build) noexcept {
    try {
        return build();
    } catch (const std::exception& e) {
        reportFailure(e.what());
    } catch (...) {
        reportFailure("unknown exception");
    }
    out = "{}";
    return false;
}

// ---- generic and ping payloads (JSONifyPWMetricsRecord, JSONifyPingRecord) ----

constexpr int kRandomLowest = 1000;
// Both bounds are included in the draw, so the number has between four and eight digits.
constexpr int kRandomHighest = 99999999;
constexpr std::size_t kDigestLength = 32;
// Splits the 32-character digest into the four blocks that payloadIdentifier reorders.
constexpr std::size_t kDigestBlockLength = 8;
constexpr const char kStatisticsSeedWord[] = "STATS";
// Takes the place of the event name in the seed, so a ping and a statistics record with the same
// prefix still get different seeds.
constexpr const char kPingSeedWord[] = "PING-PAYLOAD";

// One value from the kernel's entropy pool. getentropy is a plain system call; std::random_device
// is kept only as the fallback because, depending on the CPU, it can cost tens of microseconds.
uint32_t nonDeterministicSeed() {
    uint32_t seed = 0;
    // getentropy returns 0 on success; any other result falls through to the standard library
    // source. That source may throw, which containFailures around the payload writers catches.
    if (getentropy(&seed, sizeof seed) == 0) return seed;
    std::random_device source;
    return source();
}

// Ad events carry the ad object and the ad's own play duration and position; ad-break events
// describe the break, not an ad, and are written like any other event.
bool isAdEvent(const PBEventInfo& event) { return AdEventName::isAdEventName(event.event); }

// The parts are joined without separators: customer 7, session "abc", timestamp 1700 and random
// number 1234 give "7abc17001234". A change in order or format changes the resulting payload
// identifiers.
std::string seedPrefix(const MetricBundle& record, int randomNumber) {
    const StreamID& id = record.metrics.streamId;
    return std::to_string(id.customerId) + id.sessionId + std::to_string(record.signature.timestamp) +
           std::to_string(randomNumber);
}

// `written` decides, not whether the child is empty: an ad object holding nothing but its bumper
// flag is dropped. An attached child is moved from.
void attachIfWritten(Json::Value& parent, const char* key, Json::Value& child, bool written) {
    if (written) member(parent, key) = std::move(child);
}

// Shows the pattern of the optional objects below: fill a local object, collect whether anything
// was set, attach it at the end. The |= matters, because || would skip the remaining calls after
// the first field written.
void putContentMetadata(Json::Value& element, const ContentMetadata& content) {
    Json::Value object(Json::objectValue);
    bool written = false;
    written |= putText(object, Keys::ASSETID, content.assetId);
    written |= putText(object, Keys::ASSETNAME, content.assetName);
    written |= putText(object, Keys::VIDEOID, content.videoId);
    written |= putText(object, Keys::CONTENTTYPE, content.contentType);
    written |= putText(object, Keys::DRMPROTECTION, content.drmProtection);
    written |= putText(object, Keys::EPISODENUMBER, content.episodeNumber);
    written |= putText(object, Keys::GENRE, content.genre);
    written |= putText(object, Keys::SEASON, content.season);
    written |= putText(object, Keys::SERIESTITLE, content.seriesTitle);
    attachIfWritten(element, Keys::CONTENT_METADATA, object, written);
}

// Attached without a test, because the preload flag and the payload identifier are present in each
// stream id. Ad events leave out the mode.
void putStreamId(Json::Value& element, const StreamID& id, bool adEvent, const std::string& payloadId) {
    Json::Value object(Json::objectValue);
    putSessionIdentity(object, id);
    putText(object, Keys::STREAM_URL, id.streamURL);
    putText(object, Keys::ASSETID, id.assetId);
    putText(object, Keys::ASSETNAME, id.assetName);
    putText(object, Keys::VIDEOID, id.videoId);
    putText(object, Keys::SUBSCRIBER_TYPE, id.subscriberType);
    putText(object, Keys::SUBSCRIBER_TAG, id.subscriberTag);
    if (!adEvent) putText(object, Keys::MODE, id.mode);
    // An unknown live state is left out, so that it cannot be mistaken for false.
    if (id.isLiveKnown) member(object, Keys::ISLIVE) = id.isLive;
    member(object, Keys::PRELOAD) = id.preload;
    putText(object, Keys::PLAYERNAME, id.playerName);
    putText(object, Keys::PLAYERVERSION, id.playerVersion);
    putText(object, Keys::PLAYERBRAND, id.playerBrand);
    putText(object, Keys::PLAYERMODEL, id.playerModel);
    putText(object, Keys::DOMAINNAME, id.domainName);
    putText(object, Keys::EXPERIMENTNAME, id.experimentName);
    putText(object, Keys::SUBPROPERTYID, id.subPropertyId);
    putText(object, Keys::VIEWSESSIONID, id.viewSessionId);
    putText(object, Keys::APPSESSIONID, id.appSessionId);
    putText(object, Keys::BASEPLAYERNAME, id.basePlayerName);
    putText(object, Keys::BASEPLAYERVERSION, id.basePlayerVersion);
    putText(object, Keys::SOURCETYPE, id.sourceType);
    putText(object, Keys::MEDIATYPE, id.mediaType);
    member(object, Keys::PAYLOADID) = payloadId;
    member(element, Keys::STREAM_ID) = std::move(object);
}

void putStreamInfo(Json::Value& element, const StreamInfo& info, const StreamID& id) {
    Json::Value object(Json::objectValue);
    bool written = false;
    written |= putText(object, Keys::MAX_RES, info.maxRes);
    written |= putText(object, Keys::MIN_RES, info.minRes);
    written |= putRealUnlessUnset(object, Keys::MAX_FPS, info.maxFps);
    written |= putRealUnlessUnset(object, Keys::MIN_FPS, info.minFps);
    written |= putIntUnlessUnset(object, Keys::NUM_OF_PROFILE, info.numOfProfile);
    // A positive duration wins even for a live stream. With none, a stream known to be live gets
    // -1, and one that is not live or not known to be gets no duration member.
    if (info.totalDuration > 0.0) {
        member(object, Keys::TOTAL_DURATION) = info.totalDuration;
        written = true;
    } else if (id.isLiveKnown && id.isLive) {
        // A live stream has no duration; the back end expects the integer -1 for it.
        member(object, Keys::TOTAL_DURATION) = Json::Int(-1);
        written = true;
    }
    written |= putText(object, Keys::STREAM_FORMAT, info.streamFormat);
    // The active flag goes out just together with a track name, and any value other than 1, unset
    // included, is sent as false. The audio track below works the same way.
    if (putText(object, Keys::SUBTITLE_TRACK, info.subtitleTrack)) {
        member(object, Keys::IS_SUBTITLE_ACTIVE) = info.isSubtitleActive == 1;
        written = true;
    }
    if (putText(object, Keys::AUDIO_TRACK, info.audioTrack)) {
        member(object, Keys::IS_VDS_ACTIVE) = info.isVDSActive == 1;
        written = true;
    }
    attachIfWritten(element, Keys::STREAM_INFO, object, written);
}

void putClientInfo(Json::Value& element, const ClientInfo& client) {
    Json::Value object(Json::objectValue);
    bool written = false;
    written |= putText(object, Keys::LOCATION, client.location);
    if (client.latitude > 0.0) {
        member(object, Keys::LATITUDE) = client.latitude;
        written = true;
    }
    if (client.longitude > 0.0) {
        member(object, Keys::LONGITUDE) = client.longitude;
        written = true;
    }
    written |= putText(object, Keys::OPERATOR, client.netOperator);
    written |= putText(object, Keys::CDN, client.cdn);
    written |= putText(object, Keys::SOURCE_HOST_NAME, client.sourceHostName);
    written |= putText(object, Keys::PLAYER_RES, client.playerRes);
    // Zero and negative numbers are left out, so a client without a known ASN has no such member.
    written |= putIntIfPositive(object, Keys::ASN, client.asn);
    written |= putText(object, Keys::NW_TYPE, client.nwType);
    written |= putText(object, Keys::PLATFORM, client.platform);
    written |= putText(object, Keys::MODEL, client.model);
    written |= putText(object, Keys::BRAND, client.brand);
    written |= putText(object, Keys::VERSION, client.osVersion);
    written |= putText(object, Keys::SCRNRES, client.scrnRes);
    written |= putText(object, Keys::DEVICE, client.device);
    written |= putText(object, Keys::USERAGENT, client.userAgent);
    written |= putText(object, Keys::WIFISSID, client.wifiSSID);
    written |= putText(object, Keys::WIFIDATARATE, client.wifiDataRate);
    written |= putText(object, Keys::SIGNALSTRENGTH, client.signalStrength);
    written |= putText(object, Keys::APPNAME, client.appName);
    written |= putText(object, Keys::APPVERSION, client.appVersion);
    written |= putText(object, Keys::VIDEOQUALITY, client.videoQuality);
    written |= putText(object, Keys::DEVICECAPABILITIES, client.deviceCapabilities);
    written |= putText(object, Keys::DEVICEID, client.deviceId);
    written |= putText(object, Keys::DEVICEMARKETINGNAME, client.deviceMarketingName);
    attachIfWritten(element, Keys::CLIENT_INFO, object, written);
}

void putSdkInfo(Json::Value& element, const SDKInfo& sdk) {
    Json::Value object(Json::objectValue);
    bool written = false;
    written |= putText(object, Keys::HFILEVERSION, sdk.hFileVersion);
    written |= putText(object, Keys::SDKVERSION, sdk.sdkVersion);
    attachIfWritten(element, Keys::SDK_INFO, object, written);
}

// The ad object; also puts the ad's play duration and position in the root's place.
void putAdInfo(Json::Value& root, Json::Value& element, const AdInfo& ad) {
    Json::Value object(Json::objectValue);
    bool written = false;
    // Replaces the integer that putSignature stored, and 0.0 counts as known. A negative value or
    // NaN fails the test and leaves the signature's value in the root.
    if (ad.adPlayDuration >= 0.0) {
        member(root, Keys::PLAY_DUR) = ad.adPlayDuration;
        // Set although the value went into the root: an ad with a known play duration and no other
        // data still gets an ad object, holding at least the bumper flag.
        written = true;
    }
    if (ad.adPbTime >= 0.0) {
        member(root, Keys::PB_TIME) = ad.adPbTime;
        written = true;
    }
    if (ad.adDuration >= 0.0) {
        member(object, Keys::ADDURATION) = ad.adDuration;
        written = true;
    }
    if (ad.adInterval >= 0.0) {
        member(object, Keys::ADINTERVAL) = ad.adInterval;
        written = true;
    }
    written |= putIntIfPositive(object, Keys::ADBITRATE, ad.adBitrate);
    written |= putText(object, Keys::ADID, ad.adId);
    written |= putText(object, Keys::ADCREATIVEID, ad.adCreativeId);
    written |= putText(object, Keys::ADTITLE, ad.adTitle);
    written |= putText(object, Keys::ADCLIENT, ad.adClient);
    written |= putText(object, Keys::ADCREATIVETYPE, ad.adCreativeType);
    written |= putText(object, Keys::ADLINEAR, ad.adLinear);
    written |= putText(object, Keys::ADSYSTEM, ad.adSystem);
    written |= putText(object, Keys::ADRESOLUTION, ad.adResolution);
    written |= putText(object, Keys::ADURL, ad.adUrl);
    member(object, Keys::ISBUMPER) = ad.isBumper;  // always present, but alone it is no ad data
    written |= putText(object, Keys::ADPOSITION, ad.adPosition);
    if (ad.adPodIndex >= kLowestAdPodIndex) {
        member(object, Keys::ADPODINDEX) = Json::Int(ad.adPodIndex);
        // The reset value -2 passes the test too, so an ad whose pod index was never set still has
        // its object attached.
        written = true;
    }
    written |= putIntIfPositive(object, Keys::ADPODLENGTH, ad.adPodLength);
    written |= putIntIfPositive(object, Keys::ADPODPOSITION, ad.adPodPosition);
    attachIfWritten(element, Keys::AD_INFO, object, written);
}

// Without an event name nothing is written, even if a description, id or position is set.
void putEvent(Json::Value& element, const PBEventInfo& event) {
    if (event.event.empty()) return;
    Json::Value object(Json::objectValue);
    member(object, Keys::EVENT) = event.event;
    putText(object, Keys::DESC, event.desc);
    putText(object, Keys::EVENT_ID, event.eventId);
    putRealUnlessUnset(object, Keys::PB_TIME, event.pbTime);
    member(element, Keys::PB_EVENT_INFO) = std::move(object);
}

// Element i of the array belongs to list element i. An element that wrote nothing is not set,
// so it stays null when a later element is set, and is absent when none is.
void putSegments(Json::Value& element, const std::vector<SegmentInfo>& segments) {
    // For three segments where the second writes nothing the array is [a,null,c]; if the third
    // writes nothing as well, it is [a].
    Json::Value array(Json::arrayValue);
    // Tracks whether any segment held more than a timestamp. If none did, the whole array is
    // dropped; if one did, segments with just a timestamp stay in it.
    bool counted = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentInfo& segment = segments[i];
        Json::Value object(Json::objectValue);
        counted |= putText(object, Keys::ACODEC, segment.aCodec);
        if (segment.cbrBitrate >= 0) {
            member(object, Keys::CBRBITRATE) = Json::Int64(segment.cbrBitrate);
            counted = true;
        }
        counted |= putIntUnlessUnset(object, Keys::CBRSIZE, segment.cbrSize);
        counted |= putText(object, Keys::RES, segment.res);
        putIntIfPositive(object, Keys::TIMESTAMP, segment.timestamp);  // a time alone is no segment data
        counted |= putText(object, Keys::VCODEC, segment.vCodec);
        counted |= putRealUnlessUnset(object, Keys::DOWNLOADRATE, segment.downloadRate);
        // Assigning by index instead of appending keeps each object at its segment's position.
        if (!object.empty()) array[static_cast<Json::ArrayIndex>(i)] = std::move(object);
    }
    attachIfWritten(element, Keys::SEG_INFO, array, counted);
}

// Places samples by index as putSegments does, but here a timestamp alone is enough to keep the
// sample and the array.
void putSamples(Json::Value& element, const std::vector<PlaybackInfo>& samples) {
    Json::Value array(Json::arrayValue);
    bool written = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const PlaybackInfo& sample = samples[i];
        Json::Value object(Json::objectValue);
        putIntIfPositive(object, Keys::TIMESTAMP, sample.timestamp);
        putRealUnlessUnset(object, Keys::LATENCY, sample.latency);
        putRealUnlessUnset(object, Keys::BUFFWAIT, sample.buffWait);
        putText(object, Keys::BUFFWAITTYPE, sample.buffWaitType);
        putIntUnlessUnset(object, Keys::FRAMELOSS, sample.frameLoss);
        putRealUnlessUnset(object, Keys::BWINUSE, sample.bwInUse);
        putRealUnlessUnset(object, Keys::PB_TIME, sample.pbTime);
        putRealUnlessUnset(object, Keys::SUMBUFFWAIT, sample.sumBuffWait);
        putRealUnlessUnset(object, Keys::SUMBUFFWAITCIRR, sample.sumBuffWaitCIRR);
        putRealUnlessUnset(object, Keys::SUMBUFFWAITVRT, sample.sumBuffWaitVRT);
        putIntUnlessUnset(object, Keys::UPSHIFTCOUNT, sample.upShiftCount);
        putIntUnlessUnset(object, Keys::DOWNSHIFTCOUNT, sample.downShiftCount);
        putIntIfPositive(object, Keys::PAUSEDURATION, sample.pauseDuration);
        putIntIfPositive(object, Keys::SEEKDURATION, sample.seekDuration);
        // Any value above -1.0 is written. NaN fails this comparison and is left out, whereas
        // putRealUnlessUnset would write it.
        if (sample.progressMark > kUnsetReal) member(object, Keys::PROGRESSMARK) = sample.progressMark;
        // A switch is written only when both sides of it are known.
        if (sample.bitrate >= 0 && sample.prevBitrate >= 0) {
            member(object, Keys::BITRATE) = Json::Int64(sample.bitrate);
            member(object, Keys::PREVBITRATE) = Json::Int64(sample.prevBitrate);
        }
        // The four sizes go together: with 1280x720 now and a previous height still at -1, none of
        // them is written.
        if (sample.resWidth >= 0 && sample.resHeight >= 0 && sample.prevResWidth >= 0 &&
            sample.prevResHeight >= 0) {
            member(object, Keys::RESWIDTH) = Json::Int(sample.resWidth);
            member(object, Keys::RESHEIGHT) = Json::Int(sample.resHeight);
            member(object, Keys::PREVRESWIDTH) = Json::Int(sample.prevResWidth);
            member(object, Keys::PREVRESHEIGHT) = Json::Int(sample.prevResHeight);
        }
        if (!object.empty()) {
            array[static_cast<Json::ArrayIndex>(i)] = std::move(object);
            written = true;
        }
    }
    attachIfWritten(element, Keys::PB_INFO, array, written);
}

void putCustomTags(Json::Value& element, const std::map<std::string, std::string>& tags) {
    if (tags.empty()) return;
    Json::Value object(Json::objectValue);
    // Tag names are run-time strings, so they use the std::string lookup, which copies the key,
    // and not member(), which would keep a pointer into the record.
    for (const auto& tag : tags) object[tag.first] = tag.second;  // empty values are sent too
    member(element, Keys::CUSTOM_TAGS) = std::move(object);
}

// Declared ahead because both payload writers call it before its definition.
int generateRandomNumber();

// Builds the full payload for a playback or ad event, or for a statistics record without an event.
// out is cleared before the gate, so a refused record leaves no text from an earlier call.
bool writeGenericPayload(const MetricBundle& record, std::string& out) {
    out.clear();
    if (!passesGate(record)) return false;
    const StreamingMetrics& metrics = record.metrics;
    // Decided once and used twice, so the missing mode in the stream id and the added ad object
    // cannot disagree.
    const bool adEvent = isAdEvent(metrics.pbEventInfo);

    Json::Value root(Json::objectValue);
    putSignature(root, record.signature);
    Json::Value element(Json::objectValue);
    putContentMetadata(element, metrics.contentMetadata);
    putStreamId(element, metrics.streamId, adEvent,
                payloadIdentifier(genericPayloadSeed(record, generateRandomNumber())));
    putStreamInfo(element, metrics.streamInfo, metrics.streamId);
    putClientInfo(element, metrics.clientInfo);
    putSdkInfo(element, metrics.sdkInfo);
    // Has to follow putSignature, whose play duration and position it replaces in the root.
    if (adEvent) putAdInfo(root, element, metrics.adInfo);
    putEvent(element, metrics.pbEventInfo);
    putSegments(element, metrics.segmentInfos);
    putSamples(element, metrics.playbackInfos);
    putCustomTags(element, metrics.customTags);
    return finishPayload(root, element, out);
}

// Carries the signature and the session identity with a payload identifier, and none of the metric
// objects. Gate and clearing work as in writeGenericPayload.
bool writePingPayload(const MetricBundle& record, std::string& out) {
    out.clear();
    if (!passesGate(record)) return false;
    Json::Value root(Json::objectValue);
    putSignature(root, record.signature);
    Json::Value streamId(Json::objectValue);
    putSessionIdentity(streamId, record.metrics.streamId);
    member(streamId, Keys::PAYLOADID) =
        payloadIdentifier(pingPayloadSeed(record, generateRandomNumber()));
    Json::Value element(Json::objectValue);
    member(element, Keys::STREAM_ID) = std::move(streamId);
    return finishPayload(root, element, out);
}

// Seeds a new generator on each call, so there is no shared state and threads need no lock. Two
// calls with the same record normally give different payload identifiers for this reason.
int generateRandomNumber() {
    std::mt19937 generator(nonDeterministicSeed());
    std::uniform_int_distribution<int> draw(kRandomLowest, kRandomHighest);
    return draw(generator);
}

}  // namespace

// Gives direct access to the number formatting that writeTree uses, without building a tree.
std::string realText(double value, bool useSpecialFloats, unsigned precision) {
    std::string text;
    appendReal(text, value, useSpecialFloats, precision);
    return text;
}

// Replaces the content of out. A null root gives an empty text and not "null", unlike a null
// inside the tree.
void writeTree(const WriterSettings& settings, const Json::Value& root, std::string& out) {
    out.clear();
    if (root.isNull()) return;
    TreeWriter(settings, out).writeRoot(root);
}

namespace {

// Clearing the indentation gives one line with ":" after names; precision and the other settings
// keep their WriterSettings defaults.
bool safeWriteString(const Json::Value& value, std::string& out) {
    WriterSettings compact;
    compact.indentation.clear();
    return containFailures(out, [&] {
        writeTree(compact, value, out);
        return true;
    });
}

}  // namespace

// The random number is a parameter, so the same record and number give the same seed again. A
// record without an event ends in the statistics word, any other in its event name.
std::string genericPayloadSeed(const MetricBundle& record, int randomNumber) {
    const std::string& event = record.metrics.pbEventInfo.event;
    return seedPrefix(record, randomNumber) + (event.empty() ? kStatisticsSeedWord : event);
}

std::string pingPayloadSeed(const MetricBundle& record, int randomNumber) {
    return seedPrefix(record, randomNumber) + kPingSeedWord;
}

// Hashes the seed and reorders the digest's blocks: AAAAAAAABBBBBBBBCCCCCCCCDDDDDDDD becomes
// BBBBBBBBDDDDDDDDAAAAAAAACCCCCCCC. A digest of another length is returned as it is, since substr
// would throw on a start beyond its end.
std::string payloadIdentifier(const std::string& seed) {
    const std::string digest = md5(seed);
    if (digest.size() != kDigestLength) return digest;
    // Block numbers count from 1, so block 2 starts at character 8.
    const auto block = [&digest](std::size_t number) {
        return digest.substr((number - 1) * kDigestBlockLength, kDigestBlockLength);
    };
    return block(2) + block(4) + block(1) + block(3);
}

// True means out holds the payload. On false it is empty if the record was refused, or "{}" if
// building or writing it threw.
bool genericPayload(const MetricBundle& record, std::string& out) {
    return containFailures(out, [&] { return writeGenericPayload(record, out); });
}

// Follows the same result convention as genericPayload.
bool pingPayload(const MetricBundle& record, std::string& out) {
    return containFailures(out, [&] { return writePingPayload(record, out); });
}

}  // namespace ReferencePayload
