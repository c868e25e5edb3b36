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
 * Declarations of the exported c_* functions belong here, inside the extern "C" block.
 * ------------------------------------------------------------------------------------------- */

/* ---- end of flat API functions ------------------------------------------------------------ */

#ifdef __cplusplus
}
#endif

#endif /* VQPATHWEAVE_C_H */
