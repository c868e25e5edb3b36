// Model classes of the platform layer: the structured arguments an application (or the facade)
// hands to VQPathweavePlatform::VQPathweave.
//
// Plain value classes. A new object has every number 0, every flag false and every text and
// array absent; "absent" (std::nullopt) and "empty" differ, because the platform class passes an
// absent text on as a null text and an absent chunk list as a null array. Integers are signed
// 64-bit; the platform class narrows them where the flat API takes 32 bits. Each property has a
// getter of its own name and a setter "set" + the property name; copies are deep.
//
// Threads: no locks and no shared state; an object may be used by one thread at a time, or read
// by several. The platform class reads every property during the call it is given to and keeps
// nothing of the object afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VQExport.h"

namespace VQPathweavePlatform {

using OptionalText = std::optional<std::string>;

// One segment of a rendition.
class VQ_EXPORT VQChunkInformation {
 public:
  int64_t trackIdx() const { return trackIdx_; }
  void setTrackIdx(int64_t trackIdx) { trackIdx_ = trackIdx; }
  int64_t bitrate() const { return bitrate_; }
  void setBitrate(int64_t bitrate) { bitrate_ = bitrate; }
  int64_t sequence() const { return sequence_; }
  void setSequence(int64_t sequence) { sequence_ = sequence; }
  int64_t startTime() const { return startTime_; }
  void setStartTime(int64_t startTime) { startTime_ = startTime; }
  int64_t startByte() const { return startByte_; }
  void setStartByte(int64_t startByte) { startByte_ = startByte; }
  int64_t endByte() const { return endByte_; }
  void setEndByte(int64_t endByte) { endByte_ = endByte; }
  int64_t duration() const { return duration_; }
  void setDuration(int64_t duration) { duration_ = duration; }
  const OptionalText& resourceURL() const { return resourceURL_; }
  void setResourceURL(OptionalText resourceURL) { resourceURL_ = std::move(resourceURL); }

 private:
  int64_t trackIdx_ = 0;
  int64_t bitrate_ = 0;
  int64_t sequence_ = 0;
  int64_t startTime_ = 0;
  int64_t startByte_ = 0;
  int64_t endByte_ = 0;
  int64_t duration_ = 0;
  OptionalText resourceURL_;
};

// One rendition of the stream. A representation whose chunk list was never set is reported
// without chunks (a null array), one with an empty list with a list of none.
class VQ_EXPORT VQRepresentation {
 public:
  using ChunkList = std::vector<VQChunkInformation>;

  int64_t trackIdx() const { return trackIdx_; }
  void setTrackIdx(int64_t trackIdx) { trackIdx_ = trackIdx; }
  int64_t bitrate() const { return bitrate_; }
  void setBitrate(int64_t bitrate) { bitrate_ = bitrate; }
  int64_t width() const { return width_; }
  void setWidth(int64_t width) { width_ = width; }
  int64_t height() const { return height_; }
  void setHeight(int64_t height) { height_ = height; }
  const OptionalText& codecIdentifier() const { return codecIdentifier_; }
  void setCodecIdentifier(OptionalText codecIdentifier) {
    codecIdentifier_ = std::move(codecIdentifier);
  }
  const std::optional<ChunkList>& chunkInfos() const { return chunkInfos_; }
  void setChunkInfos(std::optional<ChunkList> chunkInfos) { chunkInfos_ = std::move(chunkInfos); }

 private:
  int64_t trackIdx_ = 0;
  int64_t bitrate_ = 0;
  int64_t width_ = 0;
  int64_t height_ = 0;
  OptionalText codecIdentifier_;
  std::optional<ChunkList> chunkInfos_;
};

// The structure of the stream; the duration is in milliseconds.
class VQ_EXPORT VQPresentationInfo {
 public:
  using RepresentationList = std::vector<VQRepresentation>;

  bool isLive() const { return isLive_; }
  void setIsLive(bool isLive) { isLive_ = isLive; }
  int64_t duration() const { return duration_; }
  void setDuration(int64_t duration) { duration_ = duration; }
  const std::optional<RepresentationList>& representations() const { return representations_; }
  void setRepresentations(std::optional<RepresentationList> representations) {
    representations_ = std::move(representations);
  }

 private:
  bool isLive_ = false;
  int64_t duration_ = 0;
  std::optional<RepresentationList> representations_;
};

// Descriptive data of the content.
class VQ_EXPORT VQContentMetadata {
 public:
  const OptionalText& assetId() const { return assetId_; }
  void setAssetId(OptionalText assetId) { assetId_ = std::move(assetId); }
  const OptionalText& assetName() const { return assetName_; }
  void setAssetName(OptionalText assetName) { assetName_ = std::move(assetName); }
  const OptionalText& videoId() const { return videoId_; }
  void setVideoId(OptionalText videoId) { videoId_ = std::move(videoId); }
  const OptionalText& contentType() const { return contentType_; }
  void setContentType(OptionalText contentType) { contentType_ = std::move(contentType); }
  const OptionalText& drmProtection() const { return drmProtection_; }
  void setDrmProtection(OptionalText drmProtection) { drmProtection_ = std::move(drmProtection); }
  const OptionalText& episodeNumber() const { return episodeNumber_; }
  void setEpisodeNumber(OptionalText episodeNumber) { episodeNumber_ = std::move(episodeNumber); }
  const OptionalText& genre() const { return genre_; }
  void setGenre(OptionalText genre) { genre_ = std::move(genre); }
  const OptionalText& season() const { return season_; }
  void setSeason(OptionalText season) { season_ = std::move(season); }
  const OptionalText& seriesTitle() const { return seriesTitle_; }
  void setSeriesTitle(OptionalText seriesTitle) { seriesTitle_ = std::move(seriesTitle); }

