// Record parts that describe the stream: who is watching what (StreamID), the presentation
// (StreamInfo) and one segment or rendition (SegmentInfo).
//
// Plain values without bases or virtual operations. A new record equals a reset record:
// every constructor zero-fills and then calls Reset(). Copies are deep and memberwise.
// No locking of their own: MetricsStorage guards its working copies with threadSafeLock_;
// every other copy belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>

struct StreamID {
    std::string streamURL;
    std::string assetId;
    std::string assetName;
    std::string videoId;
    std::string subscriberId;  // as stored: the MD5 text when subscriber hashing is on
    std::string subscriberType;
    std::string subscriberTag;
    std::string sessionId;
    std::string mode;
    std::string dataSrc;
    std::string playerName;
    std::string domainName;
    std::string playerVersion;
    std::string playerModel;
    std::string playerBrand;
    std::string experimentName;
    std::string subPropertyId;
    std::string viewSessionId;
    std::string appSessionId;
    std::string basePlayerName;
    std::string basePlayerVersion;
    int64_t sst = 0;         // start time of the view, ms
    int64_t customerId = 0;
    bool isLiveKnown = false;  // decides whether isLive is written at all
    bool isLive = false;
    bool preload = false;
    std::string sourceType;
    std::string mediaType;

    StreamID() { Reset(); }
    void Reset();
    bool operator==(const StreamID& other) const;
    bool operator!=(const StreamID& other) const { return !(*this == other); }
};

struct StreamInfo {
    std::string maxRes;
    std::string minRes;
    std::string streamFormat;
    double maxFps = 0.0;
    double minFps = 0.0;
    double totalDuration = 0.0;  // seconds
    int32_t numOfProfile = 0;
    int32_t isSubtitleActive = 0;  // resets to 0, not -1
    std::string subtitleTrack;     // resets to "None"
    std::string audioTrack;        // resets to "None"
    int32_t isVDSActive = 0;       // resets to 0, not -1

    StreamInfo() { Reset(); }
    void Reset();
    bool operator==(const StreamInfo& other) const;
    bool operator!=(const StreamInfo& other) const { return !(*this == other); }
};

// Nothing in the library sets kdxBitrate, kdxQual, cbrQual, dur, seqNum, startTime,
// profileNum, cbrSize or kdxSize; they exist so the record matches the payload vocabulary.
struct SegmentInfo {
    int64_t timestamp = 0;
    std::string res;
    int64_t kdxBitrate = 0;
    int64_t cbrBitrate = 0;
    double kdxQual = 0.0;
    double cbrQual = 0.0;
    double dur = 0.0;
    int32_t seqNum = 0;
    double startTime = 0.0;
    double fps = 0.0;
    int32_t profileNum = 0;
    int32_t cbrProfileNum = 0;
    int32_t cbrSize = 0;
    int32_t kdxSize = 0;
    std::string vCodec;
    std::string aCodec;
    double downloadRate = 0.0;

    SegmentInfo() { Reset(); }
    void Reset();
    bool operator==(const SegmentInfo& other) const;
    bool operator!=(const SegmentInfo& other) const { return !(*this == other); }
};
