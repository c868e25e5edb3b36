// MetricsStorage: the back end's registration configuration, the customer endpoints, and the
// locked accessors for the members the probe, the senders and the session API share.
#include "MetricsStorage.h"
#include "MetricsStoragePrivate.h"
#include "VQClock.h"

using namespace metrics_storage_detail;

namespace {
// Built-in customer endpoints, used while the application has configured none.
const char* const kPelloraDefaultEndpoint =
    "https://collector.pellora.example/track/5E2D7C9A3B1F6E4D0A8C2B7F9D1E3A6C/";
const char* const kQuaymarkDefaultEndpoint = "https://api.quaymark.example/v0/tracking/events";
}  // namespace

// ---------------------------------------------------------------- registration
bool MetricsStorage::setRegistrationInfo(int32_t statsInterval, const std::string& producerURL,
                                         int64_t backendTimestamp, const std::string& mode,
                                         double cfValue, int32_t maxStepsUp,
                                         int32_t maxStepsDown, bool fernwick, bool videoQoE,
                                         bool adQoE) {
    // One lock spans the whole assignment, so no getter can run between the first and the last
    // member. A caller that reads several of these values through separate getters can still get
    // some from before and some from after a new registration.
    VQLockGuard guard(threadSafeLock_);
    // A back end that sends no usable interval would otherwise arm the timer with a zero or
    // negative delay.
    statsInterval_ = statsInterval > 0 ? statsInterval : kDefaultStatsIntervalSec;
    producerURL_ = producerURL;
    backendTimestamp_ = backendTimestamp;
    mode_ = mode;
    cfValue_ = cfValue;
    maxStepsUp_ = maxStepsUp;
    maxStepsDown_ = maxStepsDown;
    fernwickPermission_ = fernwick;
    videoQoEPermission_ = videoQoE;
    adQoEPermission_ = adQoE;
    // Server time minus local time in milliseconds, so adding the offset to nowMs() gives server
    // time. With a timestamp of 1,700,000,005,000 and a local clock at 1,700,000,000,000 the
    // offset is 5,000. A timestamp of zero or below counts as missing and yields 0; without that
    // test the offset would be roughly minus the whole current time.
    serverTimeOffset_ = backendTimestamp > 0 ? backendTimestamp - VQClock::nowMs() : 0;
    return true;
}

// Applies the same fallback as setRegistrationInfo when reading, so the default is also returned
// if the member holds no positive value before the first registration.
int32_t MetricsStorage::getBackendStatsInterval() {
    VQLockGuard guard(threadSafeLock_);
    return statsInterval_ > 0 ? statsInterval_ : kDefaultStatsIntervalSec;
}

int64_t MetricsStorage::getBackendTimestamp() {
    VQLockGuard guard(threadSafeLock_);
    return backendTimestamp_;
}

// Returns a copy made under the lock. A reference would let the caller read the text while a new
// registration replaces it.
std::string MetricsStorage::getBackendProducerUrl() {
    VQLockGuard guard(threadSafeLock_);
    return producerURL_;
}

// The result is true even when no mode is stored, so callers have to look at the text itself to
// detect that case.
bool MetricsStorage::getMode(std::string& mode) {
    VQLockGuard guard(threadSafeLock_);
    mode = mode_;
    return true;
}

bool MetricsStorage::getManifestURL(std::string& url) {
    VQLockGuard guard(threadSafeLock_);
    url = manifestURL_;
    return true;
}

// Copies all five texts under one lock, so they belong to the same state even if setStreamInfo
// runs on another thread. Unset values arrive as empty texts and overwrite what the caller passed
// in.
bool MetricsStorage::getStreamInfo(std::string& manifestURL, std::string& metaURL,
                                   std::string& assetId, std::string& assetName,
                                   std::string& videoId) {
    VQLockGuard guard(threadSafeLock_);
    manifestURL = manifestURL_;
    metaURL = metaURL_;
    assetId = assetId_;
    assetName = assetName_;
    videoId = videoId_;
    return true;
}

