// Ping payload: while the player is paused, the periodic record only tells the back end that the
// session is alive, so it carries the record signature and the session identity and nothing else.
#include "JSONifyPWMetricsRecord.h"
#include "PayloadFields.h"
#include "PayloadPropertyMapping.h"

namespace {

using Keys = PayloadPropertyMapping;
using namespace PayloadFields;

bool writePingPayload(const MetricBundle& record, std::string& out) {
    out.clear();
    if (!passesGate(record)) return false;
    Json::Value root(Json::objectValue);
    putSignature(root, record.signature);
    Json::Value streamId(Json::objectValue);
    putSessionIdentity(streamId, record.metrics.streamId);
    const PayloadIdentifier payloadId = pingPayloadIdentifier(record, generateRandomNumber());
    member(streamId, Keys::PAYLOADID) = Json::StaticString(payloadId.text);  // outlives the write
    Json::Value element(Json::objectValue);
    member(element, Keys::STREAM_ID) = std::move(streamId);
    return finishPayload(root, element, out);
}

}  // namespace

bool JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(const MetricBundle& record, std::string& out) {
    return containFailures(out, [&] { return writePingPayload(record, out); });
}
