// Record parts about the client and the playback: device and network (ClientInfo), one
// playback sample (PlaybackInfo), SDK versions, content metadata, diagnostics and the
// playback event of an event record (PBEventInfo).
//
// Plain values without bases or virtual operations; a new record equals a reset record, copies
// are deep. No locking of their own (see MetricRecordsStream.h).
#pragma once

#include <cstdint>
#include <string>

struct ClientInfo {
    std::string location;  // "<lat>' <lon>''", six decimals each
    double latitude = 0.0;
    double longitude = 0.0;
    std::string netOperator;
    std::string cdn;
    std::string nwType;
    int64_t asn = 0;
    std::string sourceHostName;
    std::string playerRes;
    std::string platform;
    std::string model;
    std::string brand;
    std::string osVersion;
    std::string scrnRes;
    std::string device;
    std::string userAgent;  // never filled by the store
    std::string wifiSSID;
    std::string wifiDataRate;
    std::string signalStrength;
    std::string videoQuality;
    std::string deviceId;
    std::string deviceMarketingName;
    std::string appName;
    std::string appVersion;
    std::string deviceCapabilities;

    ClientInfo() { Reset(); }
    void Reset();
    bool operator==(const ClientInfo& other) const;
    bool operator!=(const ClientInfo& other) const { return !(*this == other); }
};

struct PlaybackInfo {
    int64_t timestamp = 0;
    double latency = 0.0;     // ms
    double buffWait = 0.0;    // ms
    std::string buffWaitType; // "CIRR" (stall) or "VRT" (during a seek)
    int32_t frameLoss = 0;
    double bwInUse = 0.0;     // mean download rate / 1024
    double pbTime = 0.0;      // seconds
    double sumBuffWait = 0.0;
    double sumBuffWaitCIRR = 0.0;
    double sumBuffWaitVRT = 0.0;
    int32_t upShiftCount = 0;
    int32_t downShiftCount = 0;
    int64_t pauseDuration = 0;  // ms
    int64_t seekDuration = 0;   // ms
    double progressMark = 0.0;  // percent of the content duration
    int64_t bitrate = 0;
    int64_t prevBitrate = 0;
    int32_t resWidth = 0;
    int32_t resHeight = 0;
    int32_t prevResWidth = 0;
    int32_t prevResHeight = 0;

    PlaybackInfo() { Reset(); }
    void Reset();
    bool operator==(const PlaybackInfo& other) const;
    bool operator!=(const PlaybackInfo& other) const { return !(*this == other); }
};

struct SDKInfo {
    std::string sdkVersion;
    std::string hFileVersion;

    SDKInfo() { Reset(); }
    void Reset();
    bool operator==(const SDKInfo& other) const;
    bool operator!=(const SDKInfo& other) const { return !(*this == other); }
};

struct ContentMetadata {
    std::string assetId;
    std::string assetName;
    std::string contentType;
    std::string drmProtection;
    std::string episodeNumber;
    std::string genre;
    std::string season;
    std::string seriesTitle;
    std::string videoId;

    ContentMetadata() { Reset(); }
    void Reset();
    bool operator==(const ContentMetadata& other) const;
    bool operator!=(const ContentMetadata& other) const { return !(*this == other); }
};

// Nothing sets sdkBootupTime and no payload writes it.
struct Diagnostics {
    int64_t sdkBootupTime = 0;

    Diagnostics() { Reset(); }
    void Reset();
    bool operator==(const Diagnostics& other) const;
    bool operator!=(const Diagnostics& other) const { return !(*this == other); }
};

struct PBEventInfo {
    std::string event;
    std::string desc;
    std::string eventId;  // the store sets it to the event name
    double pbTime = 0.0;  // seconds

    PBEventInfo() { Reset(); }
    void Reset();
    bool operator==(const PBEventInfo& other) const;
    bool operator!=(const PBEventInfo& other) const { return !(*this == other); }
};