// Reads the store's members and not the working records, so a value shows up here as soon as its
// setter has run, whether or not a fill has followed.
bool MetricsStorage::getContentMetadata(std::string& assetId, std::string& assetName,
                                        std::string& videoId, std::string& contentType,
                                        std::string& drmProtection, std::string& episodeNumber,
                                        std::string& genre, std::string& season,
                                        std::string& seriesTitle) {
    VQLockGuard guard(threadSafeLock_);
    assetId = assetId_;
    assetName = assetName_;
    videoId = videoId_;
    contentType = contentType_;
    drmProtection = drmProtection_;
    episodeNumber = episodeNumber_;
    genre = genre_;
    season = season_;
    seriesTitle = seriesTitle_;
    return true;
}

double MetricsStorage::getCFValue() {
    VQLockGuard guard(threadSafeLock_);
    return cfValue_;
}

int32_t MetricsStorage::getMaxStepsUp() {
    VQLockGuard guard(threadSafeLock_);
    return maxStepsUp_;
}

int32_t MetricsStorage::getMaxStepsDown() {
    VQLockGuard guard(threadSafeLock_);
    return maxStepsDown_;
}

bool MetricsStorage::getFernwickPermission() {
    VQLockGuard guard(threadSafeLock_);
    return fernwickPermission_;
}

bool MetricsStorage::getVideoQoEPermission() {
    VQLockGuard guard(threadSafeLock_);
    return videoQoEPermission_;
}

bool MetricsStorage::getAdQoEPermission() {
    VQLockGuard guard(threadSafeLock_);
    return adQoEPermission_;
}

// ---------------------------------------------------------------- shared members
void MetricsStorage::setMode(const std::string& mode) {
    VQLockGuard guard(threadSafeLock_);
    // Changes only the store's member. The working records take it over at the next stream id
    // fill, or at once through setRecordsMode.
    mode_ = mode;
}

// Writes both working records but leaves mode_ alone. The next stream id fill copies mode_ over
// this value, so a lasting change needs setMode as well.
void MetricsStorage::setRecordsMode(const std::string& mode) {
    VQLockGuard guard(threadSafeLock_);
    eventBundle_.metrics.streamId.mode = mode;
    statsBundle_.metrics.streamId.mode = mode;
}

// Touches the records only, not isLive_. A later populateStreamID(true) writes isLive_ over the
// flag, and setStreamInfo marks the live state as unknown again.
void MetricsStorage::setRecordsLive(bool isLive, bool isLiveKnown) {
    VQLockGuard guard(threadSafeLock_);
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        bundle->metrics.streamId.isLive = isLive;
        bundle->metrics.streamId.isLiveKnown = isLiveKnown;
    }
}

int64_t MetricsStorage::getServerTimeOffset() {
    VQLockGuard guard(threadSafeLock_);
    return serverTimeOffset_;
}

// Replaces the offset derived at registration. The next setRegistrationInfo overwrites it in turn,
// with 0 if the back end sends no timestamp.
void MetricsStorage::setServerTimeOffset(int64_t offsetMs) {
    VQLockGuard guard(threadSafeLock_);
    serverTimeOffset_ = offsetMs;
}

// Keeps a copy in the store; the working records are not changed here.
void MetricsStorage::setRenditionChange(const PlaybackInfo& change) {
    VQLockGuard guard(threadSafeLock_);
    renditionChange_ = change;
}

void MetricsStorage::setComponentType(const std::string& component) {
    VQLockGuard guard(threadSafeLock_);
    componentType_ = component;
}

void MetricsStorage::setCustomerRoutingEnabled(bool enabled) {
    VQLockGuard guard(threadSafeLock_);
    customerRoutingEnabled_ = enabled;
}

bool MetricsStorage::isCustomerRoutingEnabled() {
    VQLockGuard guard(threadSafeLock_);
    return customerRoutingEnabled_;
}

