// MetricsStorage: creation, reset and session id, customer/player/device data, playback
// measurements and the event record. Statistics and ad-event records, the fill rules and the
// remaining descriptive data live in MetricsStorageStats.cpp and MetricsStorageFill.cpp.
#include "MetricsStorage.h"

#include <cstdio>
#include <random>

#include "MD5.h"
#include "MetricsStoragePrivate.h"
#include "VQClock.h"

using namespace metrics_storage_detail;

namespace {
// These stand in until setCustomerInfo and setPlayerDomainInfo store real values.
const char* const kUnknownCustomer = "UnknownCustomer";
const char* const kUnknownDomain = "UnknownDomionName";
constexpr int kUuidBytes = 16;
}  // namespace

// ---------------------------------------------------------------- class-level data
// Never destroyed, like the store itself: timer and sending threads may still take it while
// the process exits.
VQThreadLock& MetricsStorage::threadSafeLock_ = *new VQThreadLock();
// The static members from here on outlive a session: resetLocked leaves them as they are, except
// activeCmd_, which it sets to the id of the command that caused the reset.
std::string MetricsStorage::componentType_;
std::string MetricsStorage::customerID_ = kUnknownCustomer;
std::string MetricsStorage::subscriberID_;
std::string MetricsStorage::subscriberType_;
std::string MetricsStorage::subscriberTag_;
// Holds the subscriber id in the form handed out, which is the plain id or its MD5 depending on
// hashSubscriberID_. It is recomputed whenever the id is set.
std::string MetricsStorage::subscriberIDmd5_;
bool MetricsStorage::hashSubscriberID_ = false;
std::string MetricsStorage::playerName_;
std::string MetricsStorage::domainName_ = kUnknownDomain;
std::string MetricsStorage::deviceBrand_, MetricsStorage::deviceModel_, MetricsStorage::os_,
    MetricsStorage::osVersion_, MetricsStorage::netOperator_;
std::string MetricsStorage::screenWidth_, MetricsStorage::screenHeight_,
    MetricsStorage::deviceType_;
std::string MetricsStorage::platform_;
std::string MetricsStorage::networkType_;
std::string MetricsStorage::appName_, MetricsStorage::appVersion_;
std::string MetricsStorage::deviceID_, MetricsStorage::deviceMarketingName_,
    MetricsStorage::deviceCapabilities_;
std::string MetricsStorage::experimentName_, MetricsStorage::subPropertyId_,
    MetricsStorage::viewSessionId_, MetricsStorage::appSessionId_;
std::string MetricsStorage::basePlayerName_, MetricsStorage::basePlayerVersion_;
std::string MetricsStorage::playerBrand_, MetricsStorage::playerModel_,
    MetricsStorage::playerVersion_;
bool MetricsStorage::disableVRT_ = false;
int64_t MetricsStorage::activeCmd_ = -1;

// ---------------------------------------------------------------- creation and reset
MetricsStorage* MetricsStorage::instance() {
    // Function-local static: created exactly once even when several threads race here.
    static MetricsStorage* const store = new MetricsStorage();
    return store;
}

MetricsStorage::MetricsStorage() {
    // Set here because resetLocked does not touch this field; a value from setAdPauseDuration
    // therefore survives a reset.
    adPauseDuration_ = -1;
    reset(-1);
}

// Takes the lock and leaves the work to resetLocked. Methods ending in "Locked" expect the caller
// to hold threadSafeLock_ already.
void MetricsStorage::reset(int64_t cmdId) {
    VQLockGuard guard(threadSafeLock_);
    resetLocked(cmdId);
}

