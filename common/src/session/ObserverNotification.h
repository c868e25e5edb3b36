// Which thread is telling a session observer how its session start ended.
//
// The notification runs with the session lock held (for a discarded start the registrar's
// queue lock too), and those locks are not recursive: an observer that called a session API
// operation needing the session lock from inside its notification would wait for its own
// thread for ever, and with it the registrar and every later session start. Such an operation
// asks refusedWhileNotifying first and returns at once when it answers true.
//
// Threads: the mark is the calling thread's own (thread_local); other threads still wait for
// the lock as usual.
#pragma once

namespace VQPathweaveSDK {

// Marks the calling thread as notifying an observer for the scope's life (scopes may nest).
class ObserverNotificationScope {
 public:
  ObserverNotificationScope();
  ~ObserverNotificationScope();
  ObserverNotificationScope(const ObserverNotificationScope&) = delete;
  ObserverNotificationScope& operator=(const ObserverNotificationScope&) = delete;
};

// True when the calling thread is inside an observer notification; then it also writes one
// warning line naming `operation`, which the caller refuses.
bool refusedWhileNotifying(const char* operation);

}  // namespace VQPathweaveSDK
