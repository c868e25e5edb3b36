// The ad tracker's times: request limits, retries, the progress step and the live refetch
// pause, and the timeline's bound.
// Threads: constants. Failure: none.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace VQPathweaveFacade {

// The metadata request and every beacon: a minute covers a slow mobile network.
constexpr std::chrono::milliseconds kAdRequestTimeout{60 * 1000};
// A failed metadata request is tried twice more, a second apart: a short outage of the ad
// service is bridged without hammering it.
constexpr int64_t kAdMetadataRetries = 2;
constexpr std::chrono::milliseconds kAdMetadataRetryDelay{1000};
// One playing event per second of ad.
constexpr int64_t kAdProgressStepMs = 1000;
// After an answer that did not move the live window, ticks every few milliseconds outside it
// would otherwise ask the service again at once after every answer.
constexpr std::chrono::milliseconds kLiveRefetchPause{1000};
// A stream's metadata lists a few dozen ads; a remote answer must not grow memory and the tick's
// walk without bound.
constexpr std::size_t kMaxAdTimelineEntries = 1000;

}  // namespace VQPathweaveFacade