void MetricsStorage::resetLocked(int64_t cmdId) {
    activeCmd_ = cmdId;
    latitude_ = longitude_ = -1.0;
    wifiSSID_.clear();
    wifiDataRate_.clear();
    wifiSignalStrength_.clear();
    cdn_.clear();
    sourceHostName_.clear();
    asn_ = -1;
    manifestURL_.clear();
    metaURL_.clear();
    for (std::string* text : {&assetId_, &assetName_, &videoId_, &contentType_, &drmProtection_,
                              &episodeNumber_, &genre_, &season_, &seriesTitle_})
        text->clear();
    mode_.clear();
    // While this is -1, fillSignatureLocked uses the record's own time as the start time; the
    // ONLOAD event replaces it.
    onloadRecordTime_ = -1;
    intervalStartTime_ = 0;
    playbackTime_ = 0;
    playbackDuration_ = 0;
    totalDuration_ = -1;
    isLive_ = preload_ = false;
    latency_ = adLatency_ = -1;
    pauseDuration_ = seekDuration_ = 0;
    // -1 means that no loss was reported yet, and event records then leave the field out. The sums
    // and counters around it start at 0 because they are added to.
    frameLoss_ = -1;
    lastBufferingDuration_ = sumBuffWait_ = sumBuffWaitCIRR_ = sumBuffWaitVRT_ = 0;
    adSumBuffWait_ = adSumBuffWaitCIRR_ = adSumBuffWaitVRT_ = 0;
    upShiftCount_ = downShiftCount_ = 0;
    downloadRate_ = -1;
    downloadRateSum_ = downloadRateCount_ = 0;
    currentCBRBitrate_ = -1;
    cbrResolution_.clear();
    streamFormat_ = kUnknownStreamFormat;
    maxResolution_.clear();
    minResolution_.clear();
    maxFps_ = minFps_ = -1.0f;
    profileCount_ = -1;
    hintFileVersion_.clear();
    statsInterval_ = kDefaultStatsIntervalSec;
    producerURL_.clear();
    backendTimestamp_ = -1;
    serverTimeOffset_ = -1;
    cfValue_ = 1.0;
    maxStepsUp_ = maxStepsDown_ = -1;
    customMetadata_.clear();
    adInformation_ = nullptr;
    hasLastSegment_ = false;
    subtitleActive_ = vdsActive_ = 0;
    videoQuality_.clear();
    eventBundle_.Reset();
    statsBundle_.Reset();
    lastSegment_.Reset();
    renditionChange_.Reset();
    // A new session is a new view: its progress marks start unsent. The automatic restart
    // continues the stopped view and keeps them.
    if (cmdId != kAutoRestartCmdId) {
        progressMark10Sent_ = progressMark25Sent_ = progressMark50Sent_ = false;
        progressMark75Sent_ = progressMark95Sent_ = progressMark99Sent_ = false;
    }
    // Done on the automatic restart as well, so a continued view keeps its progress marks but gets
    // a new session id.
    newSessionIdLocked();
}

// Changes the id alone: measurements, bundles and progress marks stay, unlike after reset.
bool MetricsStorage::newSessionId() {
    VQLockGuard guard(threadSafeLock_);
    newSessionIdLocked();
    return true;
}

void MetricsStorage::newSessionIdLocked() {
    // The id is a UUID, a hyphen and the current time in milliseconds. With a 13-digit time that
    // makes 36 + 1 + 13 = 50 characters.
    sessionId_ = get_uuid_v4() + "-" + std::to_string(VQClock::nowMs());
}

// Runs only under threadSafeLock_ (from newSessionIdLocked), which also guards the generator.
std::string MetricsStorage::get_uuid_v4() {
    // Seeded once, on the first call; later ids continue the same random sequence.
    static std::mt19937 generator{std::random_device{}()};
    // Draws int values because the standard does not define this distribution for character types;
    // each result fits a byte, so the cast below loses nothing.
    static std::uniform_int_distribution<int> byteDistribution(0, 255);
    unsigned char bytes[kUuidBytes];
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(byteDistribution(generator));
    // Keeps the low four bits and forces the high four to 4: 0xAB becomes 0x0B, then 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Keeps the low six bits and sets the top two to binary 10, so the first hex digit is 8, 9, a
    // or b: 0xFF becomes 0x3F, then 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // variant 1
    std::string text;
    // 16 bytes give 32 hex digits, and four hyphens bring the text to 36 characters.
    text.reserve(36);
    // Two digits and the terminating null that snprintf writes.
    char hex[3];
    for (int i = 0; i < kUuidBytes; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
        // Hyphens follow the 4th, 6th, 8th and 10th byte, which gives the usual 8-4-4-4-12
        // grouping.
        if (i == 3 || i == 5 || i == 7 || i == 9) text += '-';
    }
    return text;
}

// ---------------------------------------------------------------- customer, player, device
std::string MetricsStorage::subscriberForReportLocked() {
    if (!hashSubscriberID_) return subscriberID_;
    // An empty id stays empty. Hashing it would give a non-empty digest that looks like a real
    // subscriber.
    return subscriberID_.empty() ? std::string() : md5(subscriberID_);
}

