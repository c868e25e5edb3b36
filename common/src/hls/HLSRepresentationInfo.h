// One variant kept from an HLS master playlist, and the parser of its media playlist.
//
// Built and used by one thread (the registrar's worker, through HLSPresentationInfoRetriever);
// no lock. parserSegmentInfo never fails on malformed text: unreadable numbers read as unset,
// unusable URIs give segments with an empty URL, and every count and total stays in range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VQSegmentInfo.h"

class HLSRepresentationInfo {
 public:
  // Longest segment duration taken as real; a longer "#EXTINF:" value reads as unset (0).
  static constexpr double kMaxSegmentDurationSeconds = 86400.0;

  // Parses a media playlist into segments (absolute URLs resolved against url, or against
  // baseUrl when url is empty), sets segmentCount, isLive and totalDuration (-1 when live).
  // 1 when at least one segment was found, else -1.
  int parserSegmentInfo(std::string& content);

  int32_t bitrate = -1;          // "BANDWIDTH=" value; -1 when absent or unreadable
  std::string resolution;        // "RESOLUTION=" value, lower-cased; empty when absent or malformed
  std::string codecs;            // "CODECS=" value
  std::string url;               // absolute URL of the media playlist; empty when unusable
  std::string baseUrl;           // url's directory, up to and including its last "/"
  int32_t segmentCount = -1;
  int32_t totalDuration = 0;     // whole seconds; -1 for a live playlist
  bool isLive = true;            // false once "#EXT-X-ENDLIST" is seen
  std::vector<VQSegmentInfo> segments;
};
