// Feeds arbitrary bytes to the coded-asset decoder: it must never crash, throw or read out of
// bounds; a result either holds an object or says why not; and whatever decodes codes back to
// a text that decodes to the same fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "info/VQAssetInformation.h"

namespace {

using VQPathweaveFacade::AssetDecoding;
using VQPathweaveFacade::VQAssetInformation;

bool sameFields(const VQAssetInformation& a, const VQAssetInformation& b) {
  return a.assetURL == b.assetURL && a.assetID == b.assetID && a.assetName == b.assetName &&
         a.videoId == b.videoId && a.metafileURL == b.metafileURL && a.customKVPs == b.customKVPs &&
         a.contentType == b.contentType && a.drmProtection == b.drmProtection &&
         a.episodeNumber == b.episodeNumber && a.genre == b.genre && a.season == b.season &&
         a.seriesTitle == b.seriesTitle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto result = VQAssetInformation::decodeFromJSON(text);
  const bool decoded = result.status == AssetDecoding::Decoded;
  if (decoded != result.asset.has_value() || decoded != result.message.empty()) {
    __builtin_trap();
  }
  if (!decoded) return 0;
  const auto again = VQAssetInformation::decodeFromJSON(result.asset->encodeToJSON());
  if (!again.asset || !sameFields(*again.asset, *result.asset)) __builtin_trap();
  return 0;
}
