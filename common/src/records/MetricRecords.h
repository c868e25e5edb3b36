// One analytics record: MetricBundle = BundleSignature (header) + StreamingMetrics (parts).
//
// MetricsStorage keeps two working bundles and copies one out for every event, ad-event or
// statistics record; the probe senders hold copies until they can post them; the serializers
// read them. Plain values: a new record equals a reset record, copies are deep and memberwise
// (lists and the tag map element by element). No locking of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CustomTags.h"
#include "MetricRecordsAd.h"
#include "MetricRecordsClient.h"
#include "MetricRecordsStream.h"
#include "VQCommon.h"

struct BundleSignature {
    int32_t interval = 0;      // statistics interval, seconds
    int32_t playDuration = 0;  // whole seconds
    double pbTime = 0.0;       // seconds
    int64_t timestamp = 0;     // ms
    std::string version;       // KMaxSupportedEPSchemaVersion once built

    BundleSignature() { Reset(); }
    void Reset();
    bool operator==(const BundleSignature& other) const;
    bool operator!=(const BundleSignature& other) const { return !(*this == other); }
};

struct StreamingMetrics {
    StreamID streamId;
    StreamInfo streamInfo;
    std::vector<SegmentInfo> segmentInfos;
    ClientInfo clientInfo;
    std::vector<PlaybackInfo> playbackInfos;
    SDKInfo sdkInfo;
    AdInfo adInfo;
    ContentMetadata contentMetadata;
    Diagnostics diagnostics;
    PBEventInfo pbEventInfo;
    CustomTags customTags;  // sorted by key; copies share the map until one changes

    StreamingMetrics() { Reset(); }
    StreamingMetrics(const StreamingMetrics&) = default;
    StreamingMetrics(StreamingMetrics&&) = default;
    // By value: one copy-and-swap serves copy and move assignment alike.
    StreamingMetrics& operator=(StreamingMetrics other);
    void Reset();
    bool operator==(const StreamingMetrics& other) const;
    bool operator!=(const StreamingMetrics& other) const { return !(*this == other); }
};

struct MetricBundle {
    BundleSignature signature;
    StreamingMetrics metrics;

    MetricBundle() { Reset(); }
    void Reset();
    // This record becomes a copy of `source` (as by assignment), field by field, so that the
    // texts and lists it already holds keep their storage: a record reused for one event after
    // another allocates only where a text grew.
    void copyFrom(const MetricBundle& source);
    bool operator==(const MetricBundle& other) const;
    bool operator!=(const MetricBundle& other) const { return !(*this == other); }
};
