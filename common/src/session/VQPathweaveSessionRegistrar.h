// The session registrar: a process-wide work queue with one worker thread that registers
// session starts with the analytics back end, one at a time, and completes each entry through
// its callback.
//
// Threads: RegisterSession on the session-starting threads (which hold the session API's lock);
// the worker runs ProcessMsgThread; the destructor runs on the session API's destructor thread.
// Locks: queueLock guards `queue`. The worker holds it only while it takes an entry out; it
// registers and calls the callback without it. RegisterSession calls the callbacks of
// discarded entries (status 2) while holding it, so a callback must not queue a session.
// Promises: every queued entry is completed exactly once (0 registered, 1 failed, 2 discarded)
// unless the registrar is destroyed first (then waiting entries are dropped silently, and the
// entry in work gets no completion once its registration returns). Once an entry is
// superseded or the registrar shuts down, no further registration attempt is made for it.
// While the queue is empty the worker sleeps up to kIdleSleepMs, woken early by a new entry or
// by shutdown, so destruction returns promptly (a registration in flight is bounded by the
// transport's time-outs).
#pragma once

#include <atomic>
#include <vector>

#include "AsyncSDKInitialisationEntry.h"
#include "StackTraceLogTag.h"
#include "VQSemaphore.h"
#include "VQThread.h"
#include "VQThreadLock.h"

class VQPathweaveSessionRegistrar {
 public:
  static constexpr int kIdleSleepMs = 1000;
  // How often the destructor repeats the cancel of the downloads while the worker lives.
  static constexpr int kCancelRepeatMs = 100;
  static constexpr const char* kLogTag = kStackTraceLogTag;

  // Creates the registrar on the first call with the given queue limit; later calls return
  // the same object and ignore the argument.
  static VQPathweaveSessionRegistrar* instance(int maxQueued);
  // Destroys the registrar made by instance() (no-op when there is none).
  static void destroyInstance();

  explicit VQPathweaveSessionRegistrar(int maxQueued);
  ~VQPathweaveSessionRegistrar();

  VQPathweaveSessionRegistrar(const VQPathweaveSessionRegistrar&) = delete;
  VQPathweaveSessionRegistrar& operator=(const VQPathweaveSessionRegistrar&) = delete;

  // Queues a copy of the entry. When more than maxQueued entries already wait, each of them
  // is first completed with status 2, oldest first, on this thread, and removed.
  void RegisterSession(VQPathweaveSDK::AsyncSDKInitialisationEntry& entry);
  // Drops every waiting entry without a completion.
  void DiscardMsgs();
  // The worker thread's body; returns null when the thread ends. Never throws.
  static void* ProcessMsgThread(void* registrar);

  // The line written when a required field of an entry is missing.
  static std::string missingParamsText(const VQPathweaveSDK::AsyncSDKInitialisationEntry& entry);

 private:
  void processOnePass();
  void processEntry(VQPathweaveSDK::AsyncSDKInitialisationEntry& entry);

  static VQPathweaveSessionRegistrar* registrar;

  std::vector<VQPathweaveSDK::AsyncSDKInitialisationEntry> queue VQ_GUARDED_BY(queueLock);
  VQThread workerThread;
  VQThreadLock queueLock;
  std::atomic<bool> shutdown{false};
  int maxQueued;
  // Signalled for each new entry and at shutdown; the idle worker waits on it with a time-out.
  VQSemaphore wakeup_;
};
