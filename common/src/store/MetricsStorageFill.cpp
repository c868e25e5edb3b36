// MetricsStorage: the fill rules that keep both working records up to date, and the
// descriptive setters and getters that feed them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <limits>

#include "MetricsStorage.h"
#include "MetricsStoragePrivate.h"
#include "VQClock.h"

using namespace metrics_storage_detail;

namespace {
const char* const kDataSource = "Player";

// Formats with exactly six digits after the point, so 48.5 becomes "48.500000". snprintf limits
// the result to the buffer and terminates it, so a huge value is cut off at 63 characters instead
// of overrunning the array.
std::string sixDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Reads a signed 64-bit decimal number the way strtoll does (leading white space, optional
// sign, digits up to the first other character). false when there are no digits or the number
// does not fit.
bool parseCustomerNumber(const std::string& text, int64_t& number) {
    // The casts to unsigned char are needed because isspace and isdigit are undefined for negative
    // char values, which bytes above 127 can produce.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // Accepts one sign at most. In "+-5" the minus is then met where a digit is expected, so the
    // text is rejected for having no digits.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = (text[i++] == '-');
    const size_t firstDigit = i;
    // Accumulate as a negative number so that the minimum value is representable.
    int64_t value = 0;
    const int64_t minimum = std::numeric_limits<int64_t>::min();
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Tests before multiplying, since signed overflow is undefined. The limit for a last digit
        // of 8 is -922337203685477580, so that prefix passes and gives exactly the minimum. For 9,
        // division truncates the limit to -922337203685477579, and the same prefix is refused.
        if (value < (minimum + digit) / 10) return false;
        // For "42" the value goes from 0 to -4 and then to -42; the sign is turned round after the
        // loop.
        value = value * 10 - digit;
    }
    if (i == firstDigit) return false;
    if (!negative) {
        // The minimum has no positive counterpart in 64 bits, so "9223372036854775808" is refused
        // while "-9223372036854775808" is accepted.
        if (value == minimum) return false;
        value = -value;
    }
    // Written only on success; a failed parse leaves the caller's variable as it was.
    number = value;
    return true;
}
}  // namespace

// ---------------------------------------------------------------- fill rules (lock held)
void MetricsStorage::populateClientInformationLocked() {
    // The event and the stats record get the same values. Nearly all fields follow one rule: an
    // empty member is skipped, so the record keeps what an earlier fill wrote. Clearing a member
    // in the store therefore does not clear it in the records.
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        ClientInfo& c = bundle->metrics.clientInfo;
        // A coordinate of -1.0 means not set. The combined text needs both, while the numeric
        // fields below are filled independently. Latitude 48.5 and longitude 9.25 give "48.500000'
        // 9.250000''".
        if (latitude_ != -1.0 && longitude_ != -1.0)
            c.location = sixDecimals(latitude_) + "' " + sixDecimals(longitude_) + "''";
        if (latitude_ != -1.0) c.latitude = latitude_;
        if (longitude_ != -1.0) c.longitude = longitude_;
        if (isSet(netOperator_)) c.netOperator = netOperator_;
        if (isSet(cdn_)) c.cdn = cdn_;
        if (asn_ > 0) c.asn = asn_;
        if (isSet(sourceHostName_)) c.sourceHostName = sourceHostName_;
        if (isSet(playerResolution_)) c.playerRes = playerResolution_;
        if (isSet(networkType_)) c.nwType = networkType_;
        if (isSet(platform_)) c.platform = platform_;
        if (isSet(deviceModel_)) c.model = deviceModel_;
        if (isSet(deviceBrand_)) c.brand = deviceBrand_;
        if (isSet(osVersion_)) c.osVersion = osVersion_;
        // Needs both sides, so a half-known screen size does not produce a text such as "1920x".
        if (isSet(screenWidth_) && isSet(screenHeight_))
            c.scrnRes = screenWidth_ + "x" + screenHeight_;
        if (isSet(deviceType_)) c.device = deviceType_;
        if (isSet(wifiSSID_)) c.wifiSSID = wifiSSID_;
        if (isSet(wifiDataRate_)) c.wifiDataRate = wifiDataRate_;
        if (isSet(wifiSignalStrength_)) c.signalStrength = wifiSignalStrength_;
        if (isSet(videoQuality_)) c.videoQuality = videoQuality_;
        if (isSet(deviceCapabilities_)) c.deviceCapabilities = deviceCapabilities_;
        if (isSet(deviceID_)) c.deviceId = deviceID_;
        if (isSet(deviceMarketingName_)) c.deviceMarketingName = deviceMarketingName_;
        if (isSet(appName_)) c.appName = appName_;
        if (isSet(appVersion_)) c.appVersion = appVersion_;
    }
}

