// One segment of an HLS media playlist as the playlist reader found it. Plain value.
#pragma once

#include <cstdint>
#include <string>

struct VQSegmentInfo {
  std::string url;              // absolute URL; empty when the playlist's URI was unusable
  double startTime = 0.0;       // seconds from the first segment's start
  double duration = 0.0;        // seconds, the "#EXTINF:" value (0 when unreadable)
  int64_t sequenceNumber = 0;   // media sequence number
};