 private:
  OptionalText assetId_;
  OptionalText assetName_;
  OptionalText videoId_;
  OptionalText contentType_;
  OptionalText drmProtection_;
  OptionalText episodeNumber_;
  OptionalText genre_;
  OptionalText season_;
  OptionalText seriesTitle_;
};

// One ad. adType holds a VQAdType value (any other value counts as non-linear); adPodLendth is
// the number of ads in the pod, its misspelt name part of the interface.
class VQ_EXPORT VQAdInfo {
 public:
  const OptionalText& adClient() const { return adClient_; }
  void setAdClient(OptionalText adClient) { adClient_ = std::move(adClient); }
  const OptionalText& adId() const { return adId_; }
  void setAdId(OptionalText adId) { adId_ = std::move(adId); }
  const OptionalText& adCreativeId() const { return adCreativeId_; }
  void setAdCreativeId(OptionalText adCreativeId) { adCreativeId_ = std::move(adCreativeId); }
  int64_t adDuration() const { return adDuration_; }
  void setAdDuration(int64_t adDuration) { adDuration_ = adDuration; }
  int64_t adPositionInPod() const { return adPositionInPod_; }
  void setAdPositionInPod(int64_t adPositionInPod) { adPositionInPod_ = adPositionInPod; }
  const OptionalText& adPosition() const { return adPosition_; }
  void setAdPosition(OptionalText adPosition) { adPosition_ = std::move(adPosition); }
  int64_t adType() const { return adType_; }
  void setAdType(int64_t adType) { adType_ = adType; }
  const OptionalText& adCreativeType() const { return adCreativeType_; }
  void setAdCreativeType(OptionalText adCreativeType) {
    adCreativeType_ = std::move(adCreativeType);
  }
  const OptionalText& adServer() const { return adServer_; }
  void setAdServer(OptionalText adServer) { adServer_ = std::move(adServer); }
  const OptionalText& adResolution() const { return adResolution_; }
  void setAdResolution(OptionalText adResolution) { adResolution_ = std::move(adResolution); }
  const OptionalText& adUrl() const { return adUrl_; }
  void setAdUrl(OptionalText adUrl) { adUrl_ = std::move(adUrl); }
  const OptionalText& adTitle() const { return adTitle_; }
  void setAdTitle(OptionalText adTitle) { adTitle_ = std::move(adTitle); }
  int64_t adPodIndex() const { return adPodIndex_; }
  void setAdPodIndex(int64_t adPodIndex) { adPodIndex_ = adPodIndex; }
  int64_t adPodLendth() const { return adPodLendth_; }
  void setAdPodLendth(int64_t adPodLendth) { adPodLendth_ = adPodLendth; }
  bool isBumper() const { return isBumper_; }
  void setIsBumper(bool isBumper) { isBumper_ = isBumper; }
  int64_t adBitrate() const { return adBitrate_; }
  void setAdBitrate(int64_t adBitrate) { adBitrate_ = adBitrate; }
  int64_t adScheduleTime() const { return adScheduleTime_; }
  void setAdScheduleTime(int64_t adScheduleTime) { adScheduleTime_ = adScheduleTime; }

 private:
  OptionalText adClient_;
  OptionalText adId_;
  OptionalText adCreativeId_;
  int64_t adDuration_ = 0;
  int64_t adPositionInPod_ = 0;
  OptionalText adPosition_;
  int64_t adType_ = 0;
  OptionalText adCreativeType_;
  OptionalText adServer_;
  OptionalText adResolution_;
  OptionalText adUrl_;
  OptionalText adTitle_;
  int64_t adPodIndex_ = 0;
  int64_t adPodLendth_ = 0;
  bool isBumper_ = false;
  int64_t adBitrate_ = 0;
  int64_t adScheduleTime_ = 0;
};

// The rendition the player switched to; aCodec is the audio codec, vCodec the video codec.
class VQ_EXPORT VQRenditionInfo {
 public:
  int64_t bitrate() const { return bitrate_; }
  void setBitrate(int64_t bitrate) { bitrate_ = bitrate; }
  int64_t width() const { return width_; }
  void setWidth(int64_t width) { width_ = width; }
  int64_t height() const { return height_; }
  void setHeight(int64_t height) { height_ = height; }
  double frameRate() const { return frameRate_; }
  void setFrameRate(double frameRate) { frameRate_ = frameRate; }
  const OptionalText& aCodec() const { return aCodec_; }
  void setACodec(OptionalText aCodec) { aCodec_ = std::move(aCodec); }
  const OptionalText& vCodec() const { return vCodec_; }
  void setVCodec(OptionalText vCodec) { vCodec_ = std::move(vCodec); }

 private:
  int64_t bitrate_ = 0;
  int64_t width_ = 0;
  int64_t height_ = 0;
  double frameRate_ = 0.0;
  OptionalText aCodec_;
  OptionalText vCodec_;
};

}  // namespace VQPathweavePlatform
