// MetricsStorage: the process-wide store of everything the core knows about the current
// playback session, and the builder of every event, ad-event and statistics record.
//
// Descriptive setters write their value into the store and at once into the two working
// records (eventBundle_, statsBundle_), so building a record only adds its own values (time,
// playback sample, event) and copies a working record out.
//
// Threads: application threads (probe reports, session API), the registrar thread
// (registration outcome), the statistics timer thread (statistics records) and the thread that
// starts the senders (populateDelayedInfo).
// Lock: one static, non-recursive leaf lock, threadSafeLock_, guards every member, class-level
// and instance alike. Every public operation takes it for its whole duration; the fill steps
// run inside with it already held. While it is held nothing else is locked, awaited or called
// except md5(). Code outside the store that touches the public members below holds it through
// a ScopedLock (or uses the locked accessors), and must not call a store operation meanwhile.
// Failures: operations store what they are given; the stated tests (non-positive durations,
// empty texts) are ignored silently. setStreamInfo returns false when the customer id cannot be
// read as a 64-bit number (the record parts filled before that point stay filled).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "MetricRecords.h"
#include "VQPathweaveTypes.h"
#include "VQThreadLock.h"

class MetricsStorage {
 public:
    // The command index that the probe's automatic restart uses.
    static constexpr int64_t kAutoRestartCmdId = -200;
    // Statistics interval used when the back end gives none (or a non-positive one).
    static constexpr int32_t kDefaultStatsIntervalSec = 30;

    // Holds threadSafeLock_ for its scope, for code outside the store that reads or writes the
    // public members. Do not call any store operation while holding it (the lock is not
    // recursive).
    class VQ_SCOPED_CAPABILITY ScopedLock {
     public:
        ScopedLock() VQ_ACQUIRE(threadSafeLock_) : guard_(threadSafeLock_) {}
        ~ScopedLock() VQ_RELEASE() {}
     private:
        VQLockGuard guard_;
    };

    // ---- creation and reset
    static MetricsStorage* instance();  // created on first use, never destroyed; thread-safe
    // Starts the store for a new session command. Per-view values go back to their defaults;
    // the permissions, customer endpoint parameters and a few descriptive texts survive. The
    // customer progress marks belong to one view: every reset clears them except the probe's
    // automatic restart (kAutoRestartCmdId), which continues the same view.
    void reset(int64_t cmdId);
    bool newSessionId();
    static std::string get_uuid_v4();  // 8-4-4-4-12 lower-case hex, RFC 4122 version 4

    // ---- customer, player and device data (class-level)
    static bool setCustomerInfo(const std::string& customerID, const std::string& subscriberID,
                                const std::string& subscriberType,
                                const std::string& subscriberTag, int hash);
    static bool updateSubscriber(const std::string& subscriberID,
                                 const std::string& subscriberType,
                                 const std::string& subscriberTag);
    static bool setPlayerDomainInfo(const std::string& playerName, const std::string& domainName);
    static bool setDeviceInfo(const std::string& brand, const std::string& model,
                              const std::string& os, const std::string& osVersion,
                              const std::string& netOperator, const std::string& screenWidth,
                              const std::string& screenHeight, const std::string& deviceType);
    static void setPlayerInfo(const char* brand, const char* model, const char* version);
    static bool setBasePlayerInfo(const std::string& name, const std::string& version);
    static bool setViewSessionId(const std::string& id);
    static bool setAppSessionId(const std::string& id);
    static bool getCustomerInfo(std::string& customerID, std::string& subscriberID,
                                std::string& subscriberType, std::string& subscriberTag);
    static bool getPlayerDomainInfo(std::string& playerName, std::string& domainName);
    static bool getDeviceInfo(std::string& brand, std::string& model, std::string& os,
                              std::string& osVersion, std::string& netOperator,
                              std::string& screenWidth, std::string& screenHeight);
    // Player brand, model and version as registered (read by the customer payloads).
    static bool getPlayerInfo(std::string& brand, std::string& model, std::string& version);
    static void disableVRTBuffering(bool disable);

    bool setExperimentName(const std::string& name);
    bool setSubPropertyId(const std::string& id);
    std::string getPlayerPlatform();
    std::string getPlayerComponent();
    std::string getNetworkType();
    std::string getSDKVersion();