// Expects the caller to hold the lock. liveKnown says whether isLive_ may be copied. The result is
// false when customerID_ is not a number that fits 64 bits.
bool MetricsStorage::populateStreamIDLocked(bool liveKnown) {
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        StreamID& s = bundle->metrics.streamId;
        if (isSet(assetId_)) s.assetId = assetId_;
        if (isSet(assetName_)) s.assetName = assetName_;
        if (isSet(videoId_)) s.videoId = videoId_;
        int64_t customerNumber = 0;
        // A failure ends the whole fill, so customerId and the fields after it keep their earlier
        // values in both records.
        if (!parseCustomerNumber(customerID_, customerNumber)) return false;
        s.customerId = customerNumber;
        s.dataSrc = kDataSource;
        if (isSet(domainName_)) s.domainName = domainName_;
        // With an unknown live state the record keeps its previous isLive, and isLiveKnown tells a
        // reader not to rely on it.
        if (liveKnown) s.isLive = isLive_;
        s.isLiveKnown = liveKnown;
        // These five values are copied without the isSet test, so an empty mode, player name,
        // session id or URL does replace the earlier one. That keeps the records in step with the
        // current session.
        s.mode = mode_;
        s.playerName = playerName_;
        s.sessionId = sessionId_;
        s.streamURL = manifestURL_;
        s.preload = preload_;
        // The test looks at subscriberID_, but the record receives subscriberIDmd5_; the plain id
        // is not written here.
        if (isSet(subscriberID_)) s.subscriberId = subscriberIDmd5_;
        if (isSet(subscriberType_)) s.subscriberType = subscriberType_;
        if (isSet(subscriberTag_)) s.subscriberTag = subscriberTag_;
        if (isSet(playerVersion_)) s.playerVersion = playerVersion_;
        if (isSet(playerBrand_)) s.playerBrand = playerBrand_;
        if (isSet(playerModel_)) s.playerModel = playerModel_;
        if (isSet(experimentName_)) s.experimentName = experimentName_;
        if (isSet(subPropertyId_)) s.subPropertyId = subPropertyId_;
        if (isSet(viewSessionId_)) s.viewSessionId = viewSessionId_;
        if (isSet(appSessionId_)) s.appSessionId = appSessionId_;
        if (isSet(basePlayerName_)) s.basePlayerName = basePlayerName_;
        if (isSet(basePlayerVersion_)) s.basePlayerVersion = basePlayerVersion_;
        if (isSet(sourceType_)) s.sourceType = sourceType_;
    }
    return true;
}

// Fills the content section only. The asset id, asset name and video id also appear in the stream
// id section, which populateStreamIDLocked maintains separately.
void MetricsStorage::populateContentMetadataLocked() {
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        ContentMetadata& m = bundle->metrics.contentMetadata;
        if (isSet(assetId_)) m.assetId = assetId_;
        if (isSet(assetName_)) m.assetName = assetName_;
        if (isSet(contentType_)) m.contentType = contentType_;
        if (isSet(drmProtection_)) m.drmProtection = drmProtection_;
        if (isSet(episodeNumber_)) m.episodeNumber = episodeNumber_;
        if (isSet(genre_)) m.genre = genre_;
        if (isSet(season_)) m.season = season_;
        if (isSet(seriesTitle_)) m.seriesTitle = seriesTitle_;
        if (isSet(videoId_)) m.videoId = videoId_;
    }
}

