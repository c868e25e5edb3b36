// libFuzzer target for the HLS playlist parser: feeds arbitrary bytes to the master-playlist
// variant reader and the media-playlist segment parser (no network), and checks the promises
// the rest of the library relies on: counts and totals in range, URLs only ever http(s).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "HLSRepresentationInfo.h"
#include "HLSVariantReader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Empty, or an http(s) URL without blanks or control characters (which could split a request).
bool isHttpUrlOrEmpty(const std::string& url) {
  if (url.empty()) return true;
  for (char c : url) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  std::string lower;
  for (size_t i = 0; i < url.size() && i < 8; ++i) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(url[i])));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string master = input;
  std::vector<std::unique_ptr<HLSRepresentationInfo>> variants;
  HLSVariantReader::readVariants(master, "https://cdn.fuzz/a/b/master.m3u8?token=1", variants);
  for (const auto& variant : variants) {
    require(isHttpUrlOrEmpty(variant->url));
    require(variant->bitrate >= -1);
  }

  HLSRepresentationInfo media;
  media.url = "http://cdn.fuzz/a/index.m3u8";
  std::string text = input;
  const int result = media.parserSegmentInfo(text);
  require(result == 1 || result == -1);
  require(media.segmentCount == static_cast<int32_t>(media.segments.size()));
  require(media.isLive ? media.totalDuration == -1 : media.totalDuration >= 0);
  double previousStart = -1.0;
  for (const VQSegmentInfo& segment : media.segments) {
    require(isHttpUrlOrEmpty(segment.url));
    require(segment.duration >= 0.0 && segment.startTime >= previousStart);
    require(segment.sequenceNumber >= 0);
    previousStart = segment.startTime;
  }
  return 0;
}
