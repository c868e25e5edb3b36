/*
 * Fills and updates the public fields of an asset description. The setters share one helper that
 * overwrites on a present value and otherwise does nothing, so none of them can make a field
 * absent again; that takes a direct assignment to the field.
 */
#include "info/VQAssetInformation.h"

#include <utility>

namespace VQPathweaveFacade {
namespace {

// Present means the optional holds a value, not that the text is non-empty: "" replaces "Drama",
// while nullopt leaves it.
void replaceWhenPresent(std::optional<std::string>& field, const std::optional<std::string>& value) {
  if (value) field = *value;
}

}  // namespace

// Inside the initialisers the names mean the parameters, which are moved from. metafileURL isn't
// listed, so it starts absent and encode() omits its key until it is given a value.
VQAssetInformation::VQAssetInformation(std::string assetURL, std::optional<std::string> assetID,
                                       std::optional<std::string> assetName,
                                       std::optional<std::string> videoId)
    : assetURL(std::move(assetURL)),
      assetID(std::move(assetID).value_or(std::string())),
      assetName(std::move(assetName).value_or(std::string())),
      videoId(std::move(videoId).value_or(std::string())),
      customKVPs(KeyValuePairs()),
      contentType(std::string()),
      drmProtection(std::string()),
      episodeNumber(std::string()),
      genre(std::string()),
      season(std::string()),
      seriesTitle(std::string()) {}

void VQAssetInformation::addCustomKVP(const std::string& key, const std::string& value) {
  // Dereferencing an empty optional is undefined behaviour, so the map must exist before the pair
  // is stored.
  if (!customKVPs) customKVPs.emplace();
  (*customKVPs)[key] = value;
}

void VQAssetInformation::setKDXMode(VQPathweavePlatform::VQKDXMode /*mode*/,
                                    const std::optional<std::string>& url) {
  replaceWhenPresent(metafileURL, url);
}

void VQAssetInformation::setContentType(const std::optional<std::string>& value) {
  replaceWhenPresent(contentType, value);
}

void VQAssetInformation::setDrmProtection(const std::optional<std::string>& value) {
  replaceWhenPresent(drmProtection, value);
}

void VQAssetInformation::setEpisodeNumber(const std::optional<std::string>& value) {
  replaceWhenPresent(episodeNumber, value);
}

void VQAssetInformation::setGenre(const std::optional<std::string>& value) {
  replaceWhenPresent(genre, value);
}

void VQAssetInformation::setSeason(const std::optional<std::string>& value) {
  replaceWhenPresent(season, value);
}

void VQAssetInformation::setSeriesTitle(const std::optional<std::string>& value) {
  replaceWhenPresent(seriesTitle, value);
}

}  // namespace VQPathweaveFacade
