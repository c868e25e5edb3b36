// CStructsToCPPStructsMapping: converts the flat API's plain structures and integers into the
// session API's model types and enumerations.
//
// Threads: static, stateless operations; any thread. Locks: none.
// Promises: nothing is rejected. A value the mappings do not know takes the default of its
// mapping; texts are copied (the caller's buffers are only read during the call); arrays are
// read up to their count, not at all for a count of 0 or less, and a null array or a null
// entry in one is skipped. No operation throws except for memory exhaustion.
#pragma once

#include "VQPathweaveTypes.h"
#include "vqpathweave_c.h"

class CStructsToCPPStructsMapping {
 public:
  // The nine texts through the metadata's setters (null or empty texts stay null).
  static void getContentMetadata(const _VQCContentMetadata& plain,
                                 VQPathweaveSDK::VQContentMetadata& metadata);
  // Live flag, duration widened with its sign, and a copy of each representation in order.
  static void getPresentation(const _VQCPresentationInfo& plain,
                              VQPathweaveSDK::VQPresentationInfo& presentation);
  // A copy of each chunk of plain, in order, appended to representation.
  static void addChunksToRepresentation(const _VQCRepresentation& plain,
                                        VQPathweaveSDK::VQRepresentation& representation);
  // 2..15 kept, any other value AD_REQUEST.
  static VQPathweaveSDK::VQAdState getAdState(const _VQCAdState& state);
  // 1..8 kept, any other value CELLULAR.
  static VQPathweaveSDK::VQConnectionInfo getConnectionInfo(const _VQCConnectionInfo& type);
  // 1 PAUSED, 2 STOPPED, any other value PLAYING.
  static VQPathweaveSDK::VQPlayerState getPlayerState(int state);
  // 1..3 kept, any other value LATENCY.
  static VQPathweaveSDK::VQOverridableMetric getOverridableMetric(int metric);
  // Texts given (null leaves the empty default), type 1 linear and 2 otherwise, the duration
  // truncated toward zero (NaN leaves the default, values beyond 32 bits are clamped), the
  // integers and the bumper flag copied.
  static void getAdInfo(const _VQCAdInfo& plain, VQPathweaveSDK::VQAdInfo& info);
  // Seconds of an ad as a whole number, truncated toward zero; -1 for NaN.
  static int32_t truncateAdDuration(double seconds);
};
