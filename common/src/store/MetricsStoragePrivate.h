// Helpers shared by the MetricsStorage source files (not part of the store's interface).
// Pure functions: no state, no lock.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace metrics_storage_detail {

// Stream format of a view until the application or the concluded presentation names one.
inline constexpr const char* kUnknownStreamFormat = "UNKNOWN";

// Empty texts count as "not set" throughout the fill rules.
inline bool isSet(const std::string& text) { return !text.empty(); }

// Narrows a 64-bit duration into the 32-bit members without wrapping.
inline int32_t clampToInt32(int64_t value) {
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Adds a positive amount to a 32-bit sum, saturating instead of overflowing.
inline void saturatingAdd(int32_t& sum, int64_t amount) {
    sum = clampToInt32(static_cast<int64_t>(sum) + amount);
}

// Milliseconds to whole seconds, truncated toward zero.
inline int32_t wholeSeconds(int64_t ms) { return clampToInt32(ms / 1000); }

}  // namespace metrics_storage_detail