    // ---- playback measurements
    bool setPlaybackTime(int64_t ms);
    int64_t playbackTime();
    bool setTotalDuration(int64_t ms);  // ignored unless ms > 0
    int64_t getTotalDuration();
    bool setIsLive(bool isLive);
    bool getIsLive();
    bool setPreload(bool preload);
    void setPlaybackDuration(int64_t ms);
    bool setLatency(int32_t ms);
    int32_t getLatency();
    bool setAdLatency(int32_t ms);
    bool setPauseDuration(int64_t ms);  // ignored unless ms > 0
    bool setSeekDuration(int64_t ms);
    bool setAdPauseDuration(int64_t ms);
    void reportBuffering(int64_t ms, bool duringSeek);    // ignored unless ms > 0
    void reportAdBuffering(int64_t ms, bool duringSeek);  // ignored unless ms > 0
    int32_t getSumBuffWaitCIRR();
    void reportUpSwitch();
    void reportDownSwitch();
    void reportFrameLoss(int32_t frames);
    bool setDownloadRate(int32_t rate);
    bool getDownloadRate(double& rate);  // the latest sample
    double getDownloadRate();            // the same, for callers that want a value
    int32_t getCurrentCBRBitrate();

    // ---- records (each returns a deep copy in out)
    bool getSerializedEventRecord(const std::string& event, const std::string& description,
                                  MetricBundle& out);
    // false, out untouched, when less than one whole second of the interval has passed
    bool getSerializedStatsRecord(MetricBundle& out);
    bool getSerializedAdEventRecord(const std::string& event, const std::string& description,
                                    MetricBundle& out);

    // ---- fill operations (lock taken; inside the store the unlocked forms run)
    void populateClientInformation();
    bool populateStreamID(bool liveKnown);  // false when the customer id is not a number
    void populateContentMetadata();
    void populateSDKInfo();
    void populateStreamInfoInternal(MetricBundle& record);
    // populateStreamInfoInternal on both working records, under one hold of the lock.
    void populateWorkingRecordsStreamInfo();
    void populateResAndFPS();
    void populateHintFileVersion();
    void populateMediaTrackInfo();
    void populateDelayedInfo(MetricBundle& record);

    // ---- descriptive setters and getters
    bool setStreamInfo(const std::string& manifestURL, const std::string& metaURL,
                       const std::string& assetId, const std::string& assetName,
                       const std::string& videoId);
    bool setAssetInfo(const std::string& assetId, const std::string& assetName,
                      const std::string& videoId);
    bool setAssetMetadata(const std::string& contentType, const std::string& drmProtection,
                          const std::string& episodeNumber, const std::string& genre,
                          const std::string& season, const std::string& seriesTitle);
    void updateManifestURL(const std::string& url);
    void updateDrmProtection(const std::string& drm);
    void setSourceType(const std::string& sourceType);
    void setAdditionalStreamInfo(const std::string& streamFormat, const std::string& mediaType,
                                 const std::string& sourceType);
    void setCDN(const std::string& cdn);
    bool setNetworkType(VQPathweaveSDK::VQConnectionInfo value);  // false outside 0..8
    void setNetworkInfo(int64_t asn, const std::string& sourceHostName,
                        const std::string& networkType, const std::string& netOperator);
    bool setLocation(double latitude, double longitude);
    void getLocation(double& latitude, double& longitude);
    void setWifiSSID(const std::string& ssid);
    void setWifiDataRate(int32_t rate);                     // ignored unless rate > 0
    void setWifiSignalStrengthPercentage(double percent);   // ignored unless percent > 0
    void setAppData(const std::string& name, const std::string& version);
    void setVideoQuality(const std::string& quality);
    void setDeviceCapabilities(const std::string& capabilities);
    void setDeviceID(const std::string& id);
    void setDeviceMarketingName(const std::string& name);
    void setSDKVersion(const std::string& version);
    void setPlayerResolution(int32_t width, int32_t height);  // ignored unless both > 0
    void setCBRResolution(const std::string& resolution);
    void setIPAddress(const std::string& address);  // resolved manifest host
    std::string getIPAddress();
    // First resolutions and frame rates win, a non-zero count replaces the count; otherText,
    // the stream format, is taken only while the store still holds "UNKNOWN".
    bool setStreamMediaInfo(const std::string& maxRes, const std::string& minRes,
                            const std::string& otherText, float maxFps, float minFps,
                            uint32_t profileCount);
    bool getStreamMediaInfo(std::string& maxRes, std::string& minRes, std::string& streamFormat,
                            double& maxFps, double& minFps, uint32_t& profileCount);
    void setMediaTrackInfo(int32_t subtitleActive, const char* subtitleTrack,
                           const char* audioTrack, int32_t vdsActive);
    void addChunkInfo(const SegmentInfo& segment);
    bool setCustomMetadata(const std::string& key, const std::string& value);
    std::map<std::string, std::string> getCustomMetadata();

