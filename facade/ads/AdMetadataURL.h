// The ad service's metadata URL for a stream URL: the stream segments of the path become
// "/metadata" and the query keeps the stream's session item and its start item.
//
// Rules: the stream URL is split at every "?" with empty pieces dropped; the first piece is the
// base, the second the query (further pieces are ignored); fewer than two pieces give the
// empty text. In the base's path (after the authority, before a fragment; the whole base when
// it has no "://"), every match of the pattern "\/[^\/]+\.m3u8" is replaced by "/metadata": a
// "/" and the longest run of the segment that ends in ".m3u8" with at least one character
// before it; a host is never touched. The query is split at every "&" with empty items
// dropped: no items give the empty text; the first item containing "sessid" is kept
// (otherwise the result is empty), and the first item containing "start=" is appended after
// "&" and marks the stream as catch-up (so a start item without a session item gives "&" and
// that item, which is no URL).
// Threads: pure functions; any thread. Cost: linear in the URL's length.
// Failure: never throws apart from memory exhaustion.
#pragma once

#include <string>
#include <string_view>

namespace VQPathweaveFacade {

struct AdMetadataURLParts {
  std::string url;         // empty when the stream URL gives none
  bool isCatchup = false;  // the query carried a "start=" item
};

AdMetadataURLParts adMetadataURLFor(std::string_view streamURL);

// The base with every stream segment of its path replaced by "/metadata".
std::string replaceStreamSegments(std::string_view base);

}  // namespace VQPathweaveFacade
