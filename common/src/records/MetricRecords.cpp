// Reset() defaults and field-by-field equality of the record types.
#include "MetricRecords.h"

#include <tuple>
#include <utility>

namespace {
// Defaults shared by most fields; the few exceptions are spelled out where they are set.
constexpr int32_t kUnsetInt = -1;
// Negative, so that a real 0 stays distinct from a value that was not set.
constexpr double kUnsetDouble = -1.0;
// Differs from the -1 used for the other pod fields, so a test for an unset pod index has to
// compare with -2.
constexpr int32_t kUnsetPodIndex = -2;
// A reset track name is this text and not an empty string; equality treats the two as different.
constexpr const char* kNoTrack = "None";
}  // namespace

// ---------------------------------------------------------------- StreamID
void StreamID::Reset() {
    // A new field has to be added both here and to tieFields below. Left out here, it would keep
    // the value of the previous use; left out there, two records differing in it would compare
    // equal.
    streamURL.clear();
    assetId.clear();
    assetName.clear();
    videoId.clear();
    subscriberId.clear();
    subscriberType.clear();
    subscriberTag.clear();
    sessionId.clear();
    mode.clear();
    dataSrc.clear();
    playerName.clear();
    domainName.clear();
    playerVersion.clear();
    playerModel.clear();
    playerBrand.clear();
    experimentName.clear();
    subPropertyId.clear();
    viewSessionId.clear();
    appSessionId.clear();
    basePlayerName.clear();
    basePlayerVersion.clear();
    sst = kUnsetInt;
    customerId = kUnsetInt;
    // Both flags go back together, so a reset record does not keep an old isLive beside a cleared
    // isLiveKnown.
    isLiveKnown = false;
    isLive = false;
    preload = false;
    sourceType.clear();
    mediaType.clear();
}

// Builds a tuple of references, so comparing copies no strings. Comparison follows the listed
// order and stops at the first difference. The return type is deduced, so each of these helpers
// must be defined above the operator that uses it.
static auto tieFields(const StreamID& s) {
    return std::tie(s.streamURL, s.assetId, s.assetName, s.videoId, s.subscriberId,
                    s.subscriberType, s.subscriberTag, s.sessionId, s.mode, s.dataSrc,
                    s.playerName, s.domainName, s.playerVersion, s.playerModel, s.playerBrand,
                    s.experimentName, s.subPropertyId, s.viewSessionId, s.appSessionId,
                    s.basePlayerName, s.basePlayerVersion, s.sst, s.customerId, s.isLiveKnown,
                    s.isLive, s.preload, s.sourceType, s.mediaType);
}
bool StreamID::operator==(const StreamID& o) const { return tieFields(*this) == tieFields(o); }

// ---------------------------------------------------------------- StreamInfo
void StreamInfo::Reset() {
    // Texts become empty and numbers -1, except for the two active flags, which go to 0, and the
    // two track names.
    maxRes.clear();
    minRes.clear();
    streamFormat.clear();
    maxFps = kUnsetDouble;
    minFps = kUnsetDouble;
    totalDuration = kUnsetDouble;
    numOfProfile = kUnsetInt;
    isSubtitleActive = 0;
    subtitleTrack = kNoTrack;
    audioTrack = kNoTrack;
    isVDSActive = 0;
}

// The doubles are compared exactly, without a tolerance.
static auto tieFields(const StreamInfo& s) {
    return std::tie(s.maxRes, s.minRes, s.streamFormat, s.maxFps, s.minFps, s.totalDuration,
                    s.numOfProfile, s.isSubtitleActive, s.subtitleTrack, s.audioTrack,
                    s.isVDSActive);
}
bool StreamInfo::operator==(const StreamInfo& o) const { return tieFields(*this) == tieFields(o); }

// ---------------------------------------------------------------- SegmentInfo
void SegmentInfo::Reset() {
    // These defaults are what reportRenditionChange treats as missing: a bitrate or frame rate of
    // -1 fails its "> 0" tests, and an empty resolution or codec fails its empty() tests.
    timestamp = kUnsetInt;
    res.clear();
    kdxBitrate = kUnsetInt;
    cbrBitrate = kUnsetInt;
    kdxQual = kUnsetDouble;
    cbrQual = kUnsetDouble;
    dur = kUnsetDouble;
    seqNum = kUnsetInt;
    startTime = kUnsetDouble;
    fps = kUnsetDouble;
    profileNum = kUnsetInt;
    cbrProfileNum = kUnsetInt;
    cbrSize = kUnsetInt;
    kdxSize = kUnsetInt;
    vCodec.clear();
    aCodec.clear();
    downloadRate = kUnsetDouble;
}

