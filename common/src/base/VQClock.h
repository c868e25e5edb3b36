// The one clock every timestamp of the library comes from.
//
// Production reads the wall clock (milliseconds since 1970). Tests can drive it: once a
// driven time is set, nowMs() returns it until it is advanced or the wall clock is restored.
// Thread-safe: the driven state is atomic, so timer threads and application threads may read
// it while a test advances it.
#pragma once

#include <cstdint>

namespace VQClock {

// Milliseconds since 1970, 64-bit: no 2038 wrap.
int64_t nowMs();

// Test hooks. setDrivenMs switches to the driven clock at the given time; advanceMs moves it
// (switching to driven at wall time first if it was not driven); useWallClock restores.
void setDrivenMs(int64_t ms);
void advanceMs(int64_t deltaMs);
void useWallClock();
bool isDriven();

}  // namespace VQClock
