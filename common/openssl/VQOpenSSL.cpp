#include "VQOpenSSL.h"

#include <openssl/crypto.h>

#include <mutex>

#include "VQExitSequence.h"

namespace vqopenssl {
namespace {

enum class State { NotInitialised, Ready, Unavailable, CleanedUp };

struct Library {
  std::mutex lock;
  State state = State::NotInitialised;  // guarded by lock
  long uses = 0;                        // guarded by lock
};

// Never destroyed: a use may begin or end on any thread while the process exits.
Library& library() {
  static Library* const instance = new Library();
  return *instance;
}

vqexit::StopResult cleanUp() {
  Library& openssl = library();
  std::lock_guard<std::mutex> guard(openssl.lock);
  if (openssl.state != State::Ready || openssl.uses > 0) return vqexit::StopResult::ThreadLeftRunning;
  openssl.state = State::CleanedUp;
  OPENSSL_cleanup();
  return vqexit::StopResult::Ended;
}

bool beginUse() {
  Library& openssl = library();
  std::lock_guard<std::mutex> guard(openssl.lock);
  if (openssl.state == State::NotInitialised) {
    const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    openssl.state = initialised ? State::Ready : State::Unavailable;
    // Too late for the exit's turn: OpenSSL then stays as it is until the process has gone.
    if (initialised) vqexit::registerStopStep(vqexit::ExitStage::OpenSSLCleanup, cleanUp);
  }
  if (openssl.state != State::Ready) return false;
  ++openssl.uses;
  return true;
}

void endUse() {
  Library& openssl = library();
  std::lock_guard<std::mutex> guard(openssl.lock);
  --openssl.uses;
}

}  // namespace

OpenSSLUse::OpenSSLUse() : ready_(beginUse()) {}

void releaseThreadState() {
  Library& openssl = library();
  std::lock_guard<std::mutex> guard(openssl.lock);
  if (openssl.state == State::Ready) OPENSSL_thread_stop();
}

OpenSSLUse::~OpenSSLUse() {
  if (ready_) endUse();
}

}  // namespace vqopenssl
