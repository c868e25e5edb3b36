// VQAssetInformation's keyed coding as JSON.
#include <json/json.h>

#include <exception>
#include <memory>
#include <utility>

#include "info/VQAssetInformation.h"

namespace VQPathweaveFacade {
namespace {

constexpr char kAssetURL[] = "assetURL";
constexpr char kAssetID[] = "assetID";
constexpr char kAssetName[] = "assetName";
constexpr char kVideoId[] = "videoId";
constexpr char kMetafileURL[] = "metafileURL";
constexpr char kCustomKVPs[] = "customKVPs";
constexpr char kContentType[] = "contentType";
constexpr char kDrmProtection[] = "drmProtection";
constexpr char kEpisodeNumber[] = "episodeNumber";
constexpr char kGenre[] = "genre";
constexpr char kSeason[] = "season";
constexpr char kSeriesTitle[] = "seriesTitle";

// The optional text fields, metafileURL (kept as its URL text) among them.
struct TextKey {
  const char* key;
  std::optional<std::string> VQAssetInformation::*field;
};
constexpr TextKey kTextKeys[] = {
    {kAssetID, &VQAssetInformation::assetID},
    {kAssetName, &VQAssetInformation::assetName},
    {kVideoId, &VQAssetInformation::videoId},
    {kMetafileURL, &VQAssetInformation::metafileURL},
    {kContentType, &VQAssetInformation::contentType},
    {kDrmProtection, &VQAssetInformation::drmProtection},
    {kEpisodeNumber, &VQAssetInformation::episodeNumber},
    {kGenre, &VQAssetInformation::genre},
    {kSeason, &VQAssetInformation::season},
    {kSeriesTitle, &VQAssetInformation::seriesTitle},
};

AssetDecodeResult failure(AssetDecoding status, std::string message) {
  AssetDecodeResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

// A key that is missing or holds JSON null is absent; otherwise it must hold a text.
bool readOptionalText(const Json::Value& object, const char* key, std::optional<std::string>& out) {
  const Json::Value* value = object.find(key, key + std::char_traits<char>::length(key));
  if (value == nullptr || value->isNull()) {
    out.reset();
    return true;
  }
  if (!value->isString()) return false;
  out = value->asString();
  return true;
}

AssetDecodeResult decodeObject(const Json::Value& object) {
  if (!object.isObject()) return failure(AssetDecoding::NotAnObject, "the coded asset is not a JSON object");

  const Json::Value* url = object.find(kAssetURL, kAssetURL + sizeof(kAssetURL) - 1);
  if (url == nullptr || url->isNull()) {
    return failure(AssetDecoding::MissingAssetURL, "the coded asset has no \"assetURL\"");
  }
  if (!url->isString()) {
    return failure(AssetDecoding::WrongType, "\"assetURL\" is not a text");
  }
  VQAssetInformation asset(url->asString(), std::nullopt, std::nullopt, std::nullopt);

  for (const TextKey& text : kTextKeys) {
    if (!readOptionalText(object, text.key, asset.*text.field)) {
      return failure(AssetDecoding::WrongType, std::string("\"") + text.key + "\" is not a text");
    }
  }

  const Json::Value* pairs = object.find(kCustomKVPs, kCustomKVPs + sizeof(kCustomKVPs) - 1);
  if (pairs == nullptr || pairs->isNull()) {
    asset.customKVPs.reset();
  } else {
    if (!pairs->isObject()) {
      return failure(AssetDecoding::WrongType, "\"customKVPs\" is not an object of texts");
    }
    VQAssetInformation::KeyValuePairs decoded;
    for (auto member = pairs->begin(); member != pairs->end(); ++member) {
      if (!member->isString()) {
        return failure(AssetDecoding::WrongType,
                       "\"customKVPs\" member \"" + member.name() + "\" is not a text");
      }
      decoded[member.name()] = member->asString();
    }
    asset.customKVPs = std::move(decoded);
  }

  AssetDecodeResult result;
  result.status = AssetDecoding::Decoded;
  result.asset = std::move(asset);
  return result;
}

}  // namespace

Json::Value VQAssetInformation::encode() const {
  Json::Value object(Json::objectValue);
  object[kAssetURL] = assetURL;
  for (const TextKey& text : kTextKeys) {
    const std::optional<std::string>& value = this->*text.field;
    if (value) object[text.key] = *value;
  }
  if (customKVPs) {
    Json::Value pairs(Json::objectValue);
    for (const auto& [key, value] : *customKVPs) pairs[key] = value;
    object[kCustomKVPs] = std::move(pairs);
  }
  return object;
}

std::string VQAssetInformation::encodeToJSON() const {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // Texts stay as the application gave them, so a decode gives back the same bytes.
  builder["emitUTF8"] = true;
  return Json::writeString(builder, encode());
}

AssetDecodeResult VQAssetInformation::decode(const Json::Value& object) {
  try {
    return decodeObject(object);
  } catch (const std::exception& error) {
    return failure(AssetDecoding::NotJson, std::string("the coded asset could not be read: ") + error.what());
  }
}

AssetDecodeResult VQAssetInformation::decodeFromJSON(std::string_view text) {
  try {
    Json::CharReaderBuilder builder;
    // No trailing text, no duplicate keys: an ambiguous document is refused, not guessed at.
    // Any root is read, so that one which is no object is reported as such.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return failure(AssetDecoding::NotJson, "the coded asset is not JSON: " + errors);
    }
    return decodeObject(root);
  } catch (const std::exception& error) {
    // The reader throws past its nesting limit.
    return failure(AssetDecoding::NotJson, std::string("the coded asset is not JSON: ") + error.what());
  }
}

}  // namespace VQPathweaveFacade
