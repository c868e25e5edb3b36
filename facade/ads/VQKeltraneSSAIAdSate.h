// The ad events the application's listener receives (KeltraneGenericAdProtocol), numbered 0 to
// 7; the facade maps the tracker's VQAdState values onto them.
//
// Construction from an integer accepts 0 to 7 only; each case yields its integer; equality and
// hashing (std::hash of an enumeration) go by the integer.
// Threads: plain values. Failure: an integer outside 0 to 7 gives no value.
#pragma once

#include <cstdint>
#include <optional>

#include "VQExport.h"

namespace VQPathweaveFacade {

enum class VQKeltraneSSAIAdSate : int64_t {
  request = 0,  // VQAdState 1; the tracker never reports it
  adImpression = 1,
  adStarted = 2,
  adFirstQuartile = 3,
  adMidpoint = 4,
  adThirdQuartile = 5,
  adCompleted = 6,
  adPlaying = 7
};

// The case's integer.
VQ_EXPORT int64_t rawValue(VQKeltraneSSAIAdSate state);

// The case numbered `value`; none outside 0 to 7 (negative values included).
VQ_EXPORT std::optional<VQKeltraneSSAIAdSate> vqKeltraneSSAIAdSateFromRawValue(int64_t value);

}  // namespace VQPathweaveFacade