// Resets the six marks under one lock, so code that reads them with the lock held finds either the
// old set or a fully cleared one.
void MetricsStorage::clearProgressMarks() {
    VQLockGuard guard(threadSafeLock_);
    progressMark10Sent_ = progressMark25Sent_ = progressMark50Sent_ = false;
    progressMark75Sent_ = progressMark95Sent_ = progressMark99Sent_ = false;
}

// ---------------------------------------------------------------- the probe's ad record
void MetricsStorage::attachAdInformation(VQAdvertisementInformation* ad) {
    VQLockGuard guard(threadSafeLock_);
    // Keeps the pointer itself, not a copy, and takes no ownership. The object must stay alive
    // until another pointer or null is attached. Because edits and reads hold the same lock, none
    // of them is still using the old object once this call has returned.
    adInformation_ = ad;
}

bool MetricsStorage::isAdInformationAttached() {
    VQLockGuard guard(threadSafeLock_);
    return adInformation_ != nullptr;
}

bool MetricsStorage::editAdInformation(
    const std::function<void(VQAdvertisementInformation&)>& edit) {
    VQLockGuard guard(threadSafeLock_);
    // Calling an empty std::function would throw, so it is refused in the same way as a missing ad
    // record.
    if (adInformation_ == nullptr || !edit) return false;
    // The callback runs with the lock held, so it should be short and must not keep the reference
    // after it returns. A call from it into another locking method would request threadSafeLock_
    // again on the same thread.
    edit(*adInformation_);
    return true;
}

bool MetricsStorage::readAdInformation(VQAdvertisementInformation& out) {
    VQLockGuard guard(threadSafeLock_);
    // The caller's object stays untouched when no ad record is attached, so the result has to be
    // checked before it is used.
    if (adInformation_ == nullptr) return false;
    out = *adInformation_;
    return true;
}

// ---------------------------------------------------------------- customer endpoints
void MetricsStorage::setPelloraParameters(const std::string& endpointURL,
                                          const std::string& apiKey,
                                          const std::string& sessionId,
                                          const std::string& contentId) {
    VQLockGuard guard(threadSafeLock_);
    // The endpoint and the content id are shared with setQuaymarkParameters: whichever of the two
    // setters runs last decides both values for both customers. The key and the session id are
    // kept separately.
    customerEndpointURL_ = endpointURL;
    pelloraApiKey_ = apiKey;
    pelloraSessionId_ = sessionId;
    customerContentId_ = contentId;
}

void MetricsStorage::setQuaymarkParameters(const std::string& endpointURL,
                                           const std::string& token,
                                           const std::string& profileId,
                                           const std::string& contentId) {
    VQLockGuard guard(threadSafeLock_);
    customerEndpointURL_ = endpointURL;
    quaymarkToken_ = token;
    quaymarkProfileId_ = profileId;
    customerContentId_ = contentId;
}

bool MetricsStorage::getPelloraEndpointURL(std::string& url) {
    VQLockGuard guard(threadSafeLock_);
    // An empty endpoint selects the built-in one, so passing an empty URL to the setter returns to
    // the default.
    url = isSet(customerEndpointURL_) ? customerEndpointURL_ : kPelloraDefaultEndpoint;
    return true;
}

bool MetricsStorage::getQuaymarkEndpointURL(std::string& url) {
    VQLockGuard guard(threadSafeLock_);
    url = isSet(customerEndpointURL_) ? customerEndpointURL_ : kQuaymarkDefaultEndpoint;
    return true;
}

void MetricsStorage::getPelloraParameters(std::string& apiKey, std::string& sessionId,
                                          std::string& contentId) {
    VQLockGuard guard(threadSafeLock_);
    apiKey = pelloraApiKey_;
    sessionId = pelloraSessionId_;
    contentId = customerContentId_;
}

// Takes the content id from the shared member, so it may be the one last given to
// setPelloraParameters.
void MetricsStorage::getQuaymarkParameters(std::string& token, std::string& profileId,
                                           std::string& contentId) {
    VQLockGuard guard(threadSafeLock_);
    token = quaymarkToken_;
    profileId = quaymarkProfileId_;
    contentId = customerContentId_;
}
