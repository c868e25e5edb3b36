// The ad tracker's messages: one line each on standard output, texts as the system writes
// them (misspellings included).
// Threads: any; a line is written with one call, so lines of several threads never mix.
// Failure: an output error is ignored.
#pragma once

#include <string>

namespace VQPathweaveFacade {

constexpr const char* kInvalidURLLine = "VQError fetchAdMetadata: Inavlid URL";
constexpr const char* kNoAdMetadataLine = "VQError fetchAdMetadata: No Ad Metadata Received";
// Followed by one blank and the reason, so two blanks follow the colon.
constexpr const char* kFetchErrorPrefix = "VQError fetchAdMetadata: ";
constexpr const char* kHttpStatusReason = "HTTP status ";
constexpr const char* kTimelineFullLine =
    "VQError processAdMetadata: ad timeline full, ads skipped";

void writeTrackerLine(const std::string& line);

}  // namespace VQPathweaveFacade
