// The session observer: told how a session start ended.
//
// Threads: called on the registrar's worker thread, or, for a session start discarded from
// the registrar's queue, on the thread whose session start displaced it. In both cases the
// session API's lock is held (for a discarded start, the registrar's queue lock too), and those
// locks are not recursive. So the session API refuses, on the notifying thread, the calls that
// need that lock: initializeSession (returns -1), setPresentationInformation,
// reportRenditionInformation, reportABRSwitch and reportMediaTrackInfo (do nothing). Each
// refused call writes one warning line and returns at once. An observer that needs one of them
// hands the result to another thread; every other call (the playback reports) may be made.
// `description` belongs to the caller and is valid only during the call.
#pragma once

#include "VQExport.h"
#include "VQPathweaveTypes.h"

namespace VQPathweaveSDK {

class VQ_EXPORT VQPathweaveObserver {
 public:
  virtual void sessionInitializationCompleted(int cmdIdx, VQPathweaveInitializationStatus status,
                                              const char* description,
                                              bool fernwickPermission) = 0;

 protected:
  // Observers are not deleted through this interface.
  ~VQPathweaveObserver() = default;
};

}  // namespace VQPathweaveSDK
