#include "HLSPresentationInfoRetriever.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "HLSPlaylistTags.h"
#include "HLSUriResolver.h"
#include "HLSVariantReader.h"
#include "VQLogger.h"
#include "VQiOSHttpCurl.h"

using namespace HLSPlaylistTags;

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Query strings and fragments of stream URLs often carry CDN tokens (which may hold a "/").
std::string withoutQueryAndFragment(const std::string& url) {
  return url.substr(0, std::min(url.find_first_of("?#"), url.size()));
}

// The log shows only the location, never the tokens.
std::string urlForLog(const std::string& url) { return withoutQueryAndFragment(url); }

// The last segment of the URL's path names an ".m3u8" file; a token's "/" does not count.
bool namesPlaylist(const std::string& url) {
  const std::string path = withoutQueryAndFragment(url);
  const size_t slash = path.rfind('/');
  return slash != std::string::npos && path.find(".m3u8", slash) != std::string::npos;
}

bool isPlaylistContentType(const std::string& contentType) {
  const std::string lower = lowerCase(contentType);
  for (const char* type : KPlaylistMimeTypes) {
    if (lower.find(type) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

HLSPresentationInfoRetriever::HLSPresentationInfoRetriever(std::string url)
    : manifestUrl(std::move(url)) {}

int HLSPresentationInfoRetriever::getManifest(const std::string& url, std::string& content) {
  if (url.find(".mp4") != std::string::npos) return -2;
  const bool playlist = namesPlaylist(url);

  VQiOSHttpCurl http;
  http.SetCancelSwitch(cancelSwitch);
  http.Init();
  http.Open("GET", url);
  http.SetRequestHeader("Accept", "application/x-mpegURL");
  http.SetRequestHeader("Content-Type", "application/x-mpegURL");

  const char* exemptTypes[KPlaylistMimeTypeCount];
  std::copy(std::begin(KPlaylistMimeTypes), std::end(KPlaylistMimeTypes), exemptTypes);

  url_data answer{};
  std::string responseCode;
  std::string contentType;
  for (int attempt = 0; attempt < KDownloadAttempts; ++attempt) {
    if (cancelled && cancelled()) break;
    // A previous attempt's body is dropped before the next one, and the limit is set afresh:
    // GetResponse writes the announced length back into it, and an earlier short error body
    // must not become this attempt's limit.
    std::free(answer.data);
    answer = url_data{};
    long long sizeLimit = playlist ? KNoSizeLimit : KNonPlaylistSizeLimit;
    http.GetResponse(&answer, responseCode, exemptTypes, KPlaylistMimeTypeCount, contentType,
                     sizeLimit);
    if (http.State() == VQHTTP_STATE_COMPLETED) break;
  }
  const bool answered = http.State() == VQHTTP_STATE_COMPLETED;

  int result = 1;
  if (!playlist && !(answered && isPlaylistContentType(contentType))) {
    result = -2;
  } else if (responseCode == "200") {
    if (answer.data != nullptr && answer.size > 0) content.assign(answer.data, static_cast<size_t>(answer.size));
  } else {
    VQLogger::d(KLogTag, "Manifest Download Failed Requested URL " + urlForLog(url));
    result = -1;
  }
  std::free(answer.data);
  return result;
}

int HLSPresentationInfoRetriever::parseManifest() {
  if (manifestUrl.empty()) return -1;
  std::string text;
  int result = getManifest(manifestUrl, text);
  if (result < 1 || text.empty()) {
    VQLogger::d(KLogTag, "Master Download Failed");
    return result;  // -1, -2, or 1 with no variants
  }
  baseUrl = HLSUriResolver::directoryOf(manifestUrl);
  if (HLSVariantReader::readVariants(text, manifestUrl, representations) < 1) return -1;

  if (representations.empty()) return result;
  HLSRepresentationInfo& first = *representations.front();
  if (first.url.empty()) return -1;
  std::string media;
  result = getManifest(first.url, media);
  if (result < 1) return result;
  if (media.empty()) return 1;
  first.baseUrl = HLSUriResolver::directoryOf(first.url);
  return first.parserSegmentInfo(media);
}
