// OpenSSL for the whole library: initialised once for the process, before any layer's first use
// of it, and cleaned up once, as the very last step of the library's exit
// (VQExitSequence.h, stage OpenSSLCleanup).
//
// Every use of OpenSSL in the library begins here: the vendor identifier's HMAC holds an
// OpenSSLUse around its call, the transport holds one from before curl_global_init until its
// curl_global_cleanup (libcurl's TLS is OpenSSL), and MD5 must do the same if it ever moves to
// OpenSSL's EVP. The initialisation passes OPENSSL_INIT_NO_ATEXIT: the first OpenSSL call of a
// process decides whether OpenSSL installs exit-time cleanup of its own, and that cleanup would
// run ahead of the library's own exit work (the postman delivering the view's last records over
// TLS, the ad clients' transfers) and pull OpenSSL from under it.
//
// OpenSSLUse: while one lives, OpenSSL stays initialised. ready() is false when OpenSSL could not
// be initialised or has already been cleaned up: the caller then does without it.
// The cleanup step runs OPENSSL_cleanup() only when no use is alive; otherwise it leaves OpenSSL
// as it is (its memory goes with the ending process). After it, every new use is refused.
//
// releaseThreadState: a library thread that used OpenSSL (through libcurl) calls it as it ends,
// before it says it has ended, so the cleanup never races with OpenSSL's own release of that
// thread's state (which OpenSSL would otherwise do only after the thread's last C++
// destructor, when the cleanup may already be running, or no longer at all once it has run).
//
// Threads: any. Locking: one leaf mutex guards the state and the number of uses; OpenSSL is
// called under it only to initialise, to release a thread's state and to clean up.
// Failure: nothing throws.
#pragma once

namespace vqopenssl {

class OpenSSLUse {
 public:
  OpenSSLUse();
  ~OpenSSLUse();
  OpenSSLUse(const OpenSSLUse&) = delete;
  OpenSSLUse& operator=(const OpenSSLUse&) = delete;

  bool ready() const { return ready_; }

 private:
  const bool ready_;
};

void releaseThreadState();

}  // namespace vqopenssl
