// Small building steps shared by the generic and the ping payload writers.
//
// Every key passed in is a PayloadPropertyMapping constant: those live for the whole process,
// so members are keyed with Json::StaticString and jsoncpp does not copy the key text.
// Each `put…` helper writes a member only under its condition and says whether it wrote it,
// because several objects are attached only when at least one of their members was written.
//
// Objects are built with PayloadObject (members collected, then made in one pass from a cached
// key skeleton, leased through the write's PayloadLeases). Lifetime: text values refer to the
// record's own strings instead of copying them (see recordText), so a tree built with these
// helpers must be written before its record changes or goes away. The serializers build, write
// and give back their tree within one call on a record that the caller holds for that call.
//
// Threads: any. The skeleton caches (skeletons(), PayloadObject.h) are the only state.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "MetricRecords.h"
#include "PayloadObject.h"

namespace PayloadFields {

// Reset defaults that mean "no value" in the records.
constexpr int32_t kUnsetInt = -1;
constexpr double kUnsetReal = -1.0;
// The ad pod index resets to -2; -2 and above are written.
constexpr int32_t kLowestAdPodIndex = -2;

// A record's text as a tree value that refers to the record's storage. A value without storage
// of its own ends at its first NUL byte, so a text that holds one is copied to keep every byte.
inline Json::Value recordText(const std::string& text) {
    if (std::memchr(text.data(), '\0', text.size()) != nullptr) return Json::Value(text);
    return Json::Value(Json::StaticString(text.c_str()));
}

inline bool putText(PayloadObject& object, const char* key, const std::string& text) {
    if (text.empty()) return false;
    object.putText(key, text);
    return true;
}

inline bool putRealUnlessUnset(PayloadObject& object, const char* key, double value) {
    if (value == kUnsetReal) return false;  // NaN is not the unset marker: it is written (as null)
    object.putReal(key, value);
    return true;
}

inline bool putIntUnlessUnset(PayloadObject& object, const char* key, int64_t value) {
    if (value == kUnsetInt) return false;
    object.putInt(key, value);
    return true;
}

inline bool putIntIfPositive(PayloadObject& object, const char* key, int64_t value) {
    if (value <= 0) return false;
    object.putInt(key, value);
    return true;
}

// Puts `subtree` when it holds an object or array (a part that wrote nothing is a null value).
inline void putIfWritten(PayloadObject& object, const char* key, Json::Value& subtree) {
    if (!subtree.isNull()) object.putTree(key, subtree);
}

// Only a record with a positive customer id, a session id and a positive timestamp is written.
inline bool passesGate(const MetricBundle& record) {
    return record.metrics.streamId.customerId > 0 && !record.metrics.streamId.sessionId.empty() &&
           record.signature.timestamp > 0;
}

// Root members "i", "pd", "t", "pt", "v" of both payload forms. An ad event's own play duration
// and position (`adTimes`, when they are 0.0 or more) take the place of the record's.
void putSignature(PayloadObject& root, const BundleSignature& signature, const AdInfo* adTimes = nullptr);

// The session identity members of "sd" that both forms write: "ci", "sbi", "si", "dsr", "sst".
void putSessionIdentity(PayloadObject& streamId, const StreamID& id);

// Puts `element` as the only element of the root's "qd", writes the root compactly and gives
// the tree's leased objects back.
bool finishPayload(PayloadObject& root, Json::Value& element, std::string& out, PayloadLeases& leases);

// The skeleton caches of the payload objects, one per kind of object (see PayloadObject.h).
// Process-wide and never released: a detached timer thread may still write a payload while the
// process ends.
enum class ObjectKind {
    Root, Element, ContentMetadata, StreamId, StreamInfo, ClientInfo, SdkInfo, AdInfo, Event, Segment, Sample,
    PingRoot, PingElement, PingStreamId, Count
};
SkeletonCache& skeletons(ObjectKind kind);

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