    // ---- registration configuration
    // A missing, zero or negative interval is stored as kDefaultStatsIntervalSec.
    bool setRegistrationInfo(int32_t statsInterval, const std::string& producerURL,
                             int64_t backendTimestamp, const std::string& mode, double cfValue,
                             int32_t maxStepsUp, int32_t maxStepsDown, bool fernwick,
                             bool videoQoE, bool adQoE);
    int32_t getBackendStatsInterval();  // seconds, always > 0
    int64_t getBackendTimestamp();
    std::string getBackendProducerUrl();
    bool getMode(std::string& mode);
    bool getManifestURL(std::string& url);
    bool getStreamInfo(std::string& manifestURL, std::string& metaURL, std::string& assetId,
                       std::string& assetName, std::string& videoId);
    bool getContentMetadata(std::string& assetId, std::string& assetName, std::string& videoId,
                            std::string& contentType, std::string& drmProtection,
                            std::string& episodeNumber, std::string& genre, std::string& season,
                            std::string& seriesTitle);
    double getCFValue();
    int32_t getMaxStepsUp();
    int32_t getMaxStepsDown();
    bool getFernwickPermission();
    bool getVideoQoEPermission();
    bool getAdQoEPermission();

    // ---- locked accessors for the members the probe, senders and session API share
    void setMode(const std::string& mode);             // mode_ only
    void setRecordsMode(const std::string& mode);      // streamId.mode of both working records
    void setRecordsLive(bool isLive, bool isLiveKnown);  // streamId of both working records
    int64_t getServerTimeOffset();
    void setServerTimeOffset(int64_t offsetMs);
    void setRenditionChange(const PlaybackInfo& change);
    void setComponentType(const std::string& component);
    void setCustomerRoutingEnabled(bool enabled);
    bool isCustomerRoutingEnabled();
    void clearProgressMarks();

    // ---- the probe's kept ad record, shared with the ad-event builder
    // The store refers to the probe's record without owning it; nullptr detaches. Both the
    // store and the probe touch the record only with threadSafeLock_ held: the probe edits it
    // through editAdInformation or under a ScopedLock. reset() detaches it.
    void attachAdInformation(VQAdvertisementInformation* ad);
    bool isAdInformationAttached();
    // Runs edit on the attached record with the lock held; false (edit not run) when none is
    // attached. edit must not call the store or take another lock.
    bool editAdInformation(const std::function<void(VQAdvertisementInformation&)>& edit);
    bool readAdInformation(VQAdvertisementInformation& out);  // false when none attached

    // ---- customer endpoints
    void setPelloraParameters(const std::string& endpointURL, const std::string& apiKey,
                              const std::string& sessionId, const std::string& contentId);
    void setQuaymarkParameters(const std::string& endpointURL, const std::string& token,
                               const std::string& profileId, const std::string& contentId);
    bool getPelloraEndpointURL(std::string& url);   // the override, else the built-in default
    bool getQuaymarkEndpointURL(std::string& url);  // the override, else the built-in default
    void getPelloraParameters(std::string& apiKey, std::string& sessionId,
                              std::string& contentId);
    void getQuaymarkParameters(std::string& token, std::string& profileId,
                               std::string& contentId);

    // Touches no member. "unknown" for an empty URL, "Unknown" when nothing matches.
    static std::string getSourceTypeFromManifestURL(const std::string& url);

