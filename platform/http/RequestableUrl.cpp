#include <strings.h>

#include <cstring>

#include "http/AsyncHttpClient.h"

namespace VQPathweavePlatform {
namespace {

constexpr const char* kSchemes[] = {"http://", "https://"};
// Control characters, the blank and DEL: none belongs in a URL, and a line break in one could
// reach a log or a header line.
constexpr unsigned char kLastControl = 0x20;
constexpr unsigned char kDelete = 0x7F;

bool hasScheme(const std::string& url, const char* scheme) {
  const std::size_t length = std::strlen(scheme);
  return url.size() >= length && strncasecmp(url.c_str(), scheme, length) == 0;
}

}  // namespace

bool isRequestableUrl(const std::string& url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= kLastControl || byte == kDelete) return false;
  }
  for (const char* scheme : kSchemes) {
    if (!hasScheme(url, scheme)) continue;
    const std::size_t hostStart = std::strlen(scheme);
    // The authority must name a host before the path, query or fragment starts.
    return hostStart < url.size() && std::strchr("/?#", url[hostStart]) == nullptr;
  }
  return false;
}

}  // namespace VQPathweavePlatform
