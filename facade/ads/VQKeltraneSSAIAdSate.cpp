/*
 * Converts ad event cases to integers and back.
 */
#include "ads/VQKeltraneSSAIAdSate.h"

namespace VQPathweaveFacade {

int64_t rawValue(VQKeltraneSSAIAdSate state) { return static_cast<int64_t>(state); }

std::optional<VQKeltraneSSAIAdSate> vqKeltraneSSAIAdSateFromRawValue(int64_t value) {
  // Testing the two ends suffices only while the cases stay contiguous: 7 passes, 8 gives none.
  if (value < rawValue(VQKeltraneSSAIAdSate::request) ||
      value > rawValue(VQKeltraneSSAIAdSate::adPlaying)) {
    return std::nullopt;
  }
  return static_cast<VQKeltraneSSAIAdSate>(value);
}

}  // namespace VQPathweaveFacade
