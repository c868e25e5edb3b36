// The observer of a session start made through VQPathweavePlatform::VQPathweave: told once how
// that start ended.
//
// Statuses and descriptions: REGISTERED with "Registration of VQPathweaver SDK Successfull.",
// REGISTRATION_FAILED with "Registration of VQPathweaver SDK Failed.", OLDER_SESSION with
// "Completion belongs to older session"; cmdId is the index the start returned and
// fernwickPermission the ad-insertion vendor's permission as the library holds it at that moment.
//
// Threads and locks: the notification normally runs on the library's registrar thread, or, for a
// start that a newer start displaced from the registrar's queue, on the thread of that newer
// start; in both cases the core's session lock is held (for a displaced start the registrar's
// queue lock as well), and those locks are not recursive. From inside the notification the
// calls that need the session lock are therefore refused on the notifying thread:
// initializeSession (returns -1 and records nothing), setPresentationInformation,
// reportRenditionInformation, reportMediaTrackInfo and reportABRSwitch (do nothing). Each
// refused call writes one warning line and returns at once, so the library's threads go on.
// Playback reports (positions, player states, buffering and the like) and the class methods take
// no such lock and may be called; work that needs one of the refused calls belongs on another
// thread. A completion that arrived before its start returned is delivered on the thread that
// made the start, inside initializeSession just before it returns, with no lock held (nothing
// is refused there).
// No lock of the platform class is held during the notification. The platform class lets go of
// the observer right after notifying it: when the application holds no other reference, the
// observer is destroyed on the notifying thread, with the same locks held. An exception the
// observer throws is caught and reported on standard error; it never reaches the library's
// threads.
#pragma once

#include <cstdint>
#include <string>

#include "VQExport.h"
#include "api/VQPathweaveEnums.h"

namespace VQPathweavePlatform {

class VQ_EXPORT VQPathweaveObserver {
 public:
  virtual ~VQPathweaveObserver() = default;

  virtual void sessionInitializationCompleted(VQPathweaveInitializationStatus status,
                                              const std::string& description, int64_t cmdId,
                                              bool fernwickPermission) = 0;
};

}  // namespace VQPathweavePlatform
