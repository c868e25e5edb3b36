// MetricsStorage: the statistics record (timer thread) and the ad-event record.
#include <algorithm>
#include <limits>

#include "MetricsStorage.h"
#include "MetricsStoragePrivate.h"
#include "VQClock.h"

using namespace metrics_storage_detail;

namespace {
// A double, so the average in the statistics record keeps its fraction: rates summing to 6144 over
// 3 samples give 6144 / (3 * 1024) = 2.0.
constexpr double kBytesPerKilobyte = 1024.0;
// A statistics record needs at least one whole second of interval behind it.
constexpr int64_t kMinStatsIntervalSec = 1;
// Segments the statistics record must already hold before it repeats the rendition in force.
constexpr size_t kSegmentsBeforeRepeat = 2;
}  // namespace

// Closes the running statistics interval into out. When less than one whole second has passed it
// returns false before a sample is added or out is touched, and the interval goes on. The lock is
// held to the end, as the helpers ending in Locked expect.
bool MetricsStorage::getSerializedStatsRecord(MetricBundle& out) {
    VQLockGuard guard(threadSafeLock_);
    const int64_t now = VQClock::nowMs();

    // 64-bit throughout: intervalStartTime_ may still be 0 (no start yet), and now / 1000
    // no longer fits 32 bits after 2038.
    const int64_t interval = (now - intervalStartTime_) / 1000;
    // Whole seconds, rounded down: 2500 ms gives 2. A start time still at 0 gives a huge count,
    // which the clamp and the cap below bring into range.
    statsBundle_.signature.interval = clampToInt32(interval);
    if (interval < kMinStatsIntervalSec) return false;
    // The configured interval is the ceiling: with statsInterval_ 10, a gap of 37 seconds is
    // reported as 10.
    if (statsInterval_ < interval) statsBundle_.signature.interval = statsInterval_;

    PlaybackInfo sample;
    sample.timestamp = now;
    // Without a measured rate there is nothing to divide by, and bwInUse keeps its default. The
    // shift counts below are likewise set only above zero.
    if (downloadRateCount_ > 0)
        sample.bwInUse = static_cast<double>(downloadRateSum_) /
                         (static_cast<double>(downloadRateCount_) * kBytesPerKilobyte);
    if (upShiftCount_ > 0) sample.upShiftCount = upShiftCount_;
    if (downShiftCount_ > 0) sample.downShiftCount = downShiftCount_;
    // Guards the division when the duration is not known. A playback time of 30000 in a total of
    // 120000 gives 25.0 percent.
    if (totalDuration_ > 0)
        sample.progressMark =
            static_cast<double>(playbackTime_) / static_cast<double>(totalDuration_) * 100.0;
    statsBundle_.metrics.playbackInfos.push_back(sample);

    if (isSet(networkType_)) statsBundle_.metrics.clientInfo.nwType = networkType_;

    if (playbackDuration_ > 0) statsBundle_.signature.playDuration = wholeSeconds(playbackDuration_);
    fillSignatureLocked(statsBundle_, now);

    // The repeated entry is lastSegment_ itself, restamped with this record's time; with fewer
    // than two segments held nothing is repeated.
    if (statsBundle_.metrics.segmentInfos.size() >= kSegmentsBeforeRepeat) {
        lastSegment_.timestamp = now;
        statsBundle_.metrics.segmentInfos.push_back(lastSegment_);
    }

    // Must come before the clear and the restart, or the caller would lose the sample just added.
    out.copyFrom(statsBundle_);

    // The next record starts with the rendition in force.
    statsBundle_.metrics.playbackInfos.clear();
    restartStatsIntervalLocked(now);
    return true;
}

