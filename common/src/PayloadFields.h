// Small building steps shared by the generic and the ping payload writers.
//
// Every key passed in is a PayloadPropertyMapping constant: those live for the whole process,
// so members are keyed with Json::StaticString and jsoncpp does not copy the key text.
// Each `put…` helper writes a member only under its condition and says whether it wrote it,
// because several objects are attached only when at least one of their members was written.
//
// Lifetime: text values refer to the record's own strings instead of copying them (see
// recordText), so a tree built with these helpers must be written before its record changes or
// goes away. The serializers build, write and drop their tree within one call on a record that
// the caller holds for that call.
//
// Threads: any; no state.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "MetricRecords.h"

namespace PayloadFields {

// Reset defaults that mean "no value" in the records.
constexpr int32_t kUnsetInt = -1;
constexpr double kUnsetReal = -1.0;
// The ad pod index resets to -2; -2 and above are written.
constexpr int32_t kLowestAdPodIndex = -2;

inline Json::Value& member(Json::Value& object, const char* key) {
    return object[Json::StaticString(key)];
}

// A record's text as a tree value that refers to the record's storage. A value without storage
// of its own ends at its first NUL byte, so a text that holds one is copied to keep every byte.
inline Json::Value recordText(const std::string& text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return Json::Value(text);
    return Json::Value(Json::StaticString(text.c_str()));
}

inline bool putText(Json::Value& object, const char* key, const std::string& text) {
    if (text.empty()) return false;
    member(object, key) = recordText(text);
    return true;
}

inline bool putRealUnlessUnset(Json::Value& object, const char* key, double value) {
    if (value == kUnsetReal) return false;  // NaN is not the unset marker: it is written (as null)
    member(object, key) = value;
    return true;
}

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
    return record.metrics.streamId.customerId > 0 && !record.metrics.streamId.sessionId.empty() &&
           record.signature.timestamp > 0;
}

// Root members "i", "pd", "t", "pt", "v" of both payload forms.
void putSignature(Json::Value& root, const BundleSignature& signature);

// The session identity members of "sd" that both forms write: "ci", "sbi", "si", "dsr", "sst".
void putSessionIdentity(Json::Value& streamId, const StreamID& id);

// Attaches `element` as the only element of the root's "qd" and writes the root compactly.
bool finishPayload(Json::Value& root, Json::Value& element, std::string& out);

// Writes the "VQ Exception: " line for a contained failure.
void reportFailure(const char* what) noexcept;

// Runs `build` (which fills `out`) with every exception contained: on failure `out` becomes
// "{}", one "VQ Exception: " line goes to standard error and false is returned.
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

}  // namespace PayloadFields