void MetricsStorage::populateSDKInfoLocked() {
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        // The hint file version is skipped while empty, whereas the SDK version is always written,
        // even if empty.
        if (isSet(hintFileVersion_)) bundle->metrics.sdkInfo.hFileVersion = hintFileVersion_;
        bundle->metrics.sdkInfo.sdkVersion = sdkVersion_;
    }
}

// Does the resolution and frame rate part of populateStreamInfoLocked for both records, without
// touching duration, format or tracks. Frame rates of zero or below count as unknown.
void MetricsStorage::populateResAndFPSLocked() {
    for (MetricBundle* bundle : {&eventBundle_, &statsBundle_}) {
        StreamInfo& info = bundle->metrics.streamInfo;
        if (maxFps_ > 0) info.maxFps = maxFps_;
        if (minFps_ > 0) info.minFps = minFps_;
        if (isSet(maxResolution_)) info.maxRes = maxResolution_;
        if (isSet(minResolution_)) info.minRes = minResolution_;
    }
}

// Each active flag travels with its track name: while the name is empty, the flag is skipped too,
// and the record keeps its earlier pair. It takes no lock, so callers pass the store's members
// with the lock held.
static void fillMediaTracks(StreamInfo& info, const std::string& subtitleTrack,
                            int32_t subtitleActive, const std::string& audioTrack,
                            int32_t vdsActive) {
    if (isSet(subtitleTrack)) {
        info.subtitleTrack = subtitleTrack;
        info.isSubtitleActive = subtitleActive;
    }
    if (isSet(audioTrack)) {
        info.audioTrack = audioTrack;
        info.isVDSActive = vdsActive;
    }
}

// Works on any record, not just the two working ones, so copies can be completed later through
// populateStreamInfoInternal or populateDelayedInfo. Unset members leave the record's values
// alone.
void MetricsStorage::populateStreamInfoLocked(MetricBundle& record) {
    StreamInfo& info = record.metrics.streamInfo;
    if (maxFps_ > 0) info.maxFps = maxFps_;
    if (minFps_ > 0) info.minFps = minFps_;
    if (isSet(maxResolution_)) info.maxRes = maxResolution_;
    if (isSet(minResolution_)) info.minRes = minResolution_;
    // The store keeps milliseconds and the record takes seconds. Dividing by 1000.0 keeps the
    // fraction, so 90500 becomes 90.5; an integer divisor would give 90.
    if (totalDuration_ > 0) info.totalDuration = totalDuration_ / 1000.0;
    if (profileCount_ != 0) info.numOfProfile = profileCount_;
    if (isSet(streamFormat_)) info.streamFormat = streamFormat_;
    fillMediaTracks(info, subtitleTrack_, subtitleActive_, audioTrack_, vdsActive_);
}

// Writes the member and both records together, so no later fill is needed. An empty type is
// ignored and cannot erase a known one.
void MetricsStorage::setSourceTypeLocked(const std::string& sourceType) {
    if (!isSet(sourceType)) return;
    sourceType_ = sourceType;
    eventBundle_.metrics.streamId.sourceType = sourceType;
    statsBundle_.metrics.streamId.sourceType = sourceType;
}

// ---------------------------------------------------------------- fill operations (locking)
void MetricsStorage::populateClientInformation() {
    VQLockGuard guard(threadSafeLock_);
    populateClientInformationLocked();
}

// The public fill operations take the lock and then call their Locked counterparts. Methods that
// already hold it call the Locked versions directly, which lets them combine several fills in one
// step.
bool MetricsStorage::populateStreamID(bool liveKnown) {
    VQLockGuard guard(threadSafeLock_);
    return populateStreamIDLocked(liveKnown);
}

