#include "CurlThreadHandle.h"

#include <openssl/crypto.h>

#include <mutex>

namespace vqtransport {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL would otherwise free its locks from an atexit handler while a detached sending
    // thread may still be inside TLS; the process is ending, so the memory is left to it.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

}  // namespace

CurlThreadHandle::CurlThreadHandle() {
  initCurlOnce();
  multi = curl_multi_init();
  easy = curl_easy_init();
}

CurlThreadHandle::~CurlThreadHandle() {
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (multi != nullptr) curl_multi_cleanup(multi);
}

CurlThreadHandle& curlHandleOfThisThread() {
  thread_local CurlThreadHandle handle;
  return handle;
}

}  // namespace vqtransport
