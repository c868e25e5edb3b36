/*
 * Public flat API of the library: the plain structures exchanged with the platform layer and
 * the exported c_* functions. This header compiles as C and as C++.
 *
 * Ownership: every text is a NUL-terminated UTF-8 string owned by the caller and valid only
 * for the call; a null pointer means the text is not given. The library reads the structures
 * during the call and never keeps or releases anything they point to.
 *
 * Threads: the functions may be called from any application thread; the structures carry no
 * state of their own and need no lock.
 */
#ifndef VQPATHWEAVE_C_H
#define VQPATHWEAVE_C_H

#include <stdbool.h>
#include <stdint.h>

#include "VQExport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Integer types with the numbering of VQPathweaveSDK::VQAdState and VQConnectionInfo. */
typedef int32_t _VQCAdState;
typedef int32_t _VQCConnectionInfo;

/* Descriptive data of the content, in the order of VQPathweaveSDK::VQContentMetadata. */
typedef struct _VQCContentMetadata {
  const char* assetId;
  const char* assetName;
  const char* videoId;
  const char* contentType;
  const char* drmProtection;
  const char* episodeNumber;
  const char* genre;
  const char* season;
  const char* seriesTitle;
} _VQCContentMetadata;

/* One segment of a rendition. */
typedef struct _VQCChunkInfo {
  int32_t trackIdx;
  int32_t bitrate;
  int32_t sequence;
  int32_t startTime;
  int32_t startByte;
  int32_t endByte;
  int32_t duration;
  const char* resourceURL;
} _VQCChunkInfo;

/* One rendition; chunks may be null, chunkCount gives the entries of chunks. */
typedef struct _VQCRepresentation {
  int32_t trackIdx;
  int32_t bitrate;
  int32_t width;
  int32_t height;
  const char* codecIdentifier;
  _VQCChunkInfo** chunks;
  int32_t chunkCount;
} _VQCRepresentation;

/* The stream's structure; representationCount gives the entries of representations. */
typedef struct _VQCPresentationInfo {
  int32_t isLive; /* non-zero for a live stream */
  int32_t duration; /* milliseconds */
  int32_t representationCount;
  _VQCRepresentation** representations;
} _VQCPresentationInfo;

/* The rendition the player switched to. */
typedef struct _VQCRenditionInfo {
  int64_t bitrate;
  int32_t width;
  int32_t height;
  double frameRate;
  const char* aCodec;
  const char* vCodec;
} _VQCRenditionInfo;

/* One ad as the application describes it. adPodLendth is the pod length; the misspelt name
 * is part of the exported interface and stays as it is. */
typedef struct _VQCAdInfo {
  const char* adClient;
  const char* adId;
  const char* adPosition;
  const char* adCreativeId;
  const char* adCreativeType;
  int32_t adType; /* 1 linear, any other value non-linear */
  const char* adServer;
  const char* adResolution;
  const char* adUrl;
  const char* adTitle;
  double adDuration;
  int32_t adPositionInPod;
  int32_t adPodIndex;
  int32_t adPodLendth;
  bool isBumper;
  int32_t adBitrate;
  int32_t adScheduleTime;
} _VQCAdInfo;

/* ---- Flat API functions (c_*) ---------------------------------------------------------------
 * Each function converts its plain arguments and calls one operation of the core's session
 * API on the calling thread. Null texts count as empty texts (except the subscriber id of
 * c_updateSubscriber, where a null id makes the call do nothing); null structure pointers make
 * the call do nothing (except the content metadata of c_initializeSession2: nine null texts);
 * arrays are read up to their count and not at all for a count of 0 or less; enumerated values
 * the mappings do not know take a default. No exception leaves these functions: a failure
 * inside the core is logged and the function returns its failure value (false, -1) or nothing.
 * ------------------------------------------------------------------------------------------- */

/* Completion of a session start: the command index the start returned, the status (1
 * registered, 2 registration failed, 3 older or discarded session; anything else reaches the
 * callback as 1), a description owned by the library and valid only during the call, and the
 * back end's permission flag. Called on the library's registrar thread (or, for a discarded
 * start, on the thread of the start that displaced it) while the session lock is held. So the
 * calls that need that lock are refused from inside the call, on that thread, each with one
 * warning line: c_initializeSession2 returns -1, and setting presentation, rendition, ABR
 * switch or media-track data does nothing. Every other call may be made. */
typedef void (*VQCSessionInitializationCompletedCallback)(int cmdIdx, int status,
                                                           const char* description,
                                                           bool fernwickPermission);

/* Initialisers of the plain structures (a null pointer is ignored). */
VQ_EXPORT void c_initChunkInfo(_VQCChunkInfo* chunk);
VQ_EXPORT void c_initRepresentationInfo(_VQCRepresentation* representation);
VQ_EXPORT void c_initPresentationInfo(_VQCPresentationInfo* presentation);

/* Status and registration. c_getVersion's text belongs to the library and lives as long as
 * the process. c_registerVQPathweave returns false when player name, customer id or component
 * is empty. */
VQ_EXPORT const char* c_getVersion(void);
VQ_EXPORT bool c_getRegistrationStatus(void);
VQ_EXPORT bool c_registerVQPathweave(const char* playerName, const char* customerID,
                                     const char* component, const char* subscriberID,
                                     const char* domainName, const char* subscriberType,
                                     const char* subscriberTag, int hashSubscriberID);
VQ_EXPORT int c_setPelloraEndpoint(const char* endpointURL, const char* apiKey,
                                   const char* sessionID, const char* cId);
