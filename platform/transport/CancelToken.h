// A cancel switch that the caller of performRequest owns, for requests that must not sit in the
// process-wide GET registry (c_cancelGetReqs, run at every session start, would end them too):
// the platform layer's asynchronous GETs, and a POST that its sender wants to abort at shutdown.
//
// A token serves any number of requests, one after the other or at the same time, GET or POST.
// cancel() is sticky: it ends every request performing with the token at that moment, promptly
// (it wakes the performing thread's wait, as the registry's cancel does), and every later
// request given the token ends at once as cancelled, without sending anything.
//
// Threads: any. lock_ guards the cancelled mark and the attached requests; cancel() holds it
// while it flags and wakes them, so a request that detaches waits for that pass to end. The
// wake is non-blocking. Lock order: the token's lock, then nothing (the registry's lock is never
// held while it is taken, nor the other way round).
// Failure: nothing here throws except std::bad_alloc from attaching.
#pragma once

#include <mutex>
#include <vector>

#include "GetTaskRegistry.h"

namespace vqtransport {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void cancel();
  bool cancelled() const;

 private:
  friend class ScopedTokenAttachment;
  // Lists the request; a token already cancelled cancels it at once.
  void attach(RunningGet* request);
  void detach(RunningGet* request);

  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::vector<RunningGet*> attached_;
};

// Attaches one running request to a token for the lifetime of the scope.
class ScopedTokenAttachment {
 public:
  ScopedTokenAttachment(CancelToken& token, RunningGet& request)
      : token_(token), request_(request) {
    token_.attach(&request_);
  }
  ~ScopedTokenAttachment() { token_.detach(&request_); }
  ScopedTokenAttachment(const ScopedTokenAttachment&) = delete;
  ScopedTokenAttachment& operator=(const ScopedTokenAttachment&) = delete;

 private:
  CancelToken& token_;
  RunningGet& request_;
};

}  // namespace vqtransport
