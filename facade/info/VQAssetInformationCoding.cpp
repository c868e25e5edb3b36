// VQAssetInformation's keyed coding as JSON.
#include <json/json.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>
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

// At most this much of a key is quoted in a message: the input is the application's, maybe
// large or hostile, and a message is one short line.
constexpr std::size_t kQuotedKeyCharacters = 64;
// jsoncpp's own text of an error is cut to this many characters (its texts are shorter, but a
// few quote the input).
constexpr std::size_t kReaderTextCharacters = 120;

bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// `text` for a one-line message: cut to `characters` characters (UTF-8 sequences kept whole),
// control characters (C0, DEL and C1) escaped as in JSON, quote and backslash escaped; "..."
// follows when something was cut.
std::string printable(std::string_view text, std::size_t characters) {
  std::string out;
  std::size_t seen = 0;
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!isUtf8Continuation(byte) && seen++ == characters) break;
    char escaped[8] = {};
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else if (byte == 0xC2 && at + 1 < text.size() &&
               static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[at + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (NEL among them breaks lines too).
      std::snprintf(escaped, sizeof(escaped), "\\u%04x",
                    static_cast<unsigned char>(text[at + 1]));
      out += escaped;
      ++at;
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (at < text.size()) out += "...";
  return out;
}

std::string quotedKey(std::string_view key) {
  return "\"" + printable(key, kQuotedKeyCharacters) + "\"";
}

// jsoncpp reports its first error as "* Line <l>, Column <c>\n  <text>\n", maybe followed by
// "See Line ..." and further errors; its text for a repeated key quotes the decoded key,
// "Duplicate key: '<key>'", whatever the key holds. This turns that into one line.
std::string readerErrorText(const std::string& errors) {
  constexpr std::string_view kHeader = "* Line ";
  constexpr std::string_view kIndent = "\n  ";
  constexpr std::string_view kDuplicate = "Duplicate key: '";
  if (errors.compare(0, kHeader.size(), kHeader) != 0) {
    return printable(errors, kReaderTextCharacters);
  }
  const std::size_t headerEnd = errors.find(kIndent);
  if (headerEnd == std::string::npos) return printable(errors, kReaderTextCharacters);
  // "Line <l>, Column <c>" becomes "line <l>, column <c>".
  std::string position = errors.substr(2, headerEnd - 2);
  for (char& c : position) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t textStart = headerEnd + kIndent.size();
  if (errors.compare(textStart, kDuplicate.size(), kDuplicate) == 0) {
    // The key ends at the quote that closes the error: the last line end, or the one before
    // the next error's header.
    const std::size_t keyStart = textStart + kDuplicate.size();
    std::size_t keyEnd = errors.find("'\n", keyStart);
    while (keyEnd != std::string::npos && keyEnd + 2 < errors.size() &&
           errors.compare(keyEnd + 2, kHeader.size(), kHeader) != 0) {
      keyEnd = errors.find("'\n", keyEnd + 1);
    }
    if (keyEnd != std::string::npos) {
      return "the key " + quotedKey(std::string_view(errors).substr(keyStart, keyEnd - keyStart)) +
             " is given twice (" + printable(position, kReaderTextCharacters) + ")";
    }
  }
  std::size_t textEnd = errors.find('\n', textStart);
  if (textEnd == std::string::npos) textEnd = errors.size();
  return printable(std::string_view(errors).substr(textStart, textEnd - textStart),
                   kReaderTextCharacters) +
         " (" + printable(position, kReaderTextCharacters) + ")";
}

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
                       "\"customKVPs\" member " + quotedKey(member.name()) + " is not a text");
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
    return failure(AssetDecoding::NotJson, "the coded asset could not be read: " +
                                               printable(error.what(), kReaderTextCharacters));
  }
}

AssetDecodeResult VQAssetInformation::decodeFromJSON(std::string_view text) {
  try {
    Json::CharReaderBuilder builder;
    // No trailing text, no duplicate keys: an ambiguous document is refused, not guessed at.
    // Any root is read, so that one which is no object is reported as such.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder["strictRoot"] = false;
    // The reader recurses once per level; deeper nesting is refused before the stack runs out.
    builder["stackLimit"] = VQAssetInformation::kMaxDecodingDepth + 1;  // it counts the root too
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) {
      return failure(AssetDecoding::NotJson,
                     "the coded asset is not JSON: " + readerErrorText(errors));
    }
    return decodeObject(root);
  } catch (const std::exception& error) {
    // The reader throws past its nesting limit ("Exceeded stackLimit ...").
    const std::string what = error.what();
    if (what.find("stackLimit") != std::string::npos) {
      return failure(AssetDecoding::NotJson,
                     "the coded asset is not JSON: nested deeper than " +
                         std::to_string(VQAssetInformation::kMaxDecodingDepth) + " levels");
    }
    return failure(AssetDecoding::NotJson,
                   "the coded asset could not be read: " + printable(what, kReaderTextCharacters));
  }
}

}  // namespace VQPathweaveFacade
