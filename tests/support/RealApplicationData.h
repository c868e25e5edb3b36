// The descriptive data a real application reports beside its playback events, in one place, so
// that the session benchmark (through the session API), the payload benchmark and the payload
// identity test (straight into a record) carry the same values:
//   experiment name and sub-property; base player and app data; view and app session ids;
//   Wi-Fi SSID, video quality and device capabilities; device id and marketing name;
//   presentation size and player resolution; network info (ASN, CDN host, type, operator);
//   stream info; an ABR switch and a download rate.
// And the custom metadata tags of the tag sweep: tag i has a 15-byte key (the longest text the
// standard library keeps without an allocation) and a 34-byte value, the shape of an
// application's "name=value;..." tags.
//
// applyTo writes what those reports leave in a record (the store's fill rules), for code that
// builds records without a session. Plain data and functions; no state. Header-only: the
// benchmarks include it from here too.
#pragma once

#include <cstdio>
#include <string>

#include "MetricRecords.h"

namespace RealApplicationData {

// Before the session start: class-level data that the session start copies into the records.
constexpr const char* kExperimentName = "player-abr-ladder-2027q1-variant-b";
constexpr const char* kSubPropertyId = "sports-live-eu-west";
constexpr const char* kBasePlayerName = "AVPlayer";
constexpr const char* kBasePlayerVersion = "17.5.1";
constexpr const char* kAppName = "Acme Sports";
constexpr const char* kAppVersion = "8.14.2 (20931)";
constexpr const char* kViewSessionId = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr const char* kAppSessionId = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr const char* kDeviceCapabilities = "HDR10,DolbyVision,HEVC,AVC,AAC,EAC3,Atmos";
constexpr const char* kDeviceId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
constexpr const char* kDeviceMarketingName = "iPhone 15 Pro Max";

// After the session start: per-session data (the session start clears it).
constexpr const char* kWifiSSID = "AcmeHome-5G";
constexpr const char* kVideoQuality = "UHD";
constexpr int kPresentationWidth = 1920;
constexpr int kPresentationHeight = 1080;
constexpr int kPlayerWidth = 1290;
constexpr int kPlayerHeight = 2796;
constexpr const char* kPlayerResolution = "1290x2796";
constexpr long kAsn = 3320;
constexpr const char* kCdnHost = "edge-fra-12.cdn.acme-media.net";
constexpr const char* kNetworkType = "Wifi";
constexpr const char* kNetworkOperator = "Deutsche Telekom";
constexpr const char* kStreamFormat = "HLS";
constexpr const char* kMediaType = "video";
constexpr const char* kSourceType = "HLS";
constexpr int kAbrPreviousBitrate = 2500000;
constexpr int kAbrNextBitrate = 5000000;
constexpr int kDownloadRate = 5400000;

inline std::string customTagKey(int i) {
    char text[32];
    std::snprintf(text, sizeof text, "custom_tag_%04d", i);
    return text;
}

inline std::string customTagValue(int i) {
    char text[48];
    std::snprintf(text, sizeof text, "segment=sports;tier=premium;n=%04d", i);
    return text;
}

// What the reports above leave in a record (the statistics record's view: the download rate's
// mean and the up-switch count in its last sample, the switch's segment at the front).
inline void applyTo(MetricBundle& record) {
    StreamID& id = record.metrics.streamId;
    id.experimentName = kExperimentName;
    id.subPropertyId = kSubPropertyId;
    id.basePlayerName = kBasePlayerName;
    id.basePlayerVersion = kBasePlayerVersion;
    id.viewSessionId = kViewSessionId;
    id.appSessionId = kAppSessionId;
    id.mediaType = kMediaType;
    id.sourceType = kSourceType;
    ClientInfo& client = record.metrics.clientInfo;
    client.appName = kAppName;
    client.appVersion = kAppVersion;
    client.deviceCapabilities = kDeviceCapabilities;
    client.deviceId = kDeviceId;
    client.deviceMarketingName = kDeviceMarketingName;
    client.wifiSSID = kWifiSSID;
    client.videoQuality = kVideoQuality;
    client.playerRes = kPlayerResolution;
    client.asn = kAsn;
    client.sourceHostName = kCdnHost;
    client.nwType = kNetworkType;
    client.netOperator = kNetworkOperator;
    record.metrics.streamInfo.streamFormat = kStreamFormat;
    SegmentInfo next;
    next.timestamp = record.signature.timestamp;
    next.cbrBitrate = kAbrNextBitrate;
    record.metrics.segmentInfos.insert(record.metrics.segmentInfos.begin(), next);
    if (!record.metrics.playbackInfos.empty()) {
        PlaybackInfo& last = record.metrics.playbackInfos.back();
        last.bwInUse = kDownloadRate / 1024.0;
        last.upShiftCount = 1;
    }
}

}  // namespace RealApplicationData
