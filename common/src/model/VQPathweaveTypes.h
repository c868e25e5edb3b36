// Model types and enumerations of the core's session API.
//
// These are the core's own forms of the descriptive and structural data that the flat API and
// the session API exchange. Every text member is either null (unset) or an owned, NUL-terminated
// heap copy, so a caller's buffers may be released as soon as a call returns; overwriting or
// clearing a member releases its old copy. VQAdInfo holds std::string values (empty = unset).
//
// Copies are deep: a presentation copies its representations, a representation its codec text
// and chunks, a chunk its URL. No two objects share a text or a child, so each releases exactly
// what it holds. Types whose implicit copy would share memory either copy deeply or forbid copying.
//
// Threads: plain values with no lock of their own; an object is used by one thread at a time
// (the session API guards its process-wide presentations with its own lock).
// No operation here reports an error: null inputs leave members null, a null representation
// given to addRepresentation is ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VQExport.h"

namespace VQPathweaveSDK {

enum VQPlayerState { PLAYING = 0, PAUSED = 1, STOPPED = 2 };

enum VQAdState {
  AD_REQUEST = 1,
  AD_PLAYING = 2,
  AD_PAUSED = 3,
  AD_SKIPPED = 4,
  AD_COMPLETE = 5,
  AD_ERROR = 6,
  AD_BLOCK = 7,
  AD_IMPRESSION = 8,
  AD_PLAY = 9,
  AD_CLICK = 10,
  AD_RESUMED = 11,
  AD_PLAYED_FIRST_QUARTILE = 12,
  AD_PLAYED_SECOND_QUARTILE = 13,
  AD_PLAYED_THIRD_QUARTILE = 14,
  AD_ENDED = 15
};

enum VQConnectionInfo {
  CELLULAR = 0,
  CELLULAR_2G = 1,
  CELLULAR_3G = 2,
  CELLULAR_4G = 3,
  CELLULAR_LTE = 4,
  CELLULAR_5G = 5,
  NOT_REACHABLE = 6,
  WIFI = 7,
  WIRED_NETWORK = 8
};

enum VQKDXMode { KDX_MODE_DISABLED = 0 };

enum VQOverridableMetric { LATENCY = 0, UNSUPPORTED_METRIC = 1, MANIFEST_URL = 2, DRM_PROTECTION = 3 };

enum VQStringDimension { CDN = 0 };

enum VQPathweaveInitializationStatus {
  STATUS_NONE = 0,
  REGISTERED = 1,
  REGISTRATION_FAILED = 2,
  OLDER_SESSION = 3
};

// The network-type text recorded for a connection value ("Cellular", ..., "WiredNetwork");
// the empty text for a value outside 0..8.
VQ_EXPORT const char* connectionInfoText(int value);

// The ad-state name, which is also the event the probe emits for it ("AD_REQUEST", ...);
// the empty text for a value outside 1..15.
VQ_EXPORT const char* adStateText(int value);

// Descriptive data of the content handed to a session start. Passed by reference, never copied.
class VQ_EXPORT VQContentMetadata {
 public:
  VQContentMetadata() = default;
  virtual ~VQContentMetadata();
  VQContentMetadata(const VQContentMetadata&) = delete;
  VQContentMetadata& operator=(const VQContentMetadata&) = delete;

  // Each setter releases the previous copy; a null or empty text leaves the field null.
  void setAssetInfo(const char* assetID, const char* assetName, const char* videoId);
  void setContentType(const char* text);
  void setDrmProtection(const char* text);
  void setGenre(const char* text);
  void setEpisodeNumber(const char* text);
  void setSeason(const char* text);
  void setSeriesTitle(const char* text);
  // Releases all nine texts and sets them null.
  void ClearAll();

  char* assetID = nullptr;
  char* assetName = nullptr;
  char* videoId = nullptr;
  char* contentType = nullptr;
  char* drmProtection = nullptr;
  char* episodeNumber = nullptr;
  char* genre = nullptr;
  char* season = nullptr;
  char* seriesTitle = nullptr;
};

// One segment of a rendition.
class VQ_EXPORT VQChunkInformation {
 public:
  VQChunkInformation() = default;
  ~VQChunkInformation();
  VQChunkInformation(const VQChunkInformation& other);
  // Copies the seven integers and, through setResourceURL, the URL.
  VQChunkInformation& operator=(const VQChunkInformation& other);

  // Releases the old copy; null leaves null, any other text (the empty one too) is copied.
  void setResourceURL(const char* url);