void MetricsStorage::populateContentMetadata() {
    VQLockGuard guard(threadSafeLock_);
    populateContentMetadataLocked();
}

void MetricsStorage::populateSDKInfo() {
    VQLockGuard guard(threadSafeLock_);
    populateSDKInfoLocked();
}

void MetricsStorage::populateWorkingRecordsStreamInfo() {
    VQLockGuard guard(threadSafeLock_);
    populateStreamInfoLocked(statsBundle_);
    populateStreamInfoLocked(eventBundle_);
}

// The lock protects the store's members that are read here. A record that is not one of the
// store's own must be kept from concurrent use by the caller.
void MetricsStorage::populateStreamInfoInternal(MetricBundle& record) {
    VQLockGuard guard(threadSafeLock_);
    populateStreamInfoLocked(record);
}

void MetricsStorage::populateResAndFPS() {
    VQLockGuard guard(threadSafeLock_);
    populateResAndFPSLocked();
}

void MetricsStorage::populateHintFileVersion() {
    VQLockGuard guard(threadSafeLock_);
    if (!isSet(hintFileVersion_)) return;
    eventBundle_.metrics.sdkInfo.hFileVersion = hintFileVersion_;
    statsBundle_.metrics.sdkInfo.hFileVersion = hintFileVersion_;
}

// Refreshes the tracks in the stats record only; setMediaTrackInfo is the path that updates both.
void MetricsStorage::populateMediaTrackInfo() {
    VQLockGuard guard(threadSafeLock_);
    fillMediaTracks(statsBundle_.metrics.streamInfo, subtitleTrack_, subtitleActive_,
                    audioTrack_, vdsActive_);
}

// Completes a record with values that may have become known only after it was first filled.
void MetricsStorage::populateDelayedInfo(MetricBundle& record) {
    VQLockGuard guard(threadSafeLock_);
    populateStreamInfoLocked(record);
    record.metrics.streamId.isLive = isLive_;
    // The live-known flag is kept in the records and has no store member in these fills, so it is
    // taken from the event record.
    record.metrics.streamId.isLiveKnown = eventBundle_.metrics.streamId.isLiveKnown;
    record.metrics.sdkInfo.hFileVersion = hintFileVersion_;
    record.metrics.streamId.mode = mode_;
    // Only a record that carries an event gets the interval; for others signature.interval stays
    // as it was.
    if (isSet(record.metrics.pbEventInfo.event)) record.signature.interval = statsInterval_;
}

// ---------------------------------------------------------------- stream and content
bool MetricsStorage::setStreamInfo(const std::string& manifestURL, const std::string& metaURL,
                                   const std::string& assetId, const std::string& assetName,
                                   const std::string& videoId) {
    VQLockGuard guard(threadSafeLock_);
    // Empty arguments keep the stored values, so a caller can update one field at a time. The
    // source type is derived here so that the stream id fill below copies the type that belongs to
    // the new URL.
    if (isSet(manifestURL)) {
        sourceType_ = getSourceTypeFromManifestURL(manifestURL);
        manifestURL_ = manifestURL;
    }
    if (isSet(metaURL)) metaURL_ = metaURL;
    if (isSet(assetId)) assetId_ = assetId;
    if (isSet(assetName)) assetName_ = assetName;
    if (isSet(videoId)) videoId_ = videoId;
    populateSDKInfoLocked();
    populateClientInformationLocked();
    // Runs last because it can fail. On false the new members are already stored and the SDK and
    // client sections are already filled. Passing false also marks the live state as unknown in
    // both records.
    return populateStreamIDLocked(false);
}