    // ---- public data; read or write only under ScopedLock (or through the accessors above)
    static VQThreadLock& threadSafeLock_;
    static std::string componentType_ VQ_GUARDED_BY(threadSafeLock_);
    std::string mode_ VQ_GUARDED_BY(threadSafeLock_);
    int64_t serverTimeOffset_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    PlaybackInfo renditionChange_ VQ_GUARDED_BY(threadSafeLock_);
    VQAdvertisementInformation* adInformation_ VQ_GUARDED_BY(threadSafeLock_) = nullptr;
    bool customerRoutingEnabled_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark10Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark25Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark50Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark75Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark95Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool progressMark99Sent_ VQ_GUARDED_BY(threadSafeLock_) = false;
    CustomTags customMetadata_ VQ_GUARDED_BY(threadSafeLock_);
    MetricBundle eventBundle_ VQ_GUARDED_BY(threadSafeLock_);
    MetricBundle statsBundle_ VQ_GUARDED_BY(threadSafeLock_);

 private:
    MetricsStorage();
    MetricsStorage(const MetricsStorage&) = delete;
    MetricsStorage& operator=(const MetricsStorage&) = delete;

    // Unlocked steps; the caller holds threadSafeLock_.
    void resetLocked(int64_t cmdId) VQ_REQUIRES(threadSafeLock_);
    void newSessionIdLocked() VQ_REQUIRES(threadSafeLock_);
    void populateClientInformationLocked() VQ_REQUIRES(threadSafeLock_);
    bool populateStreamIDLocked(bool liveKnown) VQ_REQUIRES(threadSafeLock_);
    void populateContentMetadataLocked() VQ_REQUIRES(threadSafeLock_);
    void populateSDKInfoLocked() VQ_REQUIRES(threadSafeLock_);
    void populateStreamInfoLocked(MetricBundle& record) VQ_REQUIRES(threadSafeLock_);
    void populateResAndFPSLocked() VQ_REQUIRES(threadSafeLock_);
    void setSourceTypeLocked(const std::string& sourceType) VQ_REQUIRES(threadSafeLock_);
    void restartStatsIntervalLocked(int64_t now) VQ_REQUIRES(threadSafeLock_);
    void fillSignatureLocked(MetricBundle& bundle, int64_t now) VQ_REQUIRES(threadSafeLock_);
    static std::string subscriberForReportLocked() VQ_REQUIRES(threadSafeLock_);

    // ---- class-level data
    static std::string customerID_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string subscriberID_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string subscriberType_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string subscriberTag_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string subscriberIDmd5_ VQ_GUARDED_BY(threadSafeLock_);
    static bool hashSubscriberID_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string playerName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string domainName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceBrand_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceModel_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string os_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string osVersion_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string netOperator_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string screenWidth_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string screenHeight_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceType_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string platform_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string networkType_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string appName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string appVersion_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceID_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceMarketingName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string deviceCapabilities_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string experimentName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string subPropertyId_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string viewSessionId_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string appSessionId_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string basePlayerName_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string basePlayerVersion_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string playerBrand_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string playerModel_ VQ_GUARDED_BY(threadSafeLock_);
    static std::string playerVersion_ VQ_GUARDED_BY(threadSafeLock_);
    static bool disableVRT_ VQ_GUARDED_BY(threadSafeLock_);
    static int64_t activeCmd_ VQ_GUARDED_BY(threadSafeLock_);

