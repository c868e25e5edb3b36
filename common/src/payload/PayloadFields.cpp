/*
 * Fills payload objects from record fields and turns the finished tree into text. A writer first
 * has the signature and identity members put into objects it has opened, then calls finishPayload
 * last, which consumes the element and returns the leased objects. Failures caught by
 * containFailures end in reportFailure.
 */
#include "PayloadFields.h"

#include "JSONifyPWMetricsRecord.h"
#include "PayloadPropertyMapping.h"
#include "VQLogOutput.h"

namespace PayloadFields {

using Keys = PayloadPropertyMapping;

void putSignature(PayloadObject& root, const BundleSignature& signature, const AdInfo* adTimes) {
    putIntUnlessUnset(root, Keys::INTERVAL, signature.interval);
    // Play duration and position are always present; "nothing yet" is sent as the integer 0.
    if (adTimes != nullptr && adTimes->adPlayDuration >= 0.0) root.putReal(Keys::PLAY_DUR, adTimes->adPlayDuration);
    else root.putInt(Keys::PLAY_DUR, signature.playDuration > 0 ? signature.playDuration : 0);
    putIntIfPositive(root, Keys::TIMESTAMP, signature.timestamp);
    // An ad position of -1.0 or NaN fails the >= 0.0 test, so the record's own position is used;
    // 0.0 from an ad is kept as a real.
    if (adTimes != nullptr && adTimes->adPbTime >= 0.0) root.putReal(Keys::PB_TIME, adTimes->adPbTime);
    else if (signature.pbTime > 0.0) root.putReal(Keys::PB_TIME, signature.pbTime);
    else root.putInt(Keys::PB_TIME, 0);
    putText(root, Keys::VERSION, signature.version);
}

void putSessionIdentity(PayloadObject& streamId, const StreamID& id) {
    // The cast needs passesGate to have run first: -2 would turn into 18446744073709551614.
    if (id.customerId != kUnsetInt) streamId.putUInt(Keys::CUSTOMER_ID, static_cast<uint64_t>(id.customerId));
    putText(streamId, Keys::SUBSCRIBER_ID, id.subscriberId);
    putText(streamId, Keys::SESSION_ID, id.sessionId);
    putText(streamId, Keys::DATASRC, id.dataSrc);
    putIntUnlessUnset(streamId, Keys::SST, id.sst);
}

bool finishPayload(PayloadObject& root, Json::Value& element, std::string& out, PayloadLeases& leases) {
    Json::Value data(Json::arrayValue);
    data.append(std::move(element));
    root.putTree(Keys::VORNEL_DATA, data);
    Json::Value tree = root.take();
    const bool written = JSONifyPWMetricsRecord::safeWriteString(tree, out);
    // Only after the write, which still reads the tree; a failed write returns false, so its
    // leases come back too.
    leases.giveBack(tree);
    return written;
}

SkeletonCache& skeletons(ObjectKind kind) {
    // Count sizes the array, so it must stay the last enumerator. Initialisation of the static is
    // thread-safe.
    static SkeletonCache* const caches = new SkeletonCache[static_cast<std::size_t>(ObjectKind::Count)];
    return caches[static_cast<std::size_t>(kind)];
}

void reportFailure(const char* what) noexcept {
    try {
        vqlog::writeLine(std::string("VQ Exception: ") + what + "\n");
    } catch (...) {
        // Standard error is gone; there is nowhere left to report to.
    }
}

}  // namespace PayloadFields