bool MetricsStorage::setAssetInfo(const std::string& assetId, const std::string& assetName,
                                  const std::string& videoId) {
    VQLockGuard guard(threadSafeLock_);
    if (isSet(assetId)) assetId_ = assetId;
    if (isSet(assetName)) assetName_ = assetName;
    if (isSet(videoId)) videoId_ = videoId;
    // Only the content section is refreshed. The stream id section takes over the new asset values
    // at the next stream id fill.
    populateContentMetadataLocked();
    return true;
}

bool MetricsStorage::setAssetMetadata(const std::string& contentType,
                                      const std::string& drmProtection,
                                      const std::string& episodeNumber, const std::string& genre,
                                      const std::string& season,
                                      const std::string& seriesTitle) {
    VQLockGuard guard(threadSafeLock_);
    if (isSet(contentType)) contentType_ = contentType;
    if (isSet(drmProtection)) drmProtection_ = drmProtection;
    if (isSet(episodeNumber)) episodeNumber_ = episodeNumber;
    if (isSet(genre)) genre_ = genre;
    if (isSet(season)) season_ = season;
    if (isSet(seriesTitle)) seriesTitle_ = seriesTitle;
    // Refills the whole section and not just the changed fields, which is harmless because
    // unchanged members write the same values again.
    populateContentMetadataLocked();
    return true;
}

void MetricsStorage::updateManifestURL(const std::string& url) {
    if (!isSet(url)) return;
    VQLockGuard guard(threadSafeLock_);
    manifestURL_ = url;
    eventBundle_.metrics.streamId.streamURL = url;
    statsBundle_.metrics.streamId.streamURL = url;
    // Uses the Locked version because the lock is already held. A URL that yields an empty source
    // type leaves the previous type in place.
    setSourceTypeLocked(getSourceTypeFromManifestURL(url));
}

// Writes the member as well as both records; otherwise the next content fill would bring the old
// value back.
void MetricsStorage::updateDrmProtection(const std::string& drm) {
    if (!isSet(drm)) return;
    VQLockGuard guard(threadSafeLock_);
    drmProtection_ = drm;
    eventBundle_.metrics.contentMetadata.drmProtection = drm;
    statsBundle_.metrics.contentMetadata.drmProtection = drm;
}

void MetricsStorage::setSourceType(const std::string& sourceType) {
    VQLockGuard guard(threadSafeLock_);
    setSourceTypeLocked(sourceType);
}

void MetricsStorage::setAdditionalStreamInfo(const std::string& streamFormat,
                                             const std::string& mediaType,
                                             const std::string& sourceType) {
    VQLockGuard guard(threadSafeLock_);
    setSourceTypeLocked(sourceType);
    if (isSet(streamFormat)) {
        // Replaces the format unconditionally. Once it is no longer "UNKNOWN", setStreamMediaInfo
        // does not override it.
        streamFormat_ = streamFormat;
        eventBundle_.metrics.streamInfo.streamFormat = streamFormat;
        statsBundle_.metrics.streamInfo.streamFormat = streamFormat;
    }
    // The media type goes straight into the two records and is not kept in a store member here.
    if (isSet(mediaType)) {
        eventBundle_.metrics.streamId.mediaType = mediaType;
        statsBundle_.metrics.streamId.mediaType = mediaType;
    }
}

// ---------------------------------------------------------------- network, device, app
void MetricsStorage::setCDN(const std::string& cdn) {
    VQLockGuard guard(threadSafeLock_);
    // An empty CDN clears the member, but the records keep the last one reported.
    cdn_ = cdn;
    if (!isSet(cdn)) return;
    eventBundle_.metrics.clientInfo.cdn = cdn;
    statsBundle_.metrics.clientInfo.cdn = cdn;
}

bool MetricsStorage::setNetworkType(VQPathweaveSDK::VQConnectionInfo value) {
    const char* text = VQPathweaveSDK::connectionInfoText(value);
    // Checked before anything is changed, so an unknown connection type leaves both the network
    // type and the Wi-Fi details as they were.
    if (text == nullptr || *text == '\0') return false;  // callers map unknown values to 0
    VQLockGuard guard(threadSafeLock_);
    networkType_ = text;
    // The stored Wi-Fi details describe a connection that is no longer in use, so they are dropped
    // from the store. The records are not refilled here.
    if (value != VQPathweaveSDK::WIFI) {
        wifiSSID_.clear();
        wifiDataRate_.clear();
        wifiSignalStrength_.clear();
    }
    return true;
}