    // ---- instance data (reset values in resetLocked; "kept" members survive a reset)
    double latitude_ VQ_GUARDED_BY(threadSafeLock_) = -1.0;
    double longitude_ VQ_GUARDED_BY(threadSafeLock_) = -1.0;
    std::string wifiSSID_ VQ_GUARDED_BY(threadSafeLock_);
    std::string wifiDataRate_ VQ_GUARDED_BY(threadSafeLock_);
    std::string wifiSignalStrength_ VQ_GUARDED_BY(threadSafeLock_);
    std::string cdn_ VQ_GUARDED_BY(threadSafeLock_);
    std::string sourceHostName_ VQ_GUARDED_BY(threadSafeLock_);
    int64_t asn_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    std::string playerResolution_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string ipAddress_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string manifestURL_ VQ_GUARDED_BY(threadSafeLock_);
    std::string metaURL_ VQ_GUARDED_BY(threadSafeLock_);
    std::string assetId_ VQ_GUARDED_BY(threadSafeLock_);
    std::string assetName_ VQ_GUARDED_BY(threadSafeLock_);
    std::string videoId_ VQ_GUARDED_BY(threadSafeLock_);
    std::string contentType_ VQ_GUARDED_BY(threadSafeLock_);
    std::string drmProtection_ VQ_GUARDED_BY(threadSafeLock_);
    std::string episodeNumber_ VQ_GUARDED_BY(threadSafeLock_);
    std::string genre_ VQ_GUARDED_BY(threadSafeLock_);
    std::string season_ VQ_GUARDED_BY(threadSafeLock_);
    std::string seriesTitle_ VQ_GUARDED_BY(threadSafeLock_);
    std::string sourceType_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string sessionId_ VQ_GUARDED_BY(threadSafeLock_);
    int64_t onloadRecordTime_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    int64_t intervalStartTime_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int64_t playbackTime_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int64_t playbackDuration_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int64_t totalDuration_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    bool isLive_ VQ_GUARDED_BY(threadSafeLock_) = false;
    bool preload_ VQ_GUARDED_BY(threadSafeLock_) = false;
    int32_t latency_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    int32_t adLatency_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    int32_t pauseDuration_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t seekDuration_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int64_t adPauseDuration_ VQ_GUARDED_BY(threadSafeLock_) = -1;  // kept
    int32_t frameLoss_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    int32_t lastBufferingDuration_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t sumBuffWait_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t sumBuffWaitCIRR_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t sumBuffWaitVRT_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t adSumBuffWait_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t adSumBuffWaitCIRR_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t adSumBuffWaitVRT_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t upShiftCount_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t downShiftCount_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t downloadRate_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    // 64-bit: many samples must not overflow.
    int64_t downloadRateSum_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int64_t downloadRateCount_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t currentCBRBitrate_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    std::string cbrResolution_ VQ_GUARDED_BY(threadSafeLock_);
    std::string streamFormat_ VQ_GUARDED_BY(threadSafeLock_) = "UNKNOWN";
    std::string maxResolution_ VQ_GUARDED_BY(threadSafeLock_);
    std::string minResolution_ VQ_GUARDED_BY(threadSafeLock_);
    float maxFps_ VQ_GUARDED_BY(threadSafeLock_) = -1.0f;
    float minFps_ VQ_GUARDED_BY(threadSafeLock_) = -1.0f;
    int32_t profileCount_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    std::string hintFileVersion_ VQ_GUARDED_BY(threadSafeLock_);
    int32_t statsInterval_ VQ_GUARDED_BY(threadSafeLock_) = kDefaultStatsIntervalSec;
    std::string producerURL_ VQ_GUARDED_BY(threadSafeLock_);
    int64_t backendTimestamp_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    double cfValue_ VQ_GUARDED_BY(threadSafeLock_) = 1.0;
    int32_t maxStepsUp_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    int32_t maxStepsDown_ VQ_GUARDED_BY(threadSafeLock_) = -1;
    bool fernwickPermission_ VQ_GUARDED_BY(threadSafeLock_) = false;  // kept
    bool videoQoEPermission_ VQ_GUARDED_BY(threadSafeLock_) = false;  // kept
    bool adQoEPermission_ VQ_GUARDED_BY(threadSafeLock_) = false;  // kept
    SegmentInfo lastSegment_ VQ_GUARDED_BY(threadSafeLock_);
    bool hasLastSegment_ VQ_GUARDED_BY(threadSafeLock_) = false;
    int32_t subtitleActive_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    int32_t vdsActive_ VQ_GUARDED_BY(threadSafeLock_) = 0;
    std::string subtitleTrack_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string audioTrack_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string videoQuality_ VQ_GUARDED_BY(threadSafeLock_);
    std::string sdkVersion_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string customerEndpointURL_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string quaymarkToken_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string quaymarkProfileId_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string customerContentId_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string pelloraApiKey_ VQ_GUARDED_BY(threadSafeLock_);  // kept
    std::string pelloraSessionId_ VQ_GUARDED_BY(threadSafeLock_);  // kept
};