bool MetricsStorage::setCustomerInfo(const std::string& customerID,
                                     const std::string& subscriberID,
                                     const std::string& subscriberType,
                                     const std::string& subscriberTag, int hash) {
    VQLockGuard guard(threadSafeLock_);
    customerID_ = customerID;
    subscriberID_ = subscriberID;
    subscriberType_ = subscriberType;
    subscriberTag_ = subscriberTag;
    hashSubscriberID_ = (hash != 0);
    // Has to follow the assignments above, because subscriberForReportLocked reads both the new id
    // and the new hash flag.
    subscriberIDmd5_ = subscriberForReportLocked();
    return true;
}

// Changes the subscriber but keeps the customer id and the hashing choice of the last
// setCustomerInfo, so the new id is handed out in the same form as the old one.
bool MetricsStorage::updateSubscriber(const std::string& subscriberID,
                                      const std::string& subscriberType,
                                      const std::string& subscriberTag) {
    VQLockGuard guard(threadSafeLock_);
    subscriberID_ = subscriberID;
    subscriberType_ = subscriberType;
    subscriberTag_ = subscriberTag;
    subscriberIDmd5_ = subscriberForReportLocked();
    return true;
}

bool MetricsStorage::setPlayerDomainInfo(const std::string& playerName,
                                         const std::string& domainName) {
    VQLockGuard guard(threadSafeLock_);
    playerName_ = playerName;
    domainName_ = domainName;
    return true;
}

bool MetricsStorage::setDeviceInfo(const std::string& brand, const std::string& model,
                                   const std::string& os, const std::string& osVersion,
                                   const std::string& netOperator, const std::string& screenWidth,
                                   const std::string& screenHeight,
                                   const std::string& deviceType) {
    VQLockGuard guard(threadSafeLock_);
    deviceBrand_ = brand;
    deviceModel_ = model;
    os_ = os;
    // The platform is the OS name under a second field; getPlayerPlatform returns this copy.
    platform_ = os;
    osVersion_ = osVersion;
    netOperator_ = netOperator;
    screenWidth_ = screenWidth;
    screenHeight_ = screenHeight;
    deviceType_ = deviceType;
    return true;
}

void MetricsStorage::setPlayerInfo(const char* brand, const char* model, const char* version) {
    VQLockGuard guard(threadSafeLock_);
    // Constructing or assigning a std::string from a null pointer is undefined behaviour, so null
    // becomes an empty text here and in the two lines below.
    playerBrand_ = brand ? brand : "";
    playerModel_ = model ? model : "";
    playerVersion_ = version ? version : "";
}

bool MetricsStorage::setBasePlayerInfo(const std::string& name, const std::string& version) {
    VQLockGuard guard(threadSafeLock_);
    basePlayerName_ = name;
    basePlayerVersion_ = version;
    return true;
}

bool MetricsStorage::setViewSessionId(const std::string& id) {
    VQLockGuard guard(threadSafeLock_);
    viewSessionId_ = id;
    return true;
}

bool MetricsStorage::setAppSessionId(const std::string& id) {
    VQLockGuard guard(threadSafeLock_);
    appSessionId_ = id;
    return true;
}

bool MetricsStorage::getCustomerInfo(std::string& customerID, std::string& subscriberID,
                                     std::string& subscriberType, std::string& subscriberTag) {
    VQLockGuard guard(threadSafeLock_);
    customerID = customerID_;
    // Gives the form prepared for reports, not subscriberID_: with hashing on, the caller receives
    // the digest.
    subscriberID = subscriberIDmd5_;
    subscriberType = subscriberType_;
    subscriberTag = subscriberTag_;
    return true;
}

bool MetricsStorage::getPlayerDomainInfo(std::string& playerName, std::string& domainName) {
    VQLockGuard guard(threadSafeLock_);
    playerName = playerName_;
    domainName = domainName_;
    return true;
}

bool MetricsStorage::getDeviceInfo(std::string& brand, std::string& model, std::string& os,
                                   std::string& osVersion, std::string& netOperator,
                                   std::string& screenWidth, std::string& screenHeight) {
    VQLockGuard guard(threadSafeLock_);
    brand = deviceBrand_;
    model = deviceModel_;
    os = os_;
    osVersion = osVersion_;
    netOperator = netOperator_;
    screenWidth = screenWidth_;
    screenHeight = screenHeight_;
    return true;
}

bool MetricsStorage::getPlayerInfo(std::string& brand, std::string& model,
                                   std::string& version) {
    VQLockGuard guard(threadSafeLock_);
    brand = playerBrand_;
    model = playerModel_;
    version = playerVersion_;
    return true;
}