// NaN is not equal to itself, so a segment with a NaN frame rate compares unequal even to its own
// copy.
static auto tieFields(const SegmentInfo& s) {
    return std::tie(s.timestamp, s.res, s.kdxBitrate, s.cbrBitrate, s.kdxQual, s.cbrQual, s.dur,
                    s.seqNum, s.startTime, s.fps, s.profileNum, s.cbrProfileNum, s.cbrSize,
                    s.kdxSize, s.vCodec, s.aCodec, s.downloadRate);
}
bool SegmentInfo::operator==(const SegmentInfo& o) const {
    return tieFields(*this) == tieFields(o);
}

// ---------------------------------------------------------------- ClientInfo
void ClientInfo::Reset() {
    location.clear();
    // Unset coordinates are -1.0 each and not 0, which is a real latitude and longitude.
    latitude = kUnsetDouble;
    longitude = kUnsetDouble;
    netOperator.clear();
    cdn.clear();
    nwType.clear();
    asn = kUnsetInt;
    sourceHostName.clear();
    playerRes.clear();
    platform.clear();
    model.clear();
    brand.clear();
    osVersion.clear();
    scrnRes.clear();
    device.clear();
    userAgent.clear();
    wifiSSID.clear();
    // The data rate and signal strength are texts in this record, so unset means empty here and
    // not -1.
    wifiDataRate.clear();
    signalStrength.clear();
    videoQuality.clear();
    deviceId.clear();
    deviceMarketingName.clear();
    appName.clear();
    appVersion.clear();
    deviceCapabilities.clear();
}

static auto tieFields(const ClientInfo& c) {
    return std::tie(c.location, c.latitude, c.longitude, c.netOperator, c.cdn, c.nwType, c.asn,
                    c.sourceHostName, c.playerRes, c.platform, c.model, c.brand, c.osVersion,
                    c.scrnRes, c.device, c.userAgent, c.wifiSSID, c.wifiDataRate,
                    c.signalStrength, c.videoQuality, c.deviceId, c.deviceMarketingName,
                    c.appName, c.appVersion, c.deviceCapabilities);
}
bool ClientInfo::operator==(const ClientInfo& o) const { return tieFields(*this) == tieFields(o); }

// ---------------------------------------------------------------- PlaybackInfo
void PlaybackInfo::Reset() {
    // Durations, sums and counters all start at -1, so a reset record is distinct from one that
    // measured zero waiting time.
    timestamp = kUnsetInt;
    latency = kUnsetDouble;
    buffWait = kUnsetDouble;
    buffWaitType.clear();
    frameLoss = kUnsetInt;
    bwInUse = kUnsetDouble;
    pbTime = kUnsetDouble;
    sumBuffWait = kUnsetDouble;
    sumBuffWaitCIRR = kUnsetDouble;
    sumBuffWaitVRT = kUnsetDouble;
    // The shift counters start at -1 and not 0. Code that adds to them must first turn the unset
    // value into 0, or the first shift would give a count of 0.
    upShiftCount = kUnsetInt;
    downShiftCount = kUnsetInt;
    pauseDuration = kUnsetInt;
    seekDuration = kUnsetInt;
    progressMark = kUnsetDouble;
    bitrate = kUnsetInt;
    // Stays -1 when no bitrate change was recorded. reportRenditionChange writes 0 here when the
    // bitrate changed but the previous one was unknown, so the two cases remain distinct.
    prevBitrate = kUnsetInt;
    resWidth = kUnsetInt;
    resHeight = kUnsetInt;
    prevResWidth = kUnsetInt;
    prevResHeight = kUnsetInt;
}

static auto tieFields(const PlaybackInfo& p) {
    return std::tie(p.timestamp, p.latency, p.buffWait, p.buffWaitType, p.frameLoss, p.bwInUse,
                    p.pbTime, p.sumBuffWait, p.sumBuffWaitCIRR, p.sumBuffWaitVRT,
                    p.upShiftCount, p.downShiftCount, p.pauseDuration, p.seekDuration,
                    p.progressMark, p.bitrate, p.prevBitrate, p.resWidth, p.resHeight,
                    p.prevResWidth, p.prevResHeight);
}
bool PlaybackInfo::operator==(const PlaybackInfo& o) const {
    return tieFields(*this) == tieFields(o);
}

// ---------------------------------------------------------------- small parts
void SDKInfo::Reset() {
    sdkVersion.clear();
    hFileVersion.clear();
}
// With so few fields the comparison is written out directly; a new field has to be added to this
// expression and to Reset().
bool SDKInfo::operator==(const SDKInfo& o) const {
    return sdkVersion == o.sdkVersion && hFileVersion == o.hFileVersion;
}

