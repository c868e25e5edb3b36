// The plain values the facade turns into reports: the HDR capability text, a chunk request
// built from values, the core's ad information built from a tracker entry, and the table from
// the tracker's ad states to the application's ad events and the facade's ad-playing flag.
//
// Threads: any; plain functions without shared state. Failure: none; every input gives a value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIAdSate.h"
#include "api/VQPathweaveEnums.h"
#include "api/VQPathweaveModels.h"

namespace VQPathweaveFacade {

// "HLG", "HDR10" and "DolbyVision" for the HDRMode bits 1, 2 and 4, in this order and joined by
// commas; "SDR" when none of them is set. Other bits are ignored.
std::string hdrCapabilitiesText(int64_t availableHDRModes);

// A new chunk with this bitrate, the fragment duration (-1 when absent) and the URL (absent
// allowed); every other field as a new chunk has it.
VQPathweavePlatform::VQChunkInformation chunkInformationFromValues(
    int64_t bitrate, const std::optional<int64_t>& fragmentDuration,
    const std::optional<std::string>& url);

// The ad information the core receives for every tracker event: client, id, position, duration
// and server of the entry, linear type; every other field as a new object has it.
VQPathweavePlatform::VQAdInfo adInfoForCore(const VQKeltraneSSAIAdInfo& entry);

// What the facade does for one tracker event, after it has reported the ad information.
enum class AdPlayingChange { Unchanged, Set, Cleared };

struct AdEventHandling {
  bool reportsPlaybackTime = false;            // reportAdPlaybackTime before the state
  bool reportsState = false;                   // reportAdState with the same state
  std::optional<VQKeltraneSSAIAdSate> listenerEvent;  // none: "Other events" instead
  AdPlayingChange adPlaying = AdPlayingChange::Unchanged;
};

// The row for `state`: request 1, playing 2, complete 5, impression 8, play started 9 and the
// three quartiles 12 to 14; any other value (outside 1 to 15 included) reports nothing further,
// calls no listener and leaves the flag alone.
AdEventHandling adEventHandling(VQPathweavePlatform::VQAdState state);

}  // namespace VQPathweaveFacade
