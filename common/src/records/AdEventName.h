// Tells ad events from the other events by name. The probe routes an ad event to the ad record,
// the sender files it under the ad permission and the generic payload writes the ad object for
// it; all three must agree, so they share this one rule.
//
// Threads: a pure function of its argument; any thread may call it, no lock is involved.
// isAdEventName() is true for a name that starts with "AD_" but not with "AD_BREAK" (ad-break
// events describe the break, not an ad, and are written like any other event).
#pragma once

#include <string>

namespace AdEventName {

constexpr const char* kAdEventPrefix = "AD_";
constexpr const char* kAdBreakPrefix = "AD_BREAK";

inline bool isAdEventName(const std::string& name) {
  return name.rfind(kAdEventPrefix, 0) == 0 && name.rfind(kAdBreakPrefix, 0) != 0;
}

}  // namespace AdEventName
