#include "HLSVariantReader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "HLSManifestParserHelper.h"
#include "HLSPlaylistTags.h"
#include "HLSUriResolver.h"
#include "HLSValueReader.h"

using namespace HLSPlaylistTags;

namespace HLSVariantReader {

namespace {

// Width and height are at most this many digits, so they always fit 32 bits downstream.
constexpr size_t kMaxResolutionDigits = 9;

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text from valueStart up to the next "," or the end, without the blanks and tabs
// around it.
std::string valueUntilComma(const std::string& attributes, size_t valueStart) {
  const size_t end = std::min(attributes.find(',', valueStart), attributes.size());
  return HLSManifestParserHelper::trimBlanks(attributes.substr(valueStart, end - valueStart));
}

int32_t readBandwidth(const std::string& attributes) {
  const std::string name = KBandwidthAttribute;
  // After a comma first, so AVERAGE-BANDWIDTH is not taken for BANDWIDTH.
  size_t start = attributes.find("," + name);
  if (start != std::string::npos) {
    start += 1 + name.size();
  } else {
    start = attributes.find(name);
    if (start == std::string::npos) return -1;
    start += name.size();
  }
  return static_cast<int32_t>(
      HLSValueReader::readInteger(valueUntilComma(attributes, start), 0, INT32_MAX).value_or(-1));
}

std::string readCodecs(const std::string& attributes, bool& present) {
  const size_t at = attributes.find(KCodecsAttribute);
  present = at != std::string::npos;
  if (!present) return std::string();
  // Blanks and tabs before the value do not hide its opening quote.
  const size_t start = std::min(
      attributes.find_first_not_of(HLSManifestParserHelper::kBlanks,
                                   at + std::char_traits<char>::length(KCodecsAttribute)),
      attributes.size());
  if (start < attributes.size() && attributes[start] == '"') {
    const size_t end = std::min(attributes.find('"', start + 1), attributes.size());
    return HLSManifestParserHelper::trimBlanks(attributes.substr(start + 1, end - start - 1));
  }
  return valueUntilComma(attributes, start);
}

bool isDigits(const std::string& text) {
  return !text.empty() && text.size() <= kMaxResolutionDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "<width>x<height>" lower-cased; anything else reads as unset, so the resolution can always
// be read back as two numbers.
std::string readResolution(const std::string& attributes) {
  const size_t at = attributes.find(KResolutionAttribute);
  if (at == std::string::npos) return std::string();
  std::string value =
      lowerCase(valueUntilComma(attributes, at + std::char_traits<char>::length(KResolutionAttribute)));
  const size_t x = value.find('x');
  if (x == std::string::npos || !isDigits(value.substr(0, x)) || !isDigits(value.substr(x + 1))) {
    return std::string();
  }
  return value;
}

}  // namespace

int readVariants(std::string& text, const std::string& manifestUrl,
                 std::vector<std::unique_ptr<HLSRepresentationInfo>>& representations) {
  if (text.find(KVariantPlaylistTag) == std::string::npos) return -1;
  std::vector<std::string> lines;
  HLSManifestParserHelper::tokenizeManifest(text, lines);

  for (size_t i = 0; i < lines.size(); ++i) {
    if (!HLSManifestParserHelper::hasPrefix(lines[i], KVariantPlaylistTag)) continue;
    const std::string attributes = lines[i].substr(std::char_traits<char>::length(KVariantPlaylistTag));

    auto variant = std::make_unique<HLSRepresentationInfo>();
    variant->bitrate = readBandwidth(attributes);
    bool hasCodecs = false;
    variant->codecs = readCodecs(attributes, hasCodecs);
    if (hasCodecs && !HLSManifestParserHelper::isVideoCodec(variant->codecs)) continue;
    variant->resolution = readResolution(attributes);

    size_t uriLine = i + 1;
    while (uriLine < lines.size() && HLSManifestParserHelper::isCommentLine(lines[uriLine])) ++uriLine;
    if (uriLine < lines.size() && !HLSManifestParserHelper::isTagLine(lines[uriLine])) {
      variant->url = HLSUriResolver::resolveUriLine(manifestUrl, lines[uriLine]);
    }
    // The line that ended the search is never itself taken for a variant line.
    i = uriLine;
    representations.push_back(std::move(variant));
  }
  return 1;
}

}  // namespace HLSVariantReader
