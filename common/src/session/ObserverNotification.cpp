/*
 * Counts each thread's open notification scopes: construction raises the count, destruction lowers
 * it, and refusedWhileNotifying refuses whenever it is above zero.
 */
#include "ObserverNotification.h"

#include <string>

#include "StackTraceLogTag.h"
#include "VQLogger.h"

namespace VQPathweaveSDK {
namespace {

// With a count, closing a nested scope goes from 2 to 1, so the outer one still refuses.
thread_local int gNotificationDepth = 0;

}  // namespace

ObserverNotificationScope::ObserverNotificationScope() { ++gNotificationDepth; }

ObserverNotificationScope::~ObserverNotificationScope() { --gNotificationDepth; }

bool refusedWhileNotifying(const char* operation) {
  if (gNotificationDepth == 0) return false;
  VQLogger::w(kStackTraceLogTag,
              std::string(operation) +
                  " refused: called from inside a session-start notification, which holds the "
                  "session lock; call it from another thread");
  return true;
}

}  // namespace VQPathweaveSDK
