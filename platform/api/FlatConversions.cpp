/*
 * Builds the flat API's plain structures from the platform layer's model objects. Integers bound
 * for 32-bit fields go through toFlatInt, and texts are borrowed as pointers rather than copied.
 * The single-level structures are returned by value, while a presentation, whose nested arrays
 * need an owner, is built inside PlainPresentation and read through get().
 */
#include "api/FlatConversions.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace VQPathweavePlatform {

namespace {

constexpr const char* kWarningPrefix = "VQPathweave: ";

}  // namespace

// Compares in 64 bits before narrowing. For example 3000000000 gives 2147483647, where a bare cast
// would give -1294967296.
int32_t toFlatInt(int64_t value) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (value < kMin) return static_cast<int32_t>(kMin);
  if (value > kMax) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(value);
}

_VQCContentMetadata plainContentMetadata(const std::optional<VQContentMetadata>& metadata) {
  // Value initialization sets every pointer to null, so metadata that is not set yields a
  // structure of null texts instead of indeterminate pointers.
  _VQCContentMetadata plain{};
  if (!metadata) return plain;
  plain.assetId = textOrNull(metadata->assetId());
  plain.assetName = textOrNull(metadata->assetName());
  plain.videoId = textOrNull(metadata->videoId());
  plain.contentType = textOrNull(metadata->contentType());
  plain.drmProtection = textOrNull(metadata->drmProtection());
  plain.episodeNumber = textOrNull(metadata->episodeNumber());
  plain.genre = textOrNull(metadata->genre());
  plain.season = textOrNull(metadata->season());
  plain.seriesTitle = textOrNull(metadata->seriesTitle());
  return plain;
}

// Byte offsets and times saturate one by one: a chunk from byte 2147483000 to byte 2147484000
// keeps its start but ends at 2147483647, so the difference of the two is no longer the chunk's
// size.
_VQCChunkInfo plainChunk(const VQChunkInformation& chunk) {
  _VQCChunkInfo plain{};
  plain.trackIdx = toFlatInt(chunk.trackIdx());
  plain.bitrate = toFlatInt(chunk.bitrate());
  plain.sequence = toFlatInt(chunk.sequence());
  plain.startTime = toFlatInt(chunk.startTime());
  plain.startByte = toFlatInt(chunk.startByte());
  plain.endByte = toFlatInt(chunk.endByte());
  plain.duration = toFlatInt(chunk.duration());
  plain.resourceURL = textOrNull(chunk.resourceURL());
  return plain;
}

_VQCRenditionInfo plainRendition(const VQRenditionInfo& rendition) {
  _VQCRenditionInfo plain{};
  plain.bitrate = rendition.bitrate();  // the flat API takes all 64 bits
  plain.width = toFlatInt(rendition.width());
  plain.height = toFlatInt(rendition.height());
  plain.frameRate = rendition.frameRate();
  // Unlike the other texts, a codec is never passed as null here; one that is not set points to
  // the constant "NA".
  plain.aCodec = codecOrNotSet(rendition.aCodec());
  plain.vCodec = codecOrNotSet(rendition.vCodec());
  return plain;
}

_VQCAdInfo plainAdInfo(const VQAdInfo& info, int32_t adType) {
  _VQCAdInfo plain{};
  plain.adClient = textOrNull(info.adClient());
  plain.adId = textOrNull(info.adId());
  plain.adPosition = textOrNull(info.adPosition());
  plain.adCreativeId = textOrNull(info.adCreativeId());
  plain.adCreativeType = textOrNull(info.adCreativeType());
  plain.adType = adType;
  plain.adServer = textOrNull(info.adServer());
  plain.adResolution = textOrNull(info.adResolution());
  plain.adUrl = textOrNull(info.adUrl());
  plain.adTitle = textOrNull(info.adTitle());
  // The target field is a double, but the value is still clamped to 32 bits first, so a duration
  // of 3000000000 arrives as 2147483647.0.
  plain.adDuration = static_cast<double>(toFlatInt(info.adDuration()));
  plain.adPositionInPod = toFlatInt(info.adPositionInPod());
  plain.adPodIndex = toFlatInt(info.adPodIndex());
  plain.adPodLendth = toFlatInt(info.adPodLendth());
  plain.isBumper = info.isBumper();
  plain.adBitrate = toFlatInt(info.adBitrate());
  plain.adScheduleTime = toFlatInt(info.adScheduleTime());
  return plain;
}

// Works from the inside out: chunks, then pointers to them, then the representations that refer to
// those pointers, and last the top-level array. The structures point into this object's own
// vectors, which is why the class cannot be copied.
PlainPresentation::PlainPresentation(const VQPresentationInfo& info) {
  presentation_.isLive = toFlatFlag(info.isLive());
  presentation_.duration = toFlatInt(info.duration());
  presentation_.representationCount = 0;
  presentation_.representations = nullptr;
  // A list that is not set and an empty one end alike, with the null array and zero count assigned
  // above.
  if (!info.representations() || info.representations()->empty()) return;

  const VQPresentationInfo::RepresentationList& source = *info.representations();
  // Every vector gets its final size before any pointer into it is taken.
  chunks_.resize(source.size());
  chunkPointers_.resize(source.size());
  representations_.resize(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    const VQRepresentation& from = source[i];
    _VQCRepresentation& to = representations_[i];
    to.trackIdx = toFlatInt(from.trackIdx());
    to.bitrate = toFlatInt(from.bitrate());
    to.width = toFlatInt(from.width());
    to.height = toFlatInt(from.height());
    to.codecIdentifier = textOrNull(from.codecIdentifier());
    to.chunks = nullptr;
    to.chunkCount = 0;
    // Leaves the null array and zero count for a chunk list that is not set. An empty list that is
    // set goes on and also gets a count of 0.
    if (!from.chunkInfos()) continue;
    const VQRepresentation::ChunkList& chunkList = *from.chunkInfos();
    chunks_[i].reserve(chunkList.size());
    for (const VQChunkInformation& chunk : chunkList) chunks_[i].push_back(plainChunk(chunk));
    chunkPointers_[i].reserve(chunks_[i].size());
    // Addresses are taken only once chunks_[i] is complete; a later push_back that reallocated it
    // would leave them dangling.
    for (_VQCChunkInfo& chunk : chunks_[i]) chunkPointers_[i].push_back(&chunk);
    to.chunks = chunkPointers_[i].data();
    to.chunkCount = toFlatInt(static_cast<int64_t>(chunkPointers_[i].size()));
  }
  // With two representations, the first holding three chunks and the second with no chunk list,
  // chunkPointers_ holds arrays of 3 and 0 pointers, and this array gets 2 entries, in source
  // order.
  representationPointers_.reserve(representations_.size());
  for (_VQCRepresentation& representation : representations_) {
    representationPointers_.push_back(&representation);
  }
  presentation_.representations = representationPointers_.data();
  presentation_.representationCount =
      toFlatInt(static_cast<int64_t>(representationPointers_.size()));
}

void warnDroppedReport(const char* report, const char* valueName, int64_t value,
                       const char* accepted) {
  // The arguments "reportX", "state", 9 and "0..5" print as: VQPathweave: reportX dropped: state 9
  // is outside 0..5. PRId64 supplies the right format for int64_t on each platform.
  std::fprintf(stderr, "%s%s dropped: %s %" PRId64 " is outside %s\n", kWarningPrefix, report,
               valueName, value, accepted);
}

}  // namespace VQPathweavePlatform
