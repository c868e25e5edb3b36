// A sticky cancel switch owned by one party for its own requests (VQiOSHttpCurl::SetCancelSwitch):
// a session's registration and playlist GETs, which the next session start ends even when one
// of them was only about to begin.
//
// cancel() ends every request running with the switch at once and makes every later one end
// at once without sending anything. Copies of a session-start entry share one switch through a
// shared_ptr, so it outlives the last request that uses it.
// Threads: any; cancel() may race with requests starting on other threads.
#pragma once

#include "VQTransport.h"

class VQRequestCancel {
 public:
  VQRequestCancel() : cancel_(c_createPostCancel()) {}
  ~VQRequestCancel() { c_releasePostCancel(cancel_); }
  VQRequestCancel(const VQRequestCancel&) = delete;
  VQRequestCancel& operator=(const VQRequestCancel&) = delete;

  void cancel() { c_cancelPosts(cancel_); }
  // For VQiOSHttpCurl::SetCancelSwitch; null when the switch could not be made (then the
  // requests run without one, cancellable only by cancelNetworkGetReqs).
  VQPostCancel* handle() const { return cancel_; }

 private:
  VQPostCancel* const cancel_;
};
