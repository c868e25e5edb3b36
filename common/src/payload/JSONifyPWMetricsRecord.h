// JSONifyPWMetricsRecord: the payload serializers, record in, JSON text out.
//
//   getJsonifiedString            generic analytics payload (event, ad-event, statistics record)
//   getJsonifiedStringPingPayload ping payload (a paused session's statistics record)
//   getJsonifiedStringPLRA/QYMK   the two customer documents (CustomerPayloads.cpp)
//   safeWriteString               the one compact-writing entry point, under `jsonMutex`
//
// Static operations only. Called on the probe senders' threads (possibly several at once) and,
// for safeWriteString, on application threads (the rendition-change description). Each call
// reads only the bundle it is given (the customer documents also read MetricsStorage, one value
// at a time under the store's own lock). The only state is process-wide and changes no text:
// the caches of key skeletons with the spare objects the payload trees are leased from
// (PayloadObject.h), the custom tags objects made once per tag map (PayloadTagObject.h), and each
// thread's batch of entropy seeds (EntropySeeds.h).
//
// Locks: while a payload tree is built and given back, the skeleton caches', object pools' and
// tag cache's own mutexes, briefly and one at a time (leaf locks); then `jsonMutex`, held for the
// whole of one compact write with nothing else locked while it is held. Callers may hold their
// own locks (sender lock) when they call in.
//
// Results: every serializer returns true exactly when `out` holds a text worth posting. On false
// the text is one the caller must not post: the empty text (record refused because it lacks a
// positive customer id, a session id or a positive timestamp; customer event not taken) or "{}"
// (writing failed; one "VQ Exception: " line went to standard error). No exception leaves them.
#pragma once

#include <json/json.h>

#include <cstddef>
#include <mutex>
#include <string>

#include "MetricRecords.h"

// Serialises every compact JSON write of the process (see safeWriteString).
extern std::mutex jsonMutex;

class JSONifyPWMetricsRecord {
public:
    JSONifyPWMetricsRecord() = delete;

    // Generic payload. `out` is replaced by the compact text (true), the empty text when the gate
    // refuses the record (false), or "{}" when writing failed (false).
    static bool getJsonifiedString(const MetricBundle& record, std::string& out);

    // Ping payload: signature plus the session identity only. Same results as above.
    static bool getJsonifiedStringPingPayload(const MetricBundle& record, std::string& out);

    // First customer's document ("plrp"), indented by one space. `out` is cleared and false is
    // returned when the event id holds none of that customer's event words or writing failed.
    static bool getJsonifiedStringPLRA(const MetricBundle& record, std::string& out);

    // Second customer's document ("qymk"), indented by one space. `out` is cleared and false is
    // returned (and no event number is used) for the event words that customer does not take,
    // and when writing failed.
    static bool getJsonifiedStringQYMK(const MetricBundle& record, std::string& out);

    // Heartbeat documents are not sent by either customer; these leave `out` as it was.
    static void getJsonifiedStringPLRAHeartbeat(const MetricBundle& record, std::string& out);
    static void getJsonifiedStringQYMKHeartbeat(const MetricBundle& record, std::string& out);

    // Writes `value` as compact text into `out` under `jsonMutex` and returns true; a null tree
    // gives the empty text. On any failure: "{}", one "VQ Exception: <what>" line on standard
    // error, and false.
    static bool safeWriteString(const Json::Value& value, std::string& out);
};

// A uniformly drawn integer from 1000 to 99999999, from a fresh generator seeded by the
// platform's non-deterministic source on every call.
int generateRandomNumber();

// Seed texts of the payload identifier: customer id, session id, timestamp and the random
// number in decimal, then the event name ("STATS" for a statistics record) for the generic
// payload, or "PING-PAYLOAD" for the ping payload. No separators.
std::string genericPayloadSeed(const MetricBundle& record, int randomNumber);
std::string pingPayloadSeed(const MetricBundle& record, int randomNumber);

// The payload identifier for a seed text: its MD5 digest's four 8-digit blocks in the order
// 2, 4, 1, 3 (32 lower-case hexadecimal digits).
std::string payloadIdentifierFromSeed(const std::string& seed);

// A payload identifier as a NUL-terminated text that a payload tree can refer to without a copy.
struct PayloadIdentifier {
    static constexpr std::size_t kLength = 32;
    char text[kLength + 1];
};

// payloadIdentifierFromSeed of genericPayloadSeed / pingPayloadSeed, with the digest taken over
// the seed's pieces instead of a built seed text.
PayloadIdentifier genericPayloadIdentifier(const MetricBundle& record, int randomNumber);
PayloadIdentifier pingPayloadIdentifier(const MetricBundle& record, int randomNumber);
