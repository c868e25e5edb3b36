/*
 * Adds a created flag to a POSIX mutex so that use before Create or after Close is detected: Lock
 * and Unlock end the process, while the other calls return a code.
 */
#include "VQMutex.h"

#include <cerrno>

#include "VQLogAssertion.h"
#include "VQResultCodes.h"

VQMutex::VQMutex() = default;

VQMutex::~VQMutex() {
  if (isCreated()) Close();
}

int VQMutex::Create() {
  if (isCreated()) return VQResult::kWrongState;
  if (pthread_mutex_init(&mutex_, nullptr) != 0) return VQResult::kSystemError;
  // The release store follows the init and pairs with the acquire load in isCreated, so a thread
  // that sees 1 also sees the initialised mutex.
  created.store(1, std::memory_order_release);
  return VQResult::kOk;
}

int VQMutex::Close() {
  if (!isCreated()) return VQResult::kWrongState;
  // If the destroy fails, the flag stays set and the mutex still counts as created.
  if (pthread_mutex_destroy(&mutex_) != 0) return VQResult::kSystemError;
  created.store(0, std::memory_order_release);
  return VQResult::kOk;
}

void VQMutex::Lock() {
  if (!isCreated()) vq_log_assertion(__FILE__, __LINE__, "Mutex not created while attempting to lock!!");
  pthread_mutex_lock(&mutex_);
}

void VQMutex::Unlock() {
  if (!isCreated()) vq_log_assertion(__FILE__, __LINE__, "Mutex not created while attempting to unlock!!!");
  pthread_mutex_unlock(&mutex_);
}

int VQMutex::TryLock() {
  if (!isCreated()) return VQResult::kWrongState;
  const int result = pthread_mutex_trylock(&mutex_);
  if (result == 0) return VQResult::kOk;
  if (result == EBUSY) return VQResult::kBusy;
  return VQResult::kSystemError;
}