void MetricsStorage::setNetworkInfo(int64_t asn, const std::string& sourceHostName,
                                    const std::string& networkType,
                                    const std::string& netOperator) {
    VQLockGuard guard(threadSafeLock_);
    asn_ = asn;
    sourceHostName_ = sourceHostName;
    networkType_ = networkType;
    netOperator_ = netOperator;
    // Refills the records at once, unlike setNetworkType. Empty texts and an asn of zero or below
    // are stored but do not replace values already in the records.
    populateClientInformationLocked();
}

// Passing -1.0 marks a coordinate as not set. The records see the new position at the next client
// information fill.
bool MetricsStorage::setLocation(double latitude, double longitude) {
    VQLockGuard guard(threadSafeLock_);
    latitude_ = latitude;
    longitude_ = longitude;
    return true;
}

void MetricsStorage::getLocation(double& latitude, double& longitude) {
    VQLockGuard guard(threadSafeLock_);
    latitude = latitude_;
    longitude = longitude_;
}

void MetricsStorage::setWifiSSID(const std::string& ssid) {
    VQLockGuard guard(threadSafeLock_);
    wifiSSID_ = ssid;
}

// Zero and negative rates are ignored, so the previous rate remains. The number is kept as text,
// which lets an empty string stand for not set.
void MetricsStorage::setWifiDataRate(int32_t rate) {
    if (rate <= 0) return;
    VQLockGuard guard(threadSafeLock_);
    wifiDataRate_ = std::to_string(rate);
}

void MetricsStorage::setWifiSignalStrengthPercentage(double percent) {
    // Written as a negated comparison so that NaN is refused too; percent <= 0 would let it
    // through.
    if (!(percent > 0)) return;
    VQLockGuard guard(threadSafeLock_);
    wifiSignalStrength_ = sixDecimals(percent);
}

// Stores only, like the device and SDK version setters below. The values reach the records when
// the matching populate method runs.
void MetricsStorage::setAppData(const std::string& name, const std::string& version) {
    VQLockGuard guard(threadSafeLock_);
    appName_ = name;
    appVersion_ = version;
}

void MetricsStorage::setVideoQuality(const std::string& quality) {
    VQLockGuard guard(threadSafeLock_);
    videoQuality_ = quality;
}

void MetricsStorage::setDeviceCapabilities(const std::string& capabilities) {
    VQLockGuard guard(threadSafeLock_);
    deviceCapabilities_ = capabilities;
}

void MetricsStorage::setDeviceID(const std::string& id) {
    VQLockGuard guard(threadSafeLock_);
    deviceID_ = id;
}

void MetricsStorage::setDeviceMarketingName(const std::string& name) {
    VQLockGuard guard(threadSafeLock_);
    deviceMarketingName_ = name;
}

void MetricsStorage::setSDKVersion(const std::string& version) {
    VQLockGuard guard(threadSafeLock_);
    sdkVersion_ = version;
}

// Both sides must be positive, otherwise the call has no effect. 1920 and 1080 give "1920x1080",
// which goes into both records immediately.
void MetricsStorage::setPlayerResolution(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    VQLockGuard guard(threadSafeLock_);
    playerResolution_ = std::to_string(width) + "x" + std::to_string(height);
    eventBundle_.metrics.clientInfo.playerRes = playerResolution_;
    statsBundle_.metrics.clientInfo.playerRes = playerResolution_;
}

void MetricsStorage::setCBRResolution(const std::string& resolution) {
    VQLockGuard guard(threadSafeLock_);
    cbrResolution_ = resolution;
}

