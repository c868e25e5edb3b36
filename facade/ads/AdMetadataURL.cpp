#include "ads/AdMetadataURL.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace VQPathweaveFacade {
namespace {

// The stream segment pattern "\/[^\/]+\.m3u8" and its replacement, matched by hand: a regular
// expression engine may backtrack on a long hostile URL, this walk never does.
constexpr std::string_view kStreamExtension = ".m3u8";
constexpr std::string_view kMetadataSegment = "/metadata";
constexpr std::string_view kSchemeSeparator = "://";
constexpr std::string_view kSessionItem = "sessid";
constexpr std::string_view kStartItem = "start=";

// The non-empty pieces of text between separators, in order.
std::vector<std::string_view> piecesOf(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t to = text.find(separator, from);
    if (to == std::string_view::npos) to = text.size();
    if (to > from) pieces.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return pieces;
}

std::optional<std::string_view> firstContaining(const std::vector<std::string_view>& items,
                                                std::string_view word) {
  for (const std::string_view item : items) {
    if (item.find(word) != std::string_view::npos) return item;
  }
  return std::nullopt;
}

// Where the path begins: after the authority when the base names a scheme, else at once.
std::size_t pathStartOf(std::string_view base) {
  const std::size_t scheme = base.find(kSchemeSeparator);
  if (scheme == std::string_view::npos) return 0;
  const std::size_t slash = base.find('/', scheme + kSchemeSeparator.size());
  return slash == std::string_view::npos ? base.size() : slash;
}

}  // namespace

std::string replaceStreamSegments(std::string_view base) {
  const std::size_t pathStart = pathStartOf(base);
  std::size_t pathEnd = base.find('#', pathStart);
  if (pathEnd == std::string_view::npos) pathEnd = base.size();

  std::string replaced(base.substr(0, pathStart));
  std::size_t at = pathStart;
  while (at < pathEnd) {
    std::size_t next = base.find('/', at + 1);
    if (next == std::string_view::npos || next > pathEnd) next = pathEnd;
    if (base[at] != '/') {  // a path without a leading slash: its first run is no match
      replaced.append(base.substr(at, next - at));
      at = next;
      continue;
    }
    // The segment after this slash matches up to its last ".m3u8" that has at least one
    // character before it (the greedy "[^\/]+"); the rest of the segment stays.
    const std::string_view segment = base.substr(at + 1, next - at - 1);
    const std::size_t extension = segment.rfind(kStreamExtension);
    if (extension != std::string_view::npos && extension >= 1) {
      replaced.append(kMetadataSegment);
      replaced.append(segment.substr(extension + kStreamExtension.size()));
    } else {
      replaced.append(base.substr(at, next - at));
    }
    at = next;
  }
  replaced.append(base.substr(pathEnd));
  return replaced;
}

AdMetadataURLParts adMetadataURLFor(std::string_view streamURL) {
  AdMetadataURLParts parts;
  const std::vector<std::string_view> pieces = piecesOf(streamURL, '?');
  if (pieces.size() < 2) return parts;
  const std::vector<std::string_view> items = piecesOf(pieces[1], '&');
  if (items.empty()) return parts;

  if (const auto session = firstContaining(items, kSessionItem)) {
    parts.url = replaceStreamSegments(pieces[0]);
    parts.url += '?';
    parts.url.append(*session);
  }
  if (const auto start = firstContaining(items, kStartItem)) {
    parts.isCatchup = true;
    parts.url += '&';
    parts.url.append(*start);
  }
  return parts;
}

}  // namespace VQPathweaveFacade
