// The payload serializers as they were before they were made faster, kept word for word (renamed)
// as the yardstick of the byte-identity test: whatever the library's own path does to be cheap,
// its texts must equal these.
//
//   genericPayload / pingPayload  the generic and ping payloads, with their own payload id
//   payloadIdentifier             the id for a seed text (MD5 blocks 2, 4, 1, 3)
//   writeTree, realText           the JSON writer (number rule, key order, escapes, layouts)
//
// Threads: any; no shared state (the reference takes no `jsonMutex`: nothing it writes is
// shared). Failure: contained like the library's path, "{}" with a "VQ Exception: " line.
// Not for production: tests only.
#pragma once

#include <json/json.h>

#include <string>

#include "MetricRecords.h"

namespace ReferencePayload {

struct WriterSettings {
    std::string indentation = "\t";
    bool enableYAMLCompatibility = false;
    bool dropNullPlaceholders = false;
    bool useSpecialFloats = false;
    unsigned precision = 3;
};

// The number rule's text of one real number, as the writer wrote it.
std::string realText(double value, bool useSpecialFloats, unsigned precision);

// Writes `root` into `out` as the writer did; a null root gives the empty text.
void writeTree(const WriterSettings& settings, const Json::Value& root, std::string& out);

bool genericPayload(const MetricBundle& record, std::string& out);
bool pingPayload(const MetricBundle& record, std::string& out);

std::string genericPayloadSeed(const MetricBundle& record, int randomNumber);
std::string pingPayloadSeed(const MetricBundle& record, int randomNumber);
std::string payloadIdentifier(const std::string& seed);

}  // namespace ReferencePayload
