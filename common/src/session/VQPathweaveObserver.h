// The session observer: told how a session start ended.
//
// Threads: called on the registrar's worker thread, or, for a session start discarded from
// the registrar's queue, on the thread whose session start displaced it. In both cases the
// session API's lock is held (for a discarded start, the registrar's queue lock too). Those
// locks are not recursive: an observer must not start a session, set presentation
// information, or report a rendition or media track from inside its notification; it should
// hand the result to another thread if it needs to do so.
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