// Builds one ad event in eventBundle_, copies it to out, and returns true in every case. The ad
// part is not cleared afterwards, so values set for one event carry over to the next until
// AD_REQUEST or AD_IMPRESSION resets them.
bool MetricsStorage::getSerializedAdEventRecord(const std::string& event,
                                                const std::string& description,
                                                MetricBundle& out) {
    VQLockGuard guard(threadSafeLock_);
    const int64_t now = VQClock::nowMs();
    PlaybackInfo sample;
    sample.timestamp = now;
    AdInfo& adPart = eventBundle_.metrics.adInfo;

    const bool adEnd = (event == "AD_ENDED" || event == "AD_COMPLETE" || event == "AD_SKIPPED");
    // A request forgets the previous ad entirely. "pre" is only a starting value, which a position
    // set in adInformation_ replaces further down.
    if (event == "AD_REQUEST") {
        if (adInformation_) adInformation_->Reset();
        adPart.Reset();
        adPart.adPosition = "pre";
        adPart.adInterval = 0.0;
    } else if (event == "AD_IMPRESSION") {
        // Only the bundle's copy is cleared here; adInformation_ stays and refills it below.
        adPart.Reset();
        adPart.adInterval = 0.0;
    } else if (event == "AD_PLAY") {
        // -1 means no latency was measured, so a latency of 0 is still reported.
        if (adLatency_ != -1) sample.latency = adLatency_;
    } else if (event == "AD_RESUMED") {
        if (adPauseDuration_ != -1) {
            sample.pauseDuration = adPauseDuration_;
            adPauseDuration_ = 0;
            restartStatsIntervalLocked(now);
        }
    }
    // The waits add up over the ad and are reported when it ends, then zeroed so that the next ad
    // starts its own sums.
    if (adEnd) {
        if (adSumBuffWait_ > 0) sample.sumBuffWait = adSumBuffWait_;
        if (adSumBuffWaitCIRR_ > 0) sample.sumBuffWaitCIRR = adSumBuffWaitCIRR_;
        if (adSumBuffWaitVRT_ > 0) sample.sumBuffWaitVRT = adSumBuffWaitVRT_;
        adSumBuffWait_ = adSumBuffWaitCIRR_ = adSumBuffWaitVRT_ = 0;
    }
    if (isSet(networkType_)) eventBundle_.metrics.clientInfo.nwType = networkType_;
    // Reported once: zeroing it keeps the same lost frames out of the next event.
    if (frameLoss_ > 0) {
        sample.frameLoss = frameLoss_;
        frameLoss_ = 0;
    }
    if (playbackTime_ > 0) sample.pbTime = playbackTime_ / 1000.0;

    PBEventInfo& info = eventBundle_.metrics.pbEventInfo;
    info.pbTime = playbackTime_ / 1000.0;
    info.event = event;
    info.eventId = event;
    info.desc = description;
    // When the ad's own clock is known it replaces the content position in both places: 12500 ms
    // becomes 12.5 seconds.
    if (adInformation_ && adInformation_->adPlaybackTime >= 0) {
        sample.pbTime = adInformation_->adPlaybackTime / 1000.0;
        info.pbTime = sample.pbTime;
    }

    eventBundle_.metrics.playbackInfos.push_back(sample);
    eventBundle_.metrics.segmentInfos.clear();
    fillSignatureLocked(eventBundle_, now);

    // Runs after fillSignatureLocked, so the play duration set here is the one that stands. Fields
    // the ad does not give leave the bundle's value alone.
    if (const VQAdvertisementInformation* ad = adInformation_) {
        if (isSet(ad->adClient)) adPart.adClient = ad->adClient;
        if (isSet(ad->adId)) adPart.adId = ad->adId;
        if (isSet(ad->adCreativeId)) adPart.adCreativeId = ad->adCreativeId;
        if (isSet(ad->adUrl)) adPart.adUrl = ad->adUrl;
        if (isSet(ad->adTitle)) adPart.adTitle = ad->adTitle;
        if (ad->adBitrate > 0) adPart.adBitrate = ad->adBitrate;
        if (isSet(ad->adPosition)) adPart.adPosition = ad->adPosition;
        if (ad->adType == 1) {
            adPart.isLinear = 1;
            adPart.adLinear = "linear";
        }
        if (isSet(ad->adCreativeType)) adPart.adCreativeType = ad->adCreativeType;
        if (isSet(ad->adServer)) adPart.adSystem = ad->adServer;
        if (isSet(ad->adResolution)) adPart.adResolution = ad->adResolution;
        if (ad->adDuration > 0) adPart.adDuration = static_cast<double>(ad->adDuration / 1000);
        if (ad->adPositionInPod > 0) adPart.adPodPosition = ad->adPositionInPod;
        if (ad->adPodIndex >= -2) adPart.adPodIndex = ad->adPodIndex;
        if (ad->adPodLength > 0) adPart.adPodLength = ad->adPodLength;
        adPart.isBumper = ad->isBumper;
        if (ad->adScheduleTime > 0) adPart.adScheduledTime = ad->adScheduleTime;
        if (ad->adInterval > -1.0) adPart.adInterval = ad->adInterval;
        // Zero is a valid play duration. The cap comes before the cast because converting a double
        // beyond the int32 range is undefined; a fraction is cut, so 12.9 becomes 12.
        if (ad->adPlayDuration > -1.0) {
            adPart.adPlayDuration = ad->adPlayDuration;
            const double maxSeconds = std::numeric_limits<int32_t>::max();
            eventBundle_.signature.playDuration =
                static_cast<int32_t>(std::min(ad->adPlayDuration, maxSeconds));
        }
        if (ad->adPlaybackTime >= 0) adPart.adPbTime = ad->adPlaybackTime / 1000.0;
    }

    // Copy first, then drop what belongs to this event alone; the interval set below is for the
    // next event.
    out.copyFrom(eventBundle_);
    eventBundle_.metrics.pbEventInfo.Reset();
    eventBundle_.metrics.playbackInfos.clear();
    eventBundle_.signature.interval = statsInterval_;
    return true;
}
