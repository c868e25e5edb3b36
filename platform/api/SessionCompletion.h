// The bridge back up from the flat API: the completion callback every session start of the
// platform class hands to c_initializeSession2, and what tests observe of the observer table
// behind it. The library's own; not part of the installed interface, so an application can
// neither forge a completion nor reach the table.
//
// Threads: the callback runs on the thread the core calls it on (the registrar thread, or a
// starting thread whose start displaced the completed one) with the core's session lock held;
// the others from any thread.
// Failures: the callback never throws; what it cannot deliver it drops (see ObserverTable.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace VQPathweavePlatform {

// Delivers the completion to the observer recorded for cmdIdx (releasing its entry), holds it
// for a start still in flight, or drops it.
void pwSessionInitializationCompletedCallback(int cmdIdx, int status, const char* description,
                                              bool fernwickPermission) noexcept;

// For tests: called on the starting thread after the flat API returned the index and before
// the observer is recorded; null (nothing called) unless a test sets one.
using SessionStartReturnedHook = void (*)(int64_t index);
void setSessionStartReturnedHook(SessionStartReturnedHook hook);

// For tests: observers recorded in g_ObserverDict and completions held for a start in flight.
std::size_t recordedObserverCount();
std::size_t heldCompletionCount();

}  // namespace VQPathweavePlatform
