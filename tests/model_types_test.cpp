/*
 * Checks the model types through their public fields: texts looked up for numeric codes, the
 * values fresh objects start with, and how objects holding C strings take, copy and clear them.
 * The cases build objects on the stack, call setters or assign, and then read the fields back.
 * Comparing pointers shows that a copy has storage of its own, comparing texts that it still says
 * the same. The cases share no state and may run in any order; makeRepresentation supplies the
 * ones that need a representation with chunks.
 */
#include "VQPathweaveTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace VQPathweaveSDK;

namespace {

// The caller owns the result. Chunks are numbered from 0, so chunks = 2 gives URLs ending in
// seg0.ts and seg1.ts; codec may be null and chunks may be 0.
std::unique_ptr<VQRepresentation> makeRepresentation(int32_t bitrate, const char* codec,
                                                     int chunks) {
  auto rep = std::make_unique<VQRepresentation>(0, bitrate, 640, 360, codec);
  for (int i = 0; i < chunks; ++i) {
    VQChunkInformation chunk;
    chunk.sequence = i;
    // url dies at the end of each round, so the later checks of resourceURL hold only if the text
    // has been copied by then.
    std::string url = "http://cdn/seg" + std::to_string(i) + ".ts";
    chunk.setResourceURL(url.c_str());
    rep->addChunkToRepresentation(chunk);
  }
  return rep;
}

}  // namespace

TEST(ModelTypes, ConnectionTextsFollowTheNetworkTable) {
  // The last two rows lie outside the table. They must give an empty text and not null, which
  // EXPECT_STREQ tells apart.
  struct Case { int value; const char* text; } cases[] = {
      {CELLULAR, "Cellular"},       {CELLULAR_2G, "Cellular_2G"},   {CELLULAR_3G, "Cellular_3G"},
      {CELLULAR_4G, "Cellular_4G"}, {CELLULAR_LTE, "Cellular_LTE"}, {CELLULAR_5G, "Cellular_5G"},
      {NOT_REACHABLE, "NotReachable"}, {WIFI, "Wifi"},             {WIRED_NETWORK, "WiredNetwork"},
      {9, ""}, {-1, ""}};
  for (const Case& c : cases) EXPECT_STREQ(connectionInfoText(c.value), c.text) << c.value;
}

TEST(ModelTypes, AdStateTextsNameTheirEvents) {
  EXPECT_STREQ(adStateText(AD_REQUEST), "AD_REQUEST");
  EXPECT_STREQ(adStateText(AD_IMPRESSION), "AD_IMPRESSION");
  EXPECT_STREQ(adStateText(AD_PLAYED_SECOND_QUARTILE), "AD_PLAYED_SECOND_QUARTILE");
  EXPECT_STREQ(adStateText(AD_ENDED), "AD_ENDED");
  EXPECT_STREQ(adStateText(0), "");
  EXPECT_STREQ(adStateText(16), "");
}

TEST(ModelTypes, SortByBitrateOrdersAscending) {
  VQPresentationInfo info;
  for (int32_t rate : {2000000, 96000, 800000}) {
    // rep is gone after each round while the list is read after the loop, so addRepresentation has
    // to store a copy and not this address.
    VQRepresentation rep(0, rate, -1, -1, nullptr);
    info.addRepresentation(&rep);
  }
  std::sort(info.representations.begin(), info.representations.end(), sortByBitrate);
  ASSERT_EQ(info.representations.size(), 3u);
  EXPECT_EQ(info.representations[0]->bitrate, 96000);
  EXPECT_EQ(info.representations[1]->bitrate, 800000);
  EXPECT_EQ(info.representations[2]->bitrate, 2000000);
  VQRepresentation low(0, 1, 0, 0, nullptr);
  // std::sort needs a strict ordering: an element that counted as less than itself would make the
  // sort undefined.
  EXPECT_FALSE(sortByBitrate(&low, &low));
}

TEST(ModelTypes, MetadataSettersTreatEmptyAsUnset) {
  VQContentMetadata meta;
  meta.setGenre("");
  EXPECT_EQ(meta.genre, nullptr);
  meta.setGenre("drama");
  EXPECT_STREQ(meta.genre, "drama");
  // Null follows a stored text here, so this shows that it clears the field and does not merely
  // leave it alone.
  meta.setGenre(nullptr);
  EXPECT_EQ(meta.genre, nullptr);
  meta.setAssetInfo("id", "", "video");
  EXPECT_STREQ(meta.assetID, "id");
  EXPECT_EQ(meta.assetName, nullptr);
  EXPECT_STREQ(meta.videoId, "video");
  meta.ClearAll();
  EXPECT_EQ(meta.assetID, nullptr);
  EXPECT_EQ(meta.videoId, nullptr);
}

TEST(ModelTypes, ChunkResourceUrlKeepsEmptyDistinctFromNull) {
  VQChunkInformation chunk;
  EXPECT_EQ(chunk.resourceURL, nullptr);
  // Unlike the metadata setters above, this one keeps an empty text as a text; only null unsets
  // the URL.
  chunk.setResourceURL("");
  ASSERT_NE(chunk.resourceURL, nullptr);
  EXPECT_STREQ(chunk.resourceURL, "");
  chunk.setResourceURL(nullptr);
  EXPECT_EQ(chunk.resourceURL, nullptr);
}

