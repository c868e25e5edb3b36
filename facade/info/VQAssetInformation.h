// VQAssetInformation: what the application says about the content of one playback, handed to
// the facade's session start: the stream's manifest URL, identifiers, descriptive texts, an
// optional meta URL and free key/value pairs.
//
// A value holder: the fields are public and plain; the operations only store. The constructor
// sets the three identifying texts to the given value or "" (empty, not absent), every other
// optional text to "", customKVPs to an empty map and metafileURL to absent. Each setter with an
// optional argument leaves its field as it is when the argument is absent and replaces it when
// the argument is present, the empty text included.
//
// Keyed coding: the object becomes a JSON object whose keys are
// the twelve field names. "assetURL" is always written; every other field only when present
// (customKVPs as an object of texts, metafileURL as its URL text). Decoding needs "assetURL" as
// a text; a missing optional key, or one holding JSON null, decodes as absent (not ""); other
// keys are ignored.
//
// Every operation but decoding is virtual, so an application may refine one in a subclass.
// Threads: no lock and no shared state; an object is filled and read on one thread at a time.
// Failure: no operation throws. Decoding reports a failure as a named status with a one-line
// message naming the key, and gives no object then: text that is no JSON (nesting deeper than
// kMaxDecodingDepth and a key given twice included), a root that is no object, a missing or
// null "assetURL", or a present key whose value has the wrong type. A key quoted in a message
// is cut to its first 64 characters, its control characters escaped, so that text from
// anywhere cannot make the message long or break it into lines.
#pragma once

#include <json/value.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "VQExport.h"
#include "api/VQPathweaveEnums.h"

namespace VQPathweaveFacade {

struct AssetDecodeResult;

class VQ_EXPORT VQAssetInformation {
 public:
  using KeyValuePairs = std::map<std::string, std::string>;

  // There is no constructor without arguments: an asset always has its manifest URL.
  VQAssetInformation(std::string assetURL, std::optional<std::string> assetID,
                     std::optional<std::string> assetName, std::optional<std::string> videoId);
  virtual ~VQAssetInformation() = default;

  VQAssetInformation(const VQAssetInformation&) = default;
  VQAssetInformation& operator=(const VQAssetInformation&) = default;
  VQAssetInformation(VQAssetInformation&&) = default;
  VQAssetInformation& operator=(VQAssetInformation&&) = default;

  // Stores the pair, replacing a pair with the same key. When customKVPs was set to absent
  // through the field, a new map is made for the pair rather than dropping it.
  virtual void addCustomKVP(const std::string& key, const std::string& value);
  // metafileURL = url when url is present. The mode is not stored: every session start runs
  // with the bitrate optimisation disabled.
  virtual void setKDXMode(VQPathweavePlatform::VQKDXMode mode, const std::optional<std::string>& url);
  virtual void setContentType(const std::optional<std::string>& value);
  virtual void setDrmProtection(const std::optional<std::string>& value);
  virtual void setEpisodeNumber(const std::optional<std::string>& value);
  virtual void setGenre(const std::optional<std::string>& value);
  virtual void setSeason(const std::optional<std::string>& value);
  virtual void setSeriesTitle(const std::optional<std::string>& value);

  // The keyed form as a JSON object, for an application that embeds it in a document of its own.
  virtual Json::Value encode() const;
  // The keyed form as compact JSON text (keys in byte order, UTF-8 written as it stands).
  std::string encodeToJSON() const;

  // Text nested deeper than this is refused (NotJson). The coded form nests two levels (the
  // object, customKVPs); the reader recurses once per level, so the bound is also what keeps
  // the stack need of decodeFromJSON small, whatever the text: it needs at most 64 KiB of the
  // calling thread's stack (about 26 KiB measured at the deepest nesting, read or refused).
  static constexpr int kMaxDecodingDepth = 32;

  static AssetDecodeResult decode(const Json::Value& object);
  static AssetDecodeResult decodeFromJSON(std::string_view text);

  std::string assetURL;
  std::optional<std::string> assetID;
  std::optional<std::string> assetName;
  std::optional<std::string> videoId;
  std::optional<std::string> metafileURL;
  std::optional<KeyValuePairs> customKVPs;
  std::optional<std::string> contentType;
  std::optional<std::string> drmProtection;
  std::optional<std::string> episodeNumber;
  std::optional<std::string> genre;
  std::optional<std::string> season;
  std::optional<std::string> seriesTitle;
};

enum class AssetDecoding { Decoded, NotJson, NotAnObject, MissingAssetURL, WrongType };

struct AssetDecodeResult {
  AssetDecoding status = AssetDecoding::NotJson;
  // Empty when decoded; otherwise what failed and, for a key, which one.
  std::string message;
  // Present exactly when status is Decoded.
  std::optional<VQAssetInformation> asset;
};

}  // namespace VQPathweaveFacade
