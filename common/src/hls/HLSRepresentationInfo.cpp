/*
 * Turns the text of a media playlist into a list of segments with start times, sequence numbers
 * and absolute URLs, plus the stream's length and live flag. The text is first cut into lines,
 * then walked once: a segment tag takes the next URI line with it, a sequence tag resets the
 * running number, and the end tag stops the walk. Set url or baseUrl beforehand, because segment
 * URIs are resolved against them.
 */
#include "HLSRepresentationInfo.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "HLSManifestParserHelper.h"
#include "HLSPlaylistTags.h"
#include "HLSUriResolver.h"
#include "HLSValueReader.h"

using namespace HLSPlaylistTags;

namespace {

std::string_view afterPrefix(const std::string& line, const char* prefix) {
  return std::string_view(line).substr(std::char_traits<char>::length(prefix));
}

}  // namespace

int HLSRepresentationInfo::parserSegmentInfo(std::string& content) {
  std::vector<std::string> lines;
  HLSManifestParserHelper::tokenizeManifest(content, lines);
  const std::string& resolveBase = url.empty() ? baseUrl : url;

  int64_t mediaSequence = 0;
  // Each call parses afresh, so a reader never adds one playlist's segments to another's.
  int64_t total = 0;  // kept within 32 bits below
  segments.clear();
  // A playlist counts as live until its end tag is met, so the flag of an earlier parse must not
  // survive.
  isLive = true;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (HLSManifestParserHelper::hasPrefix(line, KSegmentInfTag)) {
      VQSegmentInfo segment;
      segment.duration = HLSValueReader::readDecimal(afterPrefix(line, KSegmentInfTag),
                                                     kMaxSegmentDurationSeconds)
                             .value_or(0.0);
      // The total is truncated to whole seconds after every addition.
      total = static_cast<int64_t>(static_cast<double>(total) + segment.duration);
      // Clamping after each addition keeps the next sum small enough for exact arithmetic and the
      // final cast to 32 bits in range.
      if (total > std::numeric_limits<int32_t>::max()) total = std::numeric_limits<int32_t>::max();
      if (!segments.empty()) segment.startTime = segments.back().startTime + segments.back().duration;
      segment.sequenceNumber = mediaSequence;

      size_t uriLine = i + 1;
      // Other tags and comments may stand between a segment tag and its URI, so they are passed
      // over.
      while (uriLine < lines.size() && (HLSManifestParserHelper::isCommentLine(lines[uriLine]) ||
                                        HLSManifestParserHelper::isTagLine(lines[uriLine]))) {
        ++uriLine;
      }
      if (uriLine < lines.size()) {
        segment.url = HLSUriResolver::resolveUriLine(resolveBase, lines[uriLine]);
        segments.push_back(std::move(segment));
      }
      // Stops at the maximum instead of overflowing a signed integer.
      if (mediaSequence < std::numeric_limits<int64_t>::max()) ++mediaSequence;
      // The loop's own increment then steps past the URI line just used.
      i = uriLine;
    } else if (HLSManifestParserHelper::hasPrefix(line, KMediaSequence)) {
      // A sequence number that cannot be read leaves the running number as it is.
      mediaSequence = HLSValueReader::readInteger(afterPrefix(line, KMediaSequence), 0,
                                                  std::numeric_limits<int64_t>::max())
                          .value_or(mediaSequence);
    } else if (HLSManifestParserHelper::hasPrefix(line, KEndListTag)) {
      isLive = false;
      break;
    }
  }

  segmentCount = static_cast<int32_t>(
      std::min<size_t>(segments.size(), static_cast<size_t>(std::numeric_limits<int32_t>::max())));
  // Truncation at each step shows here: two segments of 9.9 seconds give 9, then 18, not 19.
  totalDuration = isLive ? -1 : static_cast<int32_t>(total);
  return segmentCount >= 1 ? 1 : -1;
}
