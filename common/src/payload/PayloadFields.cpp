#include "PayloadFields.h"

#include <iostream>

#include "JSONifyPWMetricsRecord.h"
#include "PayloadPropertyMapping.h"

namespace PayloadFields {

using Keys = PayloadPropertyMapping;

void putSignature(Json::Value& root, const BundleSignature& signature) {
    putIntUnlessUnset(root, Keys::INTERVAL, signature.interval);
    // Play duration and position are always present; "nothing yet" is sent as the integer 0.
    member(root, Keys::PLAY_DUR) = Json::Int(signature.playDuration > 0 ? signature.playDuration : 0);
    putIntIfPositive(root, Keys::TIMESTAMP, signature.timestamp);
    if (signature.pbTime > 0.0) member(root, Keys::PB_TIME) = signature.pbTime;
    else member(root, Keys::PB_TIME) = Json::Int(0);
    putText(root, Keys::VERSION, signature.version);
}

void putSessionIdentity(Json::Value& streamId, const StreamID& id) {
    if (id.customerId != kUnsetInt) member(streamId, Keys::CUSTOMER_ID) = Json::UInt64(id.customerId);
    putText(streamId, Keys::SUBSCRIBER_ID, id.subscriberId);
    putText(streamId, Keys::SESSION_ID, id.sessionId);
    putText(streamId, Keys::DATASRC, id.dataSrc);
    putIntUnlessUnset(streamId, Keys::SST, id.sst);
}

bool finishPayload(Json::Value& root, Json::Value& element, std::string& out) {
    Json::Value& data = member(root, Keys::VORNEL_DATA);
    data = Json::Value(Json::arrayValue);
    data.append(std::move(element));
    return JSONifyPWMetricsRecord::safeWriteString(root, out);
}

void reportFailure(const char* what) noexcept {
    try {
        std::cerr << "VQ Exception: " << what << std::endl;
    } catch (...) {
        // Standard error is gone; there is nowhere left to report to.
    }
}

}  // namespace PayloadFields
