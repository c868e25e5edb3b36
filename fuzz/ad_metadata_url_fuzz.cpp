// Feeds arbitrary stream URLs to the metadata URL builder: it must never crash or hang, and its
// hand-made matcher must replace exactly what the pattern "\/[^\/]+\.m3u8" matches in the
// path, checked against std::regex on short inputs (std::regex recurses per character).
#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>

#include "ads/AdMetadataURL.h"

using namespace VQPathweaveFacade;

namespace {

constexpr std::size_t kRegexInputLimit = 512;

// The path the builder works on: after the authority when there is a scheme, before a fragment.
std::string referenceReplace(const std::string& base) {
  static const std::regex pattern("/[^/]+\\.m3u8");
  std::size_t start = 0;
  const std::size_t scheme = base.find("://");
  if (scheme != std::string::npos) {
    start = base.find('/', scheme + 3);
    if (start == std::string::npos) start = base.size();
  }
  std::size_t end = base.find('#', start);
  if (end == std::string::npos) end = base.size();
  return base.substr(0, start) +
         std::regex_replace(base.substr(start, end - start), pattern, "/metadata") +
         base.substr(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const AdMetadataURLParts parts = adMetadataURLFor(url);
  // The result is made of the URL's own pieces and at most "/metadata" per character.
  if (parts.url.size() > 9 * size + 2) __builtin_trap();
  if (parts.isCatchup && (url.find("start=") == std::string::npos ||
                          parts.url.find("start=") == std::string::npos)) {
    __builtin_trap();
  }
  if (size <= kRegexInputLimit && replaceStreamSegments(url) != referenceReplace(url)) {
    __builtin_trap();
  }
  return 0;
}
