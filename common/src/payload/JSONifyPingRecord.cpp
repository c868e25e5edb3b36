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
    PayloadLeases leases;
    PayloadObject root(skeletons(ObjectKind::PingRoot), &leases);
    putSignature(root, record.signature);
    PayloadObject streamIdBuilder(skeletons(ObjectKind::PingStreamId), &leases);
    putSessionIdentity(streamIdBuilder, record.metrics.streamId);
    const PayloadIdentifier payloadId = pingPayloadIdentifier(record, generateRandomNumber());
    streamIdBuilder.putStaticText(Keys::PAYLOADID, payloadId.text);  // lives until the text is written
    Json::Value streamId = streamIdBuilder.take();
    PayloadObject element(skeletons(ObjectKind::PingElement), &leases);
    element.putTree(Keys::STREAM_ID, streamId);
    Json::Value elementTree = element.take();
    return finishPayload(root, elementTree, out, leases);
}

}  // namespace

bool JSONifyPWMetricsRecord::getJsonifiedStringPingPayload(const MetricBundle& record, std::string& out) {
    return containFailures(out, [&] { return writePingPayload(record, out); });
}