// Affects later reportBuffering calls; sums already collected are not moved. The flag is static
// and stays in force across resets.
void MetricsStorage::disableVRTBuffering(bool disable) {
    VQLockGuard guard(threadSafeLock_);
    disableVRT_ = disable;
}

bool MetricsStorage::setExperimentName(const std::string& name) {
    VQLockGuard guard(threadSafeLock_);
    experimentName_ = name;
    // Written into both working bundles too, because getSerializedEventRecord copies eventBundle_
    // without looking at experimentName_. setSubPropertyId and setPreload do the same for their
    // values.
    eventBundle_.metrics.streamId.experimentName = name;
    statsBundle_.metrics.streamId.experimentName = name;
    return true;
}

bool MetricsStorage::setSubPropertyId(const std::string& id) {
    VQLockGuard guard(threadSafeLock_);
    subPropertyId_ = id;
    eventBundle_.metrics.streamId.subPropertyId = id;
    statsBundle_.metrics.streamId.subPropertyId = id;
    return true;
}

std::string MetricsStorage::getPlayerPlatform() {
    VQLockGuard guard(threadSafeLock_);
    return platform_;
}

std::string MetricsStorage::getPlayerComponent() {
    VQLockGuard guard(threadSafeLock_);
    return componentType_;
}

std::string MetricsStorage::getNetworkType() {
    VQLockGuard guard(threadSafeLock_);
    return networkType_;
}

std::string MetricsStorage::getSDKVersion() {
    VQLockGuard guard(threadSafeLock_);
    return sdkVersion_;
}

// ---------------------------------------------------------------- playback measurements
bool MetricsStorage::setPlaybackTime(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    playbackTime_ = ms;
    return true;
}

int64_t MetricsStorage::playbackTime() {
    VQLockGuard guard(threadSafeLock_);
    return playbackTime_;
}

bool MetricsStorage::setTotalDuration(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    // A length of 0 or less is ignored, so a player that briefly reports none does not erase a
    // known one. The progress mark of event records depends on this value.
    if (ms > 0) totalDuration_ = ms;
    return true;
}

int64_t MetricsStorage::getTotalDuration() {
    VQLockGuard guard(threadSafeLock_);
    return totalDuration_;
}

bool MetricsStorage::setIsLive(bool isLive) {
    VQLockGuard guard(threadSafeLock_);
    isLive_ = isLive;
    return true;
}

bool MetricsStorage::getIsLive() {
    VQLockGuard guard(threadSafeLock_);
    return isLive_;
}

bool MetricsStorage::setPreload(bool preload) {
    VQLockGuard guard(threadSafeLock_);
    preload_ = preload;
    eventBundle_.metrics.streamId.preload = preload;
    statsBundle_.metrics.streamId.preload = preload;
    return true;
}

void MetricsStorage::setPlaybackDuration(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    playbackDuration_ = ms;
}

bool MetricsStorage::setLatency(int32_t ms) {
    VQLockGuard guard(threadSafeLock_);
    latency_ = ms;
    return true;
}

int32_t MetricsStorage::getLatency() {
    VQLockGuard guard(threadSafeLock_);
    return latency_;
}

bool MetricsStorage::setAdLatency(int32_t ms) {
    VQLockGuard guard(threadSafeLock_);
    adLatency_ = ms;
    return true;
}

bool MetricsStorage::setPauseDuration(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    // Zero or a negative value is ignored, so a pause still waiting for its RESUME or end event is
    // kept. setSeekDuration differs: there a 0 replaces the stored value.
    if (ms > 0) pauseDuration_ = clampToInt32(ms);
    return true;
}

bool MetricsStorage::setSeekDuration(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    seekDuration_ = clampToInt32(ms);
    return true;
}

bool MetricsStorage::setAdPauseDuration(int64_t ms) {
    VQLockGuard guard(threadSafeLock_);
    adPauseDuration_ = ms;
    return true;
}

