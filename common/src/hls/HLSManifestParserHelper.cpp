/*
 * Splits playlist text into lines, classifies each line by its leading characters, and cuts a URL
 * down to its base. Tag and comment tests share one prefix test, so a line starting with "#" is
 * exactly one of the two. Results go to caller-supplied strings or vectors, and the input text is
 * never changed.
 */
#include "HLSManifestParserHelper.h"

#include "HLSPlaylistTags.h"

void HLSManifestParserHelper::tokenizeManifest(std::string& text, std::vector<std::string>& lines) {
  size_t start = 0;
  while (start < text.size()) {
    // With "a\r\n\nb" the first line ends at index 1, before the carriage return, the second is
    // empty and dropped, and the last runs to the end of the text, giving "a" and "b".
    size_t newline = text.find('\n', start);
    size_t end = (newline == std::string::npos) ? text.size() : newline;
    size_t next = (newline == std::string::npos) ? text.size() : newline + 1;
    // Only a carriage return directly before the line feed belongs to the line end.
    if (newline != std::string::npos && end > start && text[end - 1] == '\r') --end;
    if (end > start) lines.emplace_back(text, start, end - start);
    start = next;
  }
}

bool HLSManifestParserHelper::hasPrefix(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool HLSManifestParserHelper::isVideoCodec(std::string& codecs) {
  return codecs.empty() || codecs.find("avc") != std::string::npos;
}

bool HLSManifestParserHelper::isCommentLine(const std::string& line) {
  return hasPrefix(line, "#") && !isTagLine(line);
}

bool HLSManifestParserHelper::isTagLine(const std::string& line) {
  return hasPrefix(line, HLSPlaylistTags::KTagLinePrefix);
}

bool HLSManifestParserHelper::getBaseUrl(const std::string& url, std::string& base) {
  const size_t slash = url.rfind('/');
  if (slash == std::string::npos) return false;
  // The slash itself is kept, so a relative name can be appended directly.
  base = url.substr(0, slash + 1);
  return true;
}

std::string HLSManifestParserHelper::trimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}
