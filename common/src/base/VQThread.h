// A POSIX thread handle plus the few thread helpers the core needs.
//
// Threads: Create/Join belong to the thread's owner; the static helpers work on any thread.
// The core's threads are started detached with the default stack; an owner that must stop
// its thread later starts it joinable and calls Join after telling it to finish.
// Results (VQResultCodes.h): Create 0, or 1 when the thread cannot be configured or started.
#pragma once

#include <pthread.h>

#include <atomic>

enum VQThreadPriority {
  VQ_THREAD_PRIORITY_NORMAL = 1,  // the only priority the core uses
};

class VQThread {
 public:
  using EntryFunction = void* (*)(void*);

  VQThread() = default;
  ~VQThread() = default;  // never joins: a detached thread outlives its handle

  VQThread(const VQThread&) = delete;
  VQThread& operator=(const VQThread&) = delete;

  // stackSize 0 keeps the system default; detached unless joinable. The entry function must
  // not let an exception escape.
  int Create(EntryFunction function, int stackSize, void* argument, bool joinable);
  // Waits for a joinable thread started by Create; 2 when there is none, 1 on failure, else 0.
  int Join();
  bool isCreated() const { return created.load(std::memory_order_acquire); }

  static int GetId(pthread_t& id);  // the calling thread's id, 0
  static bool CompareId(pthread_t& first, pthread_t& second);
  static int GetPriority(VQThreadPriority& priority);  // stores 1, 0
  static int SetPriority(VQThreadPriority priority);   // no effect, 0
  static void SleepMillisec(int ms);                   // one sleep call; negative sleeps 0

 private:
  pthread_t thread_{};
  std::atomic<bool> created{false};
  bool joinable_ = false;
};
