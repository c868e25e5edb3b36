// The calling thread's own libcurl handles: one multi handle (which owns the thread's pool of
// kept-alive connections) and one easy handle reused for every request of the thread.
//
// Threads: each thread sees only its own pair, released when the thread ends; libcurl is
// initialised once per process, on the first use from any thread (CurlLifetime.h, which counts
// the pairs). Returns null handles when libcurl cannot provide them, or once the transport has
// stopped for the process's exit.
#pragma once

#include <curl/curl.h>

namespace vqtransport {

struct CurlThreadHandle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  CurlThreadHandle();
  ~CurlThreadHandle();
  CurlThreadHandle(const CurlThreadHandle&) = delete;
  CurlThreadHandle& operator=(const CurlThreadHandle&) = delete;
  bool valid() const { return multi != nullptr && easy != nullptr; }

 private:
  bool counted_ = false;
};

CurlThreadHandle& curlHandleOfThisThread();

}  // namespace vqtransport
