/*
 * Copies the C structures field by field into the C++ model and turns plain integers into
 * enumerators. A presentation is walked from the outside in: each representation is built as a
 * temporary, given its chunks, then added. Integers are tested against the enumerators before the
 * cast, so an unknown number turns into a default instead of an invalid enumerator.
 */
#include "VQCStructsMapping.h"

#include <cmath>
#include <limits>

using namespace VQPathweaveSDK;

namespace {

constexpr int32_t kLinearAdType = 1;
constexpr int32_t kOtherAdType = 2;
constexpr int32_t kUnsetAdDuration = -1;

// Null keeps what target already holds, while an empty text overwrites it; getAdInfo relies on
// this to leave the defaults of a fresh VQAdInfo in place.
void assignIfGiven(std::string& target, const char* text) {
  if (text != nullptr) target = text;
}

}  // namespace

void CStructsToCPPStructsMapping::getContentMetadata(const _VQCContentMetadata& plain,
                                                     VQContentMetadata& metadata) {
  metadata.setAssetInfo(plain.assetId, plain.assetName, plain.videoId);
  metadata.setContentType(plain.contentType);
  metadata.setDrmProtection(plain.drmProtection);
  metadata.setGenre(plain.genre);
  metadata.setEpisodeNumber(plain.episodeNumber);
  metadata.setSeason(plain.season);
  metadata.setSeriesTitle(plain.seriesTitle);
}

void CStructsToCPPStructsMapping::getPresentation(const _VQCPresentationInfo& plain,
                                                  VQPresentationInfo& presentation) {
  // Any non-zero flag counts as live, -1 included.
  presentation.isLive = plain.isLive != 0;
  presentation.duration = static_cast<int64_t>(plain.duration);
  if (plain.representations == nullptr) return;
  // The count is signed: the -1 set by c_initPresentationInfo gives no pass, so an array whose
  // count was left unset is not read.
  for (int32_t i = 0; i < plain.representationCount; ++i) {
    const _VQCRepresentation* source = plain.representations[i];
    if (source == nullptr) continue;
    VQRepresentation temporary(source->trackIdx, source->bitrate, source->width, source->height,
                               source->codecIdentifier);
    // The chunks go in before addRepresentation takes its copy; added afterwards they would reach
    // only temporary, which ends with this pass.
    addChunksToRepresentation(*source, temporary);
    presentation.addRepresentation(&temporary);
  }
}

void CStructsToCPPStructsMapping::addChunksToRepresentation(const _VQCRepresentation& plain,
                                                            VQRepresentation& representation) {
  if (plain.chunks == nullptr) return;
  for (int32_t i = 0; i < plain.chunkCount; ++i) {
    const _VQCChunkInfo* source = plain.chunks[i];
    if (source == nullptr) continue;
    VQChunkInformation chunk;
    chunk.trackIdx = source->trackIdx;
    chunk.bitrate = source->bitrate;
    chunk.sequence = source->sequence;
    chunk.startTime = source->startTime;
    chunk.startByte = source->startByte;
    chunk.endByte = source->endByte;
    chunk.duration = source->duration;
    chunk.setResourceURL(source->resourceURL);
    representation.addChunkToRepresentation(chunk);
  }
}

VQAdState CStructsToCPPStructsMapping::getAdState(const _VQCAdState& state) {
  if (state >= AD_PLAYING && state <= AD_ENDED) return static_cast<VQAdState>(state);
  return AD_REQUEST;
}

VQConnectionInfo CStructsToCPPStructsMapping::getConnectionInfo(const _VQCConnectionInfo& type) {
  if (type >= CELLULAR_2G && type <= WIRED_NETWORK) return static_cast<VQConnectionInfo>(type);
  return CELLULAR;
}

VQPlayerState CStructsToCPPStructsMapping::getPlayerState(int state) {
  if (state == PAUSED) return PAUSED;
  if (state == STOPPED) return STOPPED;
  return PLAYING;
}

VQOverridableMetric CStructsToCPPStructsMapping::getOverridableMetric(int metric) {
  // UNSUPPORTED_METRIC is the lower bound and thus passes through as itself; only numbers outside
  // the range, such as 9, become LATENCY.
  if (metric >= UNSUPPORTED_METRIC && metric <= DRM_PROTECTION) {
    return static_cast<VQOverridableMetric>(metric);
  }
  return LATENCY;
}

int32_t CStructsToCPPStructsMapping::truncateAdDuration(double seconds) {
  // A plain cast of NaN or of a value beyond 32 bits is undefined; the application's double
  // is outside input, so it is bounded first.
  if (std::isnan(seconds)) return kUnsetAdDuration;
  // Both 32-bit limits are exact as doubles, so the comparisons lose nothing and also catch the
  // infinities. For example 15.9 gives 15, -0.5 gives 0 and 3e9 gives 2147483647.
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32_t>::max());
  constexpr double kMin = static_cast<double>(std::numeric_limits<int32_t>::min());
  if (seconds >= kMax) return std::numeric_limits<int32_t>::max();
  if (seconds <= kMin) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::trunc(seconds));
}

void CStructsToCPPStructsMapping::getAdInfo(const _VQCAdInfo& plain, VQAdInfo& info) {
  assignIfGiven(info.adClient, plain.adClient);
  assignIfGiven(info.adId, plain.adId);
  assignIfGiven(info.adPosition, plain.adPosition);
  assignIfGiven(info.adCreativeId, plain.adCreativeId);
  assignIfGiven(info.adCreativeType, plain.adCreativeType);
  assignIfGiven(info.adServer, plain.adServer);
  assignIfGiven(info.adResolution, plain.adResolution);
  assignIfGiven(info.adUrl, plain.adUrl);
  assignIfGiven(info.adTitle, plain.adTitle);
  // A type of 0 or 7 is stored as 2, so the model receives no third value.
  info.adType = plain.adType == kLinearAdType ? kLinearAdType : kOtherAdType;
  info.adDuration = truncateAdDuration(plain.adDuration);
  info.adPositionInPod = plain.adPositionInPod;
  info.adPodIndex = plain.adPodIndex;
  info.adPodLength = plain.adPodLendth;
  info.isBumper = plain.isBumper;
  info.adBitrate = plain.adBitrate;
  info.adScheduleTime = plain.adScheduleTime;
}