TEST(ModelTypes, AssigningPresentationReplacesRepresentationsWithUnsharedCopies) {
  VQPresentationInfo source;
  source.isLive = true;
  source.duration = 60000;
  auto a = makeRepresentation(100, "avc1", 2);
  auto b = makeRepresentation(200, nullptr, 0);
  source.addRepresentation(a.get());
  source.addRepresentation(b.get());

  VQPresentationInfo target;
  // Three entries here against two in the source: a size of 2 after the assignment shows
  // replacement, where appending would give 5.
  for (int i = 0; i < 3; ++i) target.addRepresentation(a.get());
  target = source;

  ASSERT_EQ(target.representations.size(), 2u);
  EXPECT_TRUE(target.isLive);
  EXPECT_EQ(target.duration, 60000);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(target.representations[i], source.representations[i]);
    EXPECT_EQ(target.representations[i]->bitrate, source.representations[i]->bitrate);
  }
  const VQRepresentation* copied = target.representations[0];
  EXPECT_STREQ(copied->codecIdentifier, "avc1");
  EXPECT_NE(copied->codecIdentifier, source.representations[0]->codecIdentifier);
  ASSERT_EQ(copied->chunkInfos.size(), 2u);
  EXPECT_STREQ(copied->chunkInfos[1]->resourceURL, "http://cdn/seg1.ts");
  EXPECT_NE(copied->chunkInfos[1]->resourceURL, source.representations[0]->chunkInfos[1]->resourceURL);
  EXPECT_EQ(target.representations[1]->codecIdentifier, nullptr);
}

TEST(ModelTypes, ReleasingACopiedRepresentationLeavesTheOriginalIntact) {
  auto original = makeRepresentation(500, "hvc1", 3);
  {
    // The inner block ends the copy's life before the original is read, so storage shared by the
    // two would show as a damaged original.
    VQRepresentation copy(original.get());
    EXPECT_EQ(copy.chunkInfos.size(), 3u);
  }
  ASSERT_EQ(original->chunkInfos.size(), 3u);
  EXPECT_STREQ(original->codecIdentifier, "hvc1");
  EXPECT_STREQ(original->chunkInfos[2]->resourceURL, "http://cdn/seg2.ts");
}

TEST(ModelTypes, ResetReturnsPresentationToItsInitialState) {
  VQPresentationInfo info;
  info.isLive = true;
  info.duration = 5;
  auto rep = makeRepresentation(1, "x", 1);
  info.addRepresentation(rep.get());
  info.addRepresentation(nullptr);
  EXPECT_EQ(info.representations.size(), 1u);
  info.Reset();
  EXPECT_FALSE(info.isLive);
  EXPECT_EQ(info.duration, -2);
  EXPECT_TRUE(info.representations.empty());
}

TEST(ModelTypes, RenditionCopiesCodecsDeeplyAndSurvivesSelfAssignment) {
  VQRenditionInfo rendition;
  EXPECT_EQ(rendition.bitrate, 0);
  EXPECT_EQ(rendition.aCodec, nullptr);
  rendition.bitrate = 2000000;
  rendition.aCodec = VQRenditionInfo::copyString("mp4a.40.2");
  rendition.vCodec = VQRenditionInfo::copyString("avc1.4d401f");
  const char* before = rendition.aCodec;
  // Assigning through a reference is still self-assignment: an operator that released its texts
  // before copying them would read freed memory.
  VQRenditionInfo& alias = rendition;
  rendition = alias;
  EXPECT_EQ(rendition.aCodec, before);
  EXPECT_STREQ(rendition.vCodec, "avc1.4d401f");

  VQRenditionInfo other;
  other = rendition;
  EXPECT_EQ(other.bitrate, 2000000);
  EXPECT_STREQ(other.aCodec, "mp4a.40.2");
  EXPECT_NE(other.aCodec, rendition.aCodec);
}

TEST(ModelTypes, AdInfoDefaults) {
  VQAdInfo ad;
  EXPECT_EQ(ad.adType, 2);
  EXPECT_EQ(ad.adPodIndex, -2);
  EXPECT_EQ(ad.adPodLength, -1);
  EXPECT_EQ(ad.adDuration, -1);
  EXPECT_FALSE(ad.isBumper);
  EXPECT_TRUE(ad.adId.empty());
}

TEST(ModelTypes, CellRadioTexts) {
  EXPECT_STREQ(VQCellInfo::CELL_RADIO_UNKNOWN, "");
  EXPECT_STREQ(VQCellInfo::CELL_RADIO_GSM, "gsm");
  EXPECT_STREQ(VQCellInfo::CELL_RADIO_WCDMA, "wcdma");
  EXPECT_STREQ(VQCellInfo::CELL_RADIO_CDMA, "cdma");
  EXPECT_STREQ(VQCellInfo::CELL_RADIO_LTE, "lte");
}
