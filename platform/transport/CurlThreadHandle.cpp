#include "CurlThreadHandle.h"

#include "CurlLifetime.h"
#include "VQOpenSSL.h"

namespace vqtransport {

CurlThreadHandle::CurlThreadHandle() {
  // Once the transport has stopped for the process's exit no thread gets libcurl handles.
  if (!CurlLifetime::handleMayBeMade()) return;
  counted_ = true;
  multi = curl_multi_init();
  easy = curl_easy_init();
}

CurlThreadHandle::~CurlThreadHandle() {
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (multi != nullptr) curl_multi_cleanup(multi);
  if (!counted_) return;
  // The thread is ending: its OpenSSL state goes now, while OpenSSL is surely still there.
  vqopenssl::releaseThreadState();
  // Last: libcurl and OpenSSL may be cleaned up once no thread holds handles.
  CurlLifetime::handleReleased();
}

CurlThreadHandle& curlHandleOfThisThread() {
  thread_local CurlThreadHandle handle;
  return handle;
}

}  // namespace vqtransport
