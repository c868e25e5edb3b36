// VQCImplPathweaveObserver: the flat API's session observer; turns the core's observer call into
// a call of the application's plain completion callback.
//
// Threads: sessionInitializationCompleted runs on the registrar's worker thread (or, for a
// discarded start, on the thread whose start displaced it) with the session lock held;
// setCallback runs on session-starting threads. Locks: none; the callback pointer is an atomic
// value, replaced as a whole, so a notification sees either the old or the new callback.
// Promises: with no callback set a notification does nothing; otherwise the callback receives
// the index, the status when it lies in 0..3 and 1 otherwise, the description (null passed as
// an empty text) and the permission flag.
//
// g_vqsdkObserver is the process-wide adapter that every flat-API session start hands to the
// session API: created once by the first vqsdkObserver() call, never released.
#pragma once

#include <atomic>

#include "VQPathweaveObserver.h"
#include "vqpathweave_c.h"

class VQCImplPathweaveObserver : public VQPathweaveSDK::VQPathweaveObserver {
 public:
  VQCImplPathweaveObserver() = default;
  ~VQCImplPathweaveObserver() = default;
  VQCImplPathweaveObserver(const VQCImplPathweaveObserver&) = delete;
  VQCImplPathweaveObserver& operator=(const VQCImplPathweaveObserver&) = delete;

  void setCallback(VQCSessionInitializationCompletedCallback callback);
  VQCSessionInitializationCompletedCallback callback() const;

  void sessionInitializationCompleted(int cmdIdx,
                                      VQPathweaveSDK::VQPathweaveInitializationStatus status,
                                      const char* description, bool fernwickPermission) override;

  // The status the callback receives for a status the core produced: itself in 0..3, else 1.
  static int statusHandedOn(int status);

 private:
  std::atomic<VQCSessionInitializationCompletedCallback> callback_{nullptr};
};

// The one adapter (null until the first flat-API session start).
extern std::atomic<VQCImplPathweaveObserver*> g_vqsdkObserver;

// Creates g_vqsdkObserver on the first call (once, even when threads race) and returns it.
VQCImplPathweaveObserver* vqsdkObserver();
