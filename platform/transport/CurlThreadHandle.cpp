#include "CurlThreadHandle.h"

#include <mutex>

#include "VQOpenSSL.h"

namespace vqtransport {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    // libcurl's TLS is OpenSSL: the library's one initialisation goes first, so that libcurl's
    // own installs no exit handler. libcurl keeps its use for the rest of the process.
    static const vqopenssl::OpenSSLUse* const openssl = new vqopenssl::OpenSSLUse();
    static_cast<void>(openssl);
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