  int32_t trackIdx = -1;
  int32_t bitrate = -1;
  int32_t sequence = -1;
  int32_t startTime = -1;
  int32_t startByte = -1;
  int32_t endByte = -1;
  int32_t duration = -1;
  char* resourceURL = nullptr;
};

// One rendition of the stream; owns its codec text and its chunks.
class VQ_EXPORT VQRepresentation {
 public:
  // Stores the four integers and a copy of the codec text (null stays null).
  VQRepresentation(int32_t trackIdx, int32_t bitrate, int32_t width, int32_t height,
                   const char* codecIdentifier);
  // Deep copy of other (integers, codec text, every chunk in order); a null other gives a
  // representation with -1 numbers and no codec.
  explicit VQRepresentation(const VQRepresentation* other);
  virtual ~VQRepresentation();
  // Copies go through the pointer-taking constructor, so a copy is always deliberate and deep.
  VQRepresentation(const VQRepresentation&) = delete;
  VQRepresentation& operator=(const VQRepresentation&) = delete;

  // Appends a new chunk assigned from the given one.
  void addChunkToRepresentation(const VQChunkInformation& chunk);

  int32_t trackIdx = -1;
  int32_t bitrate = -1;
  int32_t width = -1;
  int32_t height = -1;
  char* codecIdentifier = nullptr;
  std::vector<VQChunkInformation*> chunkInfos;  // owned
};

// Ascending-bitrate comparator for representation lists (equal bitrates in no defined order).
// A null representation sorts before any other.
VQ_EXPORT bool sortByBitrate(const VQRepresentation* a, const VQRepresentation* b);

// The structure of the stream: live flag, duration and renditions.
class VQ_EXPORT VQPresentationInfo {
 public:
  // Duration before one is set.
  static constexpr int64_t kDurationUnset = -2;

  VQPresentationInfo() = default;
  ~VQPresentationInfo();
  VQPresentationInfo(const VQPresentationInfo& other);
  // Copies the live flag and duration, releases the target's representations and appends a
  // copy of each of the source's in order.
  VQPresentationInfo& operator=(const VQPresentationInfo& other);

  // A null pointer is ignored; otherwise a copy is appended and the caller keeps its object.
  void addRepresentation(const VQRepresentation* representation);
  // Not live, duration -2, every representation released.
  void Reset();

  bool isLive = false;
  int64_t duration = kDurationUnset;  // milliseconds
  std::vector<VQRepresentation*> representations;  // owned

 private:
  void releaseRepresentations();
};

// The rendition the player switched to; a new one has zero numbers and null codec texts.
class VQ_EXPORT VQRenditionInfo {
 public:
  VQRenditionInfo() = default;
  virtual ~VQRenditionInfo();
  VQRenditionInfo(const VQRenditionInfo& other);
  // Self-assignment does nothing; otherwise copies the numbers and deep-copies both codecs.
  VQRenditionInfo& operator=(const VQRenditionInfo& other);

  // Releases both codec texts and sets them null.
  void ClearAll();
  // Null for null, otherwise a new heap copy (released with delete[]).
  static char* copyString(const char* text);

  int64_t bitrate = 0;
  int32_t width = 0;
  int32_t height = 0;
  double frameRate = 0.0;
  char* aCodec = nullptr;
  char* vCodec = nullptr;
};

// One ad as the application describes it; texts are values, empty = unset.
class VQ_EXPORT VQAdInfo {
 public:
  std::string adClient;
  std::string adId;
  std::string adCreativeId;
  int32_t adDuration = -1;
  int32_t adPositionInPod = -1;
  std::string adPosition;
  int32_t adType = 2;  // 1 linear, 2 any other
  std::string adCreativeType;
  std::string adServer;
  std::string adResolution;
  std::string adUrl;
  std::string adTitle;
  int32_t adBitrate = -1;
  int32_t adPodIndex = -2;
  int32_t adPodLength = -1;
  bool isBumper = false;
  int32_t adScheduleTime = -1;
};

// Names of cellular radio types.
class VQ_EXPORT VQCellInfo {
 public:
  static const char* const CELL_RADIO_UNKNOWN;
  static const char* const CELL_RADIO_GSM;
  static const char* const CELL_RADIO_WCDMA;
  static const char* const CELL_RADIO_CDMA;
  static const char* const CELL_RADIO_LTE;
};

}  // namespace VQPathweaveSDK
