// The process-wide registry of running GETs, so that c_cancelGetReqs can end them all from any
// thread (the core does so at each session start and when the registrar goes away).
//
// A RunningGet lives on the stack of the thread that performs the GET; it is registered just
// before the transfer starts and unregistered after the caller stopped waiting, always before
// it is destroyed. POSTs are never registered.
//
// Threads: any. registryLock_ (inside the .cpp) guards the list; cancelAll holds it for the
// whole pass, so a GET that is being cancelled waits for the pass to end before it removes
// itself. cancel() does not wait for the GET to end: it flags it and wakes its thread.
#pragma once

#include <atomic>
#include <functional>
#include <utility>

namespace vqtransport {

class RunningGet {
 public:
  // `wake` interrupts the performing thread's wait (called with the registry lock held, from
  // any thread); it must not block.
  explicit RunningGet(std::function<void()> wake) : wake_(std::move(wake)) {}
  RunningGet(const RunningGet&) = delete;
  RunningGet& operator=(const RunningGet&) = delete;

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  void cancel();

 private:
  std::atomic<bool> cancelled_{false};
  std::function<void()> wake_;
};

namespace GetTaskRegistry {

void add(RunningGet* get);
// A GET no longer listed (already cancelled) is ignored.
void remove(RunningGet* get);
// Cancels every listed GET in list order, then empties the list.
void cancelAll();
// Number of listed GETs (for tests).
int runningCount();

}  // namespace GetTaskRegistry

// Registers a GET for the lifetime of the scope.
class ScopedGetRegistration {
 public:
  explicit ScopedGetRegistration(RunningGet& get) : get_(get) { GetTaskRegistry::add(&get_); }
  ~ScopedGetRegistration() { GetTaskRegistry::remove(&get_); }
  ScopedGetRegistration(const ScopedGetRegistration&) = delete;
  ScopedGetRegistration& operator=(const ScopedGetRegistration&) = delete;

 private:
  RunningGet& get_;
};

}  // namespace vqtransport