// Adds a wait to the total and to one of two parts, so the total equals the sum of the parts as
// long as nothing saturates. For example, 300 ms during a seek and then 200 ms outside one give a
// total of 500, with 300 in VRT and 200 in CIRR.
void MetricsStorage::reportBuffering(int64_t ms, bool duringSeek) {
    if (ms <= 0) return;
    VQLockGuard guard(threadSafeLock_);
    lastBufferingDuration_ = clampToInt32(ms);
    saturatingAdd(sumBuffWait_, ms);
    // With disableVRT_ set, a wait during a seek is counted and labelled as CIRR, and the VRT sum
    // stops growing.
    const bool countAsSeek = duringSeek && !disableVRT_;
    saturatingAdd(countAsSeek ? sumBuffWaitVRT_ : sumBuffWaitCIRR_, ms);
    PlaybackInfo sample;
    sample.timestamp = VQClock::nowMs();
    sample.buffWait = static_cast<double>(ms);
    sample.buffWaitType = countAsSeek ? "VRT" : "CIRR";
    // The single wait goes to the statistics bundle as its own sample; event records carry the
    // running sums instead.
    statsBundle_.metrics.playbackInfos.push_back(sample);
}

// Ad waits have their own three sums. Unlike reportBuffering, this ignores disableVRT_ and adds no
// sample to the statistics bundle.
void MetricsStorage::reportAdBuffering(int64_t ms, bool duringSeek) {
    if (ms <= 0) return;
    VQLockGuard guard(threadSafeLock_);
    saturatingAdd(adSumBuffWait_, ms);
    saturatingAdd(duringSeek ? adSumBuffWaitVRT_ : adSumBuffWaitCIRR_, ms);
}

int32_t MetricsStorage::getSumBuffWaitCIRR() {
    VQLockGuard guard(threadSafeLock_);
    return sumBuffWaitCIRR_;
}

void MetricsStorage::reportUpSwitch() {
    VQLockGuard guard(threadSafeLock_);
    saturatingAdd(upShiftCount_, 1);
}

void MetricsStorage::reportDownSwitch() {
    VQLockGuard guard(threadSafeLock_);
    saturatingAdd(downShiftCount_, 1);
}

void MetricsStorage::reportFrameLoss(int32_t frames) {
    VQLockGuard guard(threadSafeLock_);
    // Replaces the stored value instead of adding to it: two reports of 5 and 3 before the next
    // event record leave 3.
    frameLoss_ = frames;
}

bool MetricsStorage::setDownloadRate(int32_t rate) {
    VQLockGuard guard(threadSafeLock_);
    downloadRate_ = rate;
    // Sum and count keep what a mean needs, while both getDownloadRate versions return the latest
    // rate. Rates of 100 and 300 leave a sum of 400, a count of 2 and a latest rate of 300.
    downloadRateSum_ += rate;
    downloadRateCount_ += 1;
    return true;
}

bool MetricsStorage::getDownloadRate(double& rate) {
    VQLockGuard guard(threadSafeLock_);
    rate = downloadRate_;
    return true;
}

double MetricsStorage::getDownloadRate() {
    VQLockGuard guard(threadSafeLock_);
    return downloadRate_;
}

int32_t MetricsStorage::getCurrentCBRBitrate() {
    VQLockGuard guard(threadSafeLock_);
    return currentCBRBitrate_;
}

// ---------------------------------------------------------------- event record
void MetricsStorage::restartStatsIntervalLocked(int64_t now) {
    intervalStartTime_ = now;
    statsBundle_.metrics.segmentInfos.clear();
    // The last segment is stamped with the new start time and becomes the sole entry in the list,
    // so the interval begins with the segment already known rather than with the old interval's
    // list.
    lastSegment_.timestamp = now;
    statsBundle_.metrics.segmentInfos.push_back(lastSegment_);
}

void MetricsStorage::fillSignatureLocked(MetricBundle& bundle, int64_t now) {
    // Dividing by 1000.0 keeps the fraction: 1500 ms becomes 1.5 seconds.
    bundle.signature.pbTime = playbackTime_ / 1000.0;
    bundle.signature.timestamp = now;
    bundle.signature.version = KMaxSupportedEPSchemaVersion;
    // For the ONLOAD record itself both choices are the same time, because
    // getSerializedEventRecord stores it before calling this. Later records of the session repeat
    // that time.
    bundle.metrics.streamId.sst = (onloadRecordTime_ == -1) ? now : onloadRecordTime_;
}

