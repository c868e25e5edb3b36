// Conversions from the platform layer's values and model objects to the flat API's plain types,
// and the warning for a report dropped because a value lies outside what its mapper accepts.
// Private to vqplatform (it includes the flat API's header, which the layers above never see).
//
// Integers the flat API takes as 32 bits saturate at the 32-bit limits: a bitrate or position
// cut to its low 32 bits would arrive as a negative or unrelated value. Texts are passed as
// pointers into the given object's own strings, so every plain value made here is valid only
// while the object it was made from lives and is not changed; the platform class makes them for
// the length of one flat-API call.
//
// Threads: no shared state; warnDroppedReport writes one whole line per call, so lines of
// concurrent callers do not interleave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "api/VQPathweaveModels.h"
#include "vqpathweave_c.h"

namespace VQPathweavePlatform {

int32_t toFlatInt(int64_t value);
inline int toFlatFlag(bool value) { return value ? 1 : 0; }
inline const char* textOrNull(const OptionalText& text) {
  return text ? text->c_str() : nullptr;
}

// The rendition report's codec text: the codec's own text, or "NA" when it is not set.
constexpr const char* kCodecNotSet = "NA";
inline const char* codecOrNotSet(const OptionalText& codec) {
  return codec ? codec->c_str() : kCodecNotSet;
}

_VQCContentMetadata plainContentMetadata(const std::optional<VQContentMetadata>& metadata);
_VQCChunkInfo plainChunk(const VQChunkInformation& chunk);
_VQCRenditionInfo plainRendition(const VQRenditionInfo& rendition);
// adType is the flat API's value, already mapped with getCAdType.
_VQCAdInfo plainAdInfo(const VQAdInfo& info, int32_t adType);

// The presentation as the flat API's structures: one _VQCRepresentation per representation, in
// order, each with an array of pointers to its chunks (a null array and a count of 0 when its
// chunk list is not set); the presentation's array is null with a count of 0 when there are no
// representations. Owns every structure and array it made and releases them with itself.
class PlainPresentation {
 public:
  explicit PlainPresentation(const VQPresentationInfo& info);
  PlainPresentation(const PlainPresentation&) = delete;
  PlainPresentation& operator=(const PlainPresentation&) = delete;

  const _VQCPresentationInfo* get() const { return &presentation_; }

 private:
  std::vector<std::vector<_VQCChunkInfo>> chunks_;
  std::vector<std::vector<_VQCChunkInfo*>> chunkPointers_;
  std::vector<_VQCRepresentation> representations_;
  std::vector<_VQCRepresentation*> representationPointers_;
  _VQCPresentationInfo presentation_{};
};

// One line on standard error: the report that was dropped and the value its mapper refused.
void warnDroppedReport(const char* report, const char* valueName, int64_t value,
                       const char* accepted);

}  // namespace VQPathweavePlatform
