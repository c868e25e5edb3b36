// libcurl's life in the process: initialised once, on the first request of any thread (after
// OpenSSL, VQOpenSSL.h, whose use it holds until libcurl's own cleanup), and ended at exit in
// the order VQExitSequence.h writes down (stages Transport and LibcurlCleanup).
//
// Every thread's handle pair (CurlThreadHandle) is counted while it lives, and every request is
// admitted (AdmittedRequest) before it starts and listed until it ends. The Transport stage
// closes the door: later requests fail at once and no new handle is made; it cancels every
// admitted request (GET or POST, in the registry or not) and waits, at most
// kTransportStopBound, until no thread holds a handle any more. The library's own threads have
// ended by then (the ad clients' workers in stage 2, the postman's and the registrar's in stage
// 4); each releases its handle as it ends. Only when none is left does LibcurlCleanup run
// curl_global_cleanup and give OpenSSL back for its cleanup; a handle still held (a thread that
// did not end) keeps both as they are.
//
// Threads: any. Locking: one leaf mutex guards the door, the handle count and the admitted
// requests; the stop holds it while it cancels them (a non-blocking wake), so a request that
// leaves waits for that pass. Lock order: this lock, then nothing; the GET registry's and the
// cancel tokens' locks are never held while it is taken, nor the other way round.
// Failure: nothing throws but std::bad_alloc from admitting.
#pragma once

#include <chrono>

#include "GetTaskRegistry.h"

namespace vqtransport {

// The threads the stop waits for have had their transfers ended already: they only return and
// release their handles, which takes microseconds. A second covers a machine in trouble without
// keeping a process from ending.
constexpr std::chrono::milliseconds kTransportStopBound{1000};

namespace CurlLifetime {

// Initialises libcurl on the first call; false once the door is closed (or libcurl could not be
// initialised). True counts one handle pair, which handleReleased() ends.
bool handleMayBeMade();
void handleReleased();

}  // namespace CurlLifetime

// Lists one request for the lifetime of the scope, unless the door is closed (admitted() false:
// the request must not start).
class AdmittedRequest {
 public:
  explicit AdmittedRequest(RunningGet& request);
  ~AdmittedRequest();
  AdmittedRequest(const AdmittedRequest&) = delete;
  AdmittedRequest& operator=(const AdmittedRequest&) = delete;

  bool admitted() const { return admitted_; }

 private:
  RunningGet& request_;
  const bool admitted_;
};

}  // namespace vqtransport
