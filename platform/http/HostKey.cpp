/*
 * Reduces a URL to the text its requests are counted under, by cutting out the scheme and
 * authority and lower-casing both.
 */
#include <string_view>

#include "HostFairQueue.h"

namespace VQPathweavePlatform {
namespace {

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::string hostKeyOf(const std::string& url) {
  constexpr std::string_view kSchemeEnd = "://";
  const std::size_t schemeEnd = url.find(kSchemeEnd);
  const std::size_t authorityStart =
      schemeEnd == std::string::npos ? 0 : schemeEnd + kSchemeEnd.size();
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string_view authority(url);
  authority = authority.substr(authorityStart, authorityEnd - authorityStart);
  // user:password@host names the same host as host.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return lowerCased(std::string_view(url).substr(0, authorityStart)) + lowerCased(authority);
}

}  // namespace VQPathweavePlatform