// Every field is text, the episode number and season included, so empty is the one unset value in
// this record.
void ContentMetadata::Reset() {
    assetId.clear();
    assetName.clear();
    contentType.clear();
    drmProtection.clear();
    episodeNumber.clear();
    genre.clear();
    season.clear();
    seriesTitle.clear();
    videoId.clear();
}
static auto tieFields(const ContentMetadata& c) {
    return std::tie(c.assetId, c.assetName, c.contentType, c.drmProtection, c.episodeNumber,
                    c.genre, c.season, c.seriesTitle, c.videoId);
}
bool ContentMetadata::operator==(const ContentMetadata& o) const {
    return tieFields(*this) == tieFields(o);
}

void Diagnostics::Reset() { sdkBootupTime = kUnsetInt; }
bool Diagnostics::operator==(const Diagnostics& o) const {
    return sdkBootupTime == o.sdkBootupTime;
}

void PBEventInfo::Reset() {
    event.clear();
    desc.clear();
    eventId.clear();
    // The one numeric field of the event record; 0 remains usable as a real playback position.
    pbTime = kUnsetDouble;
}
bool PBEventInfo::operator==(const PBEventInfo& o) const {
    return event == o.event && desc == o.desc && eventId == o.eventId && pbTime == o.pbTime;
}

// ---------------------------------------------------------------- AdInfo
void AdInfo::Reset() {
    adClient.clear();
    adId.clear();
    adCreativeId.clear();
    adUrl.clear();
    adTitle.clear();
    adPosition.clear();
    adLinear.clear();
    adCreativeType.clear();
    adSystem.clear();
    // Starts at 1 and not at -1, so a reset ad cannot be told from one explicitly set to 1. The
    // separate text field adLinear is cleared on its own above.
    isLinear = 1;
    adCreative.clear();
    adResolution.clear();
    adDuration = kUnsetDouble;
    adPlayDuration = kUnsetDouble;
    adBitrate = kUnsetInt;
    adPodPosition = kUnsetInt;
    adPodIndex = kUnsetPodIndex;
    adPodLength = kUnsetInt;
    isBumper = false;
    adScheduledTime = kUnsetInt;
    // Starts at 0.0, unlike the two durations and the playback time, which start at -1.0.
    adInterval = 0.0;
    adPbTime = kUnsetDouble;
}

static auto tieFields(const AdInfo& a) {
    return std::tie(a.adClient, a.adId, a.adCreativeId, a.adUrl, a.adTitle, a.adPosition,
                    a.adLinear, a.adCreativeType, a.adSystem, a.isLinear, a.adCreative,
                    a.adResolution, a.adDuration, a.adPlayDuration, a.adBitrate,
                    a.adPodPosition, a.adPodIndex, a.adPodLength, a.isBumper, a.adScheduledTime,
                    a.adInterval, a.adPbTime);
}
bool AdInfo::operator==(const AdInfo& o) const { return tieFields(*this) == tieFields(o); }

// ---------------------------------------------------------------- VQAdvertisementInformation
void VQAdvertisementInformation::Reset() {
    adClient.clear();
    adId.clear();
    adCreativeId.clear();
    adPosition.clear();
    // An integer -1 here, while AdInfo keeps its duration as a double with -1.0.
    adDuration = kUnsetInt;
    adResolution.clear();
    // The default is 2, so a check for -1 would not recognise a reset ad type.
    adType = 2;
    adCreativeType.clear();
    adServer.clear();
    adUrl.clear();
    adTitle.clear();
    // State and playing flag go back together, so a reset ad does not appear to be still playing.
    internalAdState = 0;
    adPlaying = false;
    adPlaybackTime = kUnsetInt;
    lastKeepAliveTime = kUnsetInt;
    adPositionInPod = kUnsetInt;
    adPodIndex = kUnsetPodIndex;
    adPodLength = kUnsetInt;
    adBitrate = kUnsetInt;
    isBumper = false;
    adScheduleTime = kUnsetInt;
    intervalStartTime = kUnsetInt;
    // Starts at 0.0, where AdInfo resets its field of the same name to -1.0. Code moving values
    // between the two records must not take this 0.0 for the other's unset value.
    adPlayDuration = 0.0;
    adInterval = 0.0;
}

