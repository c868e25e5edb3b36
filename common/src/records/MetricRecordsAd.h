// Ad records: the ad part of an ad-event record (AdInfo) and the ad the application reported
// together with the probe's working values for it (VQAdvertisementInformation).
//
// Plain values without bases or virtual operations; a new record equals a reset record, copies
// are deep. The probe's kept VQAdvertisementInformation is shared with MetricsStorage: both
// sides touch it only with MetricsStorage::threadSafeLock_ held (see MetricsStorage.h).
#pragma once

#include <cstdint>
#include <string>

struct AdInfo {
    std::string adClient;
    std::string adId;
    std::string adCreativeId;
    std::string adUrl;
    std::string adTitle;
    std::string adPosition;  // "pre", "mid" or "post"
    std::string adLinear;    // "linear" for a linear ad
    std::string adCreativeType;
    std::string adSystem;
    int32_t isLinear = 0;    // resets to 1
    std::string adCreative;
    std::string adResolution;
    double adDuration = 0.0;      // whole seconds
    double adPlayDuration = 0.0;  // seconds
    int32_t adBitrate = 0;
    int32_t adPodPosition = 0;
    int32_t adPodIndex = 0;   // resets to -2
    int32_t adPodLength = 0;
    bool isBumper = false;
    int32_t adScheduledTime = 0;
    double adInterval = 0.0;  // seconds; resets to 0.0
    double adPbTime = 0.0;    // seconds

    AdInfo() { Reset(); }
    void Reset();
    bool operator==(const AdInfo& other) const;
    bool operator!=(const AdInfo& other) const { return !(*this == other); }
};

struct VQAdvertisementInformation {
    std::string adClient;
    std::string adId;
    std::string adCreativeId;
    std::string adPosition;
    int64_t adDuration = 0;  // ms
    std::string adResolution;
    int32_t adType = 0;      // 1 linear, 2 any other; resets to 2
    std::string adCreativeType;
    std::string adServer;
    std::string adUrl;
    std::string adTitle;
    int32_t internalAdState = 0;
    bool adPlaying = false;
    int64_t adPlaybackTime = 0;     // ms
    int64_t lastKeepAliveTime = 0;  // ms
    int32_t adPositionInPod = 0;
    int32_t adPodIndex = 0;         // resets to -2
    int32_t adPodLength = 0;
    int32_t adBitrate = 0;
    bool isBumper = false;
    int32_t adScheduleTime = 0;
    int64_t intervalStartTime = 0;  // ms
    double adPlayDuration = 0.0;    // seconds; resets to 0.0
    double adInterval = 0.0;        // seconds; resets to 0.0

    VQAdvertisementInformation() { Reset(); }
    void Reset();
    bool operator==(const VQAdvertisementInformation& other) const;
    bool operator!=(const VQAdvertisementInformation& other) const { return !(*this == other); }
};
