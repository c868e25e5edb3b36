// Texts the facade writes or sends, byte for byte as the system defines them.
#pragma once

namespace VQPathweaveFacade {

// The version of the ad-insertion tracking, returned by getKeltraneSSAIVersion.
constexpr char kKeltraneSSAIVersion[] = "6";

// Written on standard output by each registration while the trace switch is on.
constexpr char kRegistrationTraceLine[] =
    "VQ_Log:- =============setPlayerInformation - pInfo=============";

// Written on standard output for a tracker event that the facade does not hand on.
constexpr char kOtherEventsLine[] = "Other events";

// The event of a manifest fallback, and the URL text that means "no fallback URL".
constexpr char kFallbackAttemptEvent[] = "FALLBACK_ATTEMPT";
constexpr char kNoFallbackURL[] = "NA";

}  // namespace VQPathweaveFacade