// Covers the running state as well as the description: two records of the same ad with different
// playback times compare unequal.
static auto tieFields(const VQAdvertisementInformation& a) {
    return std::tie(a.adClient, a.adId, a.adCreativeId, a.adPosition, a.adDuration,
                    a.adResolution, a.adType, a.adCreativeType, a.adServer, a.adUrl, a.adTitle,
                    a.internalAdState, a.adPlaying, a.adPlaybackTime, a.lastKeepAliveTime,
                    a.adPositionInPod, a.adPodIndex, a.adPodLength, a.adBitrate, a.isBumper,
                    a.adScheduleTime, a.intervalStartTime, a.adPlayDuration, a.adInterval);
}
bool VQAdvertisementInformation::operator==(const VQAdvertisementInformation& o) const {
    return tieFields(*this) == tieFields(o);
}

// ---------------------------------------------------------------- bundle
void BundleSignature::Reset() {
    // The version text is cleared too, so a reset bundle has to be signed again before its
    // signature says anything.
    interval = kUnsetInt;
    playDuration = kUnsetInt;
    pbTime = kUnsetDouble;
    timestamp = kUnsetInt;
    version.clear();
}
bool BundleSignature::operator==(const BundleSignature& o) const {
    return interval == o.interval && playDuration == o.playDuration && pbTime == o.pbTime &&
           timestamp == o.timestamp && version == o.version;
}

// The argument is taken by value: a named source is copied into it, a temporary is moved. That
// copy is complete before the first member here changes, so if copying throws, the target keeps
// its old content. Self-assignment works for the same reason. A new member has to be added to this
// list, or assignment would leave it out.
StreamingMetrics& StreamingMetrics::operator=(StreamingMetrics other) {
    streamId = std::move(other.streamId);
    streamInfo = std::move(other.streamInfo);
    segmentInfos = std::move(other.segmentInfos);
    clientInfo = std::move(other.clientInfo);
    playbackInfos = std::move(other.playbackInfos);
    sdkInfo = std::move(other.sdkInfo);
    adInfo = std::move(other.adInfo);
    contentMetadata = std::move(other.contentMetadata);
    diagnostics = std::move(other.diagnostics);
    pbEventInfo = std::move(other.pbEventInfo);
    customTags = std::move(other.customTags);
    return *this;
}

// Nested records are reset in place and the lists are emptied, so a reset object has no segment or
// playback entries at all rather than entries holding defaults.
void StreamingMetrics::Reset() {
    streamId.Reset();
    streamInfo.Reset();
    clientInfo.Reset();
    adInfo.Reset();
    contentMetadata.Reset();
    pbEventInfo.Reset();
    // These two lines and the diagnostics line below set the same values as the Reset() of those
    // records, so a field added there must be added here too.
    sdkInfo.sdkVersion.clear();
    sdkInfo.hFileVersion.clear();
    diagnostics.sdkBootupTime = kUnsetInt;
    segmentInfos.clear();
    playbackInfos.clear();
    customTags.clear();
}

// Each nested record is compared with its own operator==, so this result depends on the field
// lists above. Tags are quick to compare when both sides share one map, since CustomTags checks
// the pointers first.
static auto tieFields(const StreamingMetrics& m) {
    return std::tie(m.streamId, m.streamInfo, m.segmentInfos, m.clientInfo, m.playbackInfos,
                    m.sdkInfo, m.adInfo, m.contentMetadata, m.diagnostics, m.pbEventInfo,
                    m.customTags);
}
bool StreamingMetrics::operator==(const StreamingMetrics& o) const {
    return tieFields(*this) == tieFields(o);
}

void MetricBundle::Reset() {
    signature.Reset();
    metrics.Reset();
}

// Assigns member by member so that existing strings and lists can reuse their storage. Assigning
// metrics as a whole would go through the by-value operator=, which builds a full copy first. The
// list of members has to stay in step with the one in that operator.
void MetricBundle::copyFrom(const MetricBundle& source) {
    // Copying a bundle onto itself has nothing to do, so it returns before touching the members.
    if (this == &source) return;
    signature = source.signature;
    StreamingMetrics& m = metrics;
    const StreamingMetrics& from = source.metrics;
    m.streamId = from.streamId;
    m.streamInfo = from.streamInfo;
    m.segmentInfos = from.segmentInfos;
    m.clientInfo = from.clientInfo;
    m.playbackInfos = from.playbackInfos;
    m.sdkInfo = from.sdkInfo;
    m.adInfo = from.adInfo;
    m.contentMetadata = from.contentMetadata;
    m.diagnostics = from.diagnostics;
    m.pbEventInfo = from.pbEventInfo;
    // Copies a shared pointer and not the tags, so a session with hundreds of tags costs no more
    // here than one with a single tag. A later change to either side gives that side its own map.
    m.customTags = from.customTags;
}
// The signature is part of the comparison, so equal metrics under different timestamps make
// unequal bundles.
bool MetricBundle::operator==(const MetricBundle& o) const {
    return signature == o.signature && metrics == o.metrics;
}