// Builds one event record under a single lock. Values that belong to this event go into a sample,
// which joins the working bundle; the bundle is copied out and then cleared of its per-event
// parts. Calling it has side effects, since pending pause, seek and frame-loss values are used up:
// a second call for the same event gives a different record.
bool MetricsStorage::getSerializedEventRecord(const std::string& event,
                                              const std::string& description,
                                              MetricBundle& out) {
    VQLockGuard guard(threadSafeLock_);
    // Read once, so the sample, the signature and a restarted interval all carry the same time.
    const int64_t now = VQClock::nowMs();
    PlaybackInfo sample;
    sample.timestamp = now;

    // The event name is matched exactly, including case. A name outside these groups still
    // produces a record, with just the fields common to all events.
    const bool isStart = (event == "START" || event == "START_AFTER_AD");
    const bool isResume = (event == "RESUME");
    const bool isEnd = (event == "ENDED" || event == "COMPLETE");
    const bool isSeekEnd = (event == "SEEK_COMPLETE");
    const bool isRendition = (event == "RENDITION_CHANGE");
    const bool isLoad = (event == "ONLOAD");

    if (isLoad) {
        onloadRecordTime_ = now;
    } else if (isStart) {
        // Latency is read without being cleared, so a START_AFTER_AD repeats the value that START
        // reported unless it was set again.
        if (latency_ != -1) sample.latency = latency_;
    } else if (isResume || isEnd) {
        // A view can end while paused, so the end events also deliver a pause that no RESUME has
        // taken. Clearing it keeps the same pause from being reported twice.
        if (pauseDuration_ > 0) {
            sample.pauseDuration = pauseDuration_;
            pauseDuration_ = 0;
        }
    }
    // A separate test rather than another else branch, because an end event has to report both its
    // pause and its seek. The seek duration is written even when it is 0.
    if (isSeekEnd || isEnd) {
        sample.seekDuration = seekDuration_;
        seekDuration_ = 0;
    }
    if (isStart || isResume) restartStatsIntervalLocked(now);
    // A start begins a view: its records count play time from 0, not from what an earlier view
    // or an ad record left in the working records (a duration of 0 is never written over it).
    if (isStart) eventBundle_.signature.playDuration = statsBundle_.signature.playDuration = 0;
    if (isRendition) {
        // The values are copied as they stand, so renditionChange_ must describe the switch before
        // this event is requested.
        sample.bitrate = renditionChange_.bitrate;
        sample.prevBitrate = renditionChange_.prevBitrate;
        sample.resWidth = renditionChange_.resWidth;
        sample.resHeight = renditionChange_.resHeight;
        sample.prevResWidth = renditionChange_.prevResWidth;
        sample.prevResHeight = renditionChange_.prevResHeight;
    }
    // When no network type is set, the one already in the working bundle stays and is sent again.
    if (isSet(networkType_)) eventBundle_.metrics.clientInfo.nwType = networkType_;
    if (frameLoss_ != -1) {
        sample.frameLoss = frameLoss_;
        // Goes to 0, not back to -1: once a loss has been reported, later records state 0 instead
        // of omitting the field.
        frameLoss_ = 0;
    }
    if (playbackTime_ != -1) sample.pbTime = playbackTime_ / 1000.0;
    // The three buffering sums are not cleared here, so records show the total since the last
    // reset, not the wait since the previous event.
    if (sumBuffWait_ > 0) sample.sumBuffWait = sumBuffWait_;
    if (sumBuffWaitCIRR_ > 0) sample.sumBuffWaitCIRR = sumBuffWaitCIRR_;
    if (sumBuffWaitVRT_ > 0) sample.sumBuffWaitVRT = sumBuffWaitVRT_;
    // Without a known length there is no percentage, and the test also prevents a division by
    // zero. At 30000 ms of 120000 ms the mark is 25.
    if (totalDuration_ > 0)
        sample.progressMark =
            static_cast<double>(playbackTime_) / static_cast<double>(totalDuration_) * 100.0;
    eventBundle_.metrics.playbackInfos.push_back(sample);

    PBEventInfo& info = eventBundle_.metrics.pbEventInfo;
    info.pbTime = playbackTime_ / 1000.0;
    info.event = event;
    info.eventId = event;
    info.desc = description;
    // Event records go out without segments; the list that restartStatsIntervalLocked fills
    // belongs to the statistics bundle.
    eventBundle_.metrics.segmentInfos.clear();

    if (playbackDuration_ > 0) eventBundle_.signature.playDuration = wholeSeconds(playbackDuration_);
    fillSignatureLocked(eventBundle_, now);

    // The copy has to come before the clearing below, or the caller would get a record without its
    // event and sample.
    out.copyFrom(eventBundle_);

    // Just the parts of this one event are cleared. Client, stream and signature data stay in the
    // working bundle as the starting point of the next record.
    eventBundle_.metrics.pbEventInfo.Reset();
    eventBundle_.metrics.playbackInfos.clear();
    eventBundle_.signature.interval = statsInterval_;
    return true;
}