VQ_EXPORT int c_setQuaymarkEndpoint(const char* endpointURL, const char* jwtToken,
                                    const char* profileID, const char* cId);
VQ_EXPORT void c_updateSubscriber(const char* subscriberID, const char* subscriberType,
                                  const char* subscriberTag);

/* Descriptive information. A screen width or height of -1 means "not known". */
VQ_EXPORT void c_reportDeviceInfo(const char* brand, const char* deviceModel, const char* osName,
                                  const char* osVersion, const char* telecomOperator,
                                  int screenWidth, int screenHeight, const char* deviceType);
VQ_EXPORT void c_reportExperimentName(const char* experimentName);
VQ_EXPORT void c_reportSubPropertyID(const char* subPropertyID);
VQ_EXPORT void c_reportViewSessionID(const char* viewSessionID);
VQ_EXPORT void c_reportAppSessionID(const char* appSessionID);
VQ_EXPORT void c_reportPreload(bool preload);
VQ_EXPORT void c_reportBasePlayerInfo(const char* basePlayerName, const char* basePlayerVersion);
VQ_EXPORT void c_reportPlayerInfo(const char* brand, const char* model, const char* version);
VQ_EXPORT void c_reportAppData(const char* appName, const char* appVersion);
VQ_EXPORT void c_reportWifiSSID(const char* ssid);
VQ_EXPORT void c_reportVideoQuality(const char* videoQuality);
VQ_EXPORT void c_reportDeviceCapabilities(const char* capabilities);
VQ_EXPORT void c_reportSDKVersion(const char* sdkVersion);
VQ_EXPORT void c_reportDeviceID(const char* deviceID);
VQ_EXPORT void c_reportDeviceMarketingName(const char* marketingName);
VQ_EXPORT void c_reportCustomMetadata(const char* key, const char* value);
VQ_EXPORT void c_reportNetworkInfo(int64_t asn, const char* sourceHostName,
                                   const char* networkType, const char* networkOperator);
VQ_EXPORT void c_reportStreamInfo(const char* streamFormat, const char* mediaType,
                                  const char* sourceType);

/* Session start. The mode is accepted for compatibility and never passed on: every session
 * starts with bitrate optimisation disabled. Every call replaces the callback, which serves
 * all session starts. Returns the session command index (1 for the first start), -1 when the
 * start failed. */
VQ_EXPORT int c_initializeSession2(int mode, const char* registrationURI, const char* manifestURL,
                                   const char* metaURL, const _VQCContentMetadata* metadata,
                                   VQCSessionInitializationCompletedCallback callback);
VQ_EXPORT void c_setPresentationInformation(const _VQCPresentationInfo* presentation);
VQ_EXPORT void c_reportRenditionInformation(const _VQCRenditionInfo* rendition);
VQ_EXPORT void c_reportChunkRequest(const _VQCChunkInfo* chunk);
VQ_EXPORT void c_reportABRSwitch(int prevBitrate, int newBitrate);

/* Playback reports. Player state: 1 paused, 2 stopped, any other value playing. Network type:
 * 1..8 kept, any other value 0. Metric: 1..3 kept, any other value 0 (latency). Dimension:
 * always the CDN. Ad state: 2..15 kept, any other value 1 (ad request). Positions are in
 * milliseconds. */
VQ_EXPORT void c_reportPlayerState(int state);
VQ_EXPORT void c_reportUserInitiatedPlayback(void);
VQ_EXPORT void c_reportBufferingStarted(void);
VQ_EXPORT void c_reportBufferingCompleted(void);
VQ_EXPORT void c_reportPlayerSeekStarted(void);
VQ_EXPORT void c_reportPlayerSeekCompleted(int positionMs);
VQ_EXPORT void c_reportPlaybackPosition(int positionMs);
VQ_EXPORT void c_reportPlaybackRateChange(void);
VQ_EXPORT void c_reportVolumeChange(const char* volume);
VQ_EXPORT void c_reportError(const char* error, int positionMs);
VQ_EXPORT void c_reportDownloadRate(int rate);
VQ_EXPORT void c_reportFrameLoss(int frames);
VQ_EXPORT void c_reportPresentationSize(int width, int height);
VQ_EXPORT void c_reportPlayerResolution(int width, int height);
VQ_EXPORT void c_reportNetworkType(_VQCConnectionInfo networkType);
VQ_EXPORT void c_reportWifiSignalStrenthPercentage(double percent);
VQ_EXPORT void c_reportWifiDataRate(int rate);
VQ_EXPORT void c_reportMetricValue(int metric, const char* value);
VQ_EXPORT void c_reportDimensionString(int dimension, const char* value);
VQ_EXPORT void c_reportEventAndDescription(const char* eventName, const char* description);
VQ_EXPORT void c_reportMediaTrackInfo(int isSubtitleActive, const char* subtitleTrack,
                                      const char* audioTrack, int isVDSActive);

/* Ad reports. */
VQ_EXPORT void c_reportAdState(_VQCAdState adState);
VQ_EXPORT void c_reportAdInfo(const _VQCAdInfo* adInfo);
VQ_EXPORT void c_reportAdPlaybackTime(int positionMs);
VQ_EXPORT void c_reportAdError(const char* error, int positionMs);
VQ_EXPORT void c_reportAdBufferingStarted(void);
VQ_EXPORT void c_reportAdBufferingCompleted(void);

/* Run-time switches (non-zero switches on). */
VQ_EXPORT void c_disableManifestsFetch(int disable);
VQ_EXPORT void c_disableVRTBuffering(int disable);
VQ_EXPORT void c_enableLogTrace(int enable);

/* ---- end of flat API functions ------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VQPATHWEAVE_C_H */
