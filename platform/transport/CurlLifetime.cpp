#include "CurlLifetime.h"

#include <curl/curl.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "VQExitSequence.h"
#include "VQOpenSSL.h"

namespace vqtransport {
namespace {

using vqexit::ExitStage;
using vqexit::StopResult;

struct Lifetime {
  std::mutex lock;
  std::condition_variable handlesReleased;
  bool initialised = false;  // guarded by lock: curl_global_init has run
  bool stepsRegistered = false;  // guarded by lock: the two exit steps are in the sequence
  bool closed = false;       // guarded by lock: no request starts, no handle is made
  long handles = 0;          // guarded by lock
  std::vector<RunningGet*> admitted;  // guarded by lock
  // Held from before curl_global_init until after curl_global_cleanup. Guarded by lock.
  std::unique_ptr<vqopenssl::OpenSSLUse> openssl;
};

// Never destroyed: threads that outlive the exit sequence still release their handles here.
Lifetime& lifetime() {
  static Lifetime* const instance = new Lifetime();
  return *instance;
}

StopResult stopTransport() {
  Lifetime& curl = lifetime();
  std::unique_lock<std::mutex> lock(curl.lock);
  curl.closed = true;
  for (RunningGet* request : curl.admitted) request->cancel();
  const bool released = curl.handlesReleased.wait_for(lock, kTransportStopBound,
                                                      [&curl] { return curl.handles == 0; });
  return released ? StopResult::Ended : StopResult::ThreadLeftRunning;
}

StopResult cleanUpLibcurl() {
  Lifetime& curl = lifetime();
  std::lock_guard<std::mutex> guard(curl.lock);
  if (!curl.closed || curl.handles > 0) return StopResult::ThreadLeftRunning;
  if (curl.initialised) curl_global_cleanup();
  curl.initialised = false;
  curl.openssl.reset();
  return StopResult::Ended;
}

bool initialiseLocked(Lifetime& curl) {
  if (curl.initialised) return true;
  if (!curl.stepsRegistered) {
    // Exit has already passed the transport's turn: nothing may start libcurl any more.
    if (!vqexit::registerStopStep(ExitStage::Transport, stopTransport)) {
      curl.closed = true;
      return false;
    }
    vqexit::registerStopStep(ExitStage::LibcurlCleanup, cleanUpLibcurl);
    curl.stepsRegistered = true;
  }
  // OpenSSL first, so that libcurl's own OpenSSL initialisation installs no exit handler.
  curl.openssl = std::make_unique<vqopenssl::OpenSSLUse>();
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    curl.openssl.reset();
    return false;
  }
  curl.initialised = true;
  return true;
}

}  // namespace

namespace CurlLifetime {

bool handleMayBeMade() {
  Lifetime& curl = lifetime();
  std::lock_guard<std::mutex> guard(curl.lock);
  if (curl.closed || !initialiseLocked(curl)) return false;
  ++curl.handles;
  return true;
}

void handleReleased() {
  Lifetime& curl = lifetime();
  {
    std::lock_guard<std::mutex> guard(curl.lock);
    --curl.handles;
  }
  curl.handlesReleased.notify_all();
}

}  // namespace CurlLifetime

namespace {

bool admit(RunningGet& request) {
  Lifetime& curl = lifetime();
  std::lock_guard<std::mutex> guard(curl.lock);
  if (curl.closed) return false;
  curl.admitted.push_back(&request);
  return true;
}

}  // namespace

AdmittedRequest::AdmittedRequest(RunningGet& request)
    : request_(request), admitted_(admit(request)) {}

AdmittedRequest::~AdmittedRequest() {
  if (!admitted_) return;
  Lifetime& curl = lifetime();
  std::lock_guard<std::mutex> guard(curl.lock);
  auto& admitted = curl.admitted;
  admitted.erase(std::remove(admitted.begin(), admitted.end(), &request_), admitted.end());
}

}  // namespace vqtransport