void MetricsStorage::setIPAddress(const std::string& address) {
    VQLockGuard guard(threadSafeLock_);
    ipAddress_ = address;
}

std::string MetricsStorage::getIPAddress() {
    VQLockGuard guard(threadSafeLock_);
    return ipAddress_;
}

// ---------------------------------------------------------------- presentation
bool MetricsStorage::setStreamMediaInfo(const std::string& maxRes, const std::string& minRes,
                                        const std::string& otherText, float maxFps,
                                        float minFps, uint32_t profileCount) {
    VQLockGuard guard(threadSafeLock_);
    // The first value of each kind wins; every non-zero count replaces the count. otherText is
    // the stream format the presentation concluded; a format the application reported first
    // is no longer "UNKNOWN" and stays.
    if (isSet(otherText) && streamFormat_ == kUnknownStreamFormat) streamFormat_ = otherText;
    if (isSet(maxRes) && maxResolution_.empty()) maxResolution_ = maxRes;
    if (isSet(minRes) && minResolution_.empty()) minResolution_ = minRes;
    // A negative stored rate means that none has been taken yet, so the first positive value is
    // kept and later ones are ignored.
    if (maxFps > 0 && maxFps_ < 0) maxFps_ = maxFps;
    if (minFps > 0 && minFps_ < 0) minFps_ = minFps;
    if (profileCount != 0 && profileCount_ != 0) profileCount_ = static_cast<int32_t>(profileCount);
    return true;
}

bool MetricsStorage::getStreamMediaInfo(std::string& maxRes, std::string& minRes,
                                        std::string& streamFormat, double& maxFps,
                                        double& minFps, uint32_t& profileCount) {
    VQLockGuard guard(threadSafeLock_);
    maxRes = maxResolution_;
    minRes = minResolution_;
    streamFormat = streamFormat_;
    maxFps = maxFps_;
    minFps = minFps_;
    profileCount = static_cast<uint32_t>(profileCount_);
    return true;
}

void MetricsStorage::setMediaTrackInfo(int32_t subtitleActive, const char* subtitleTrack,
                                       const char* audioTrack, int32_t vdsActive) {
    VQLockGuard guard(threadSafeLock_);
    subtitleActive_ = subtitleActive;
    // Constructing a std::string from a null pointer is undefined, so null becomes an empty text,
    // which the fill treats as no track.
    subtitleTrack_ = subtitleTrack ? subtitleTrack : "";
    audioTrack_ = audioTrack ? audioTrack : "";
    vdsActive_ = vdsActive;
    populateStreamInfoLocked(eventBundle_);
    populateStreamInfoLocked(statsBundle_);
}

void MetricsStorage::addChunkInfo(const SegmentInfo& segment) {
    VQLockGuard guard(threadSafeLock_);
    SegmentInfo copy = segment;
    // Replaces the caller's timestamp with the local clock at the time of this call. Working on a
    // copy keeps the caller's segment unchanged.
    copy.timestamp = VQClock::nowMs();
    // Segments collect in the stats record only; the event record gets none. The latest one is
    // also kept apart, so it can be read without searching the list.
    statsBundle_.metrics.segmentInfos.push_back(copy);
    lastSegment_ = copy;
    hasLastSegment_ = true;
}

bool MetricsStorage::setCustomMetadata(const std::string& key, const std::string& value) {
    VQLockGuard guard(threadSafeLock_);
    customMetadata_.set(key, value);
    // Both records share the store's map (each record copied out later shares it too) until the
    // next change.
    eventBundle_.metrics.customTags = customMetadata_;
    statsBundle_.metrics.customTags = customMetadata_;
    return true;
}

// Returns a separate std::map, so the caller can go through it without the lock and without seeing
// later changes.
std::map<std::string, std::string> MetricsStorage::getCustomMetadata() {
    VQLockGuard guard(threadSafeLock_);
    return customMetadata_.map();
}
