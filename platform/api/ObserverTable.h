// ObserverTable: the platform class's table g_ObserverDict from session command index to the
// observer given to that session start, and the bookkeeping that lets a completion arriving
// before its start has returned still reach its observer.
//
// Rules:
// - An observer is held strongly from the return of its start until its completion has been
//   claimed (a start gets at most one completion), or until it is the oldest of more than
//   kMaxEntries entries. A later start with the same index replaces the entry.
// - A completion that finds no entry is held only while at least one start is in flight (between
//   beginStart and endStart); endStart hands back the held completion of its own index for
//   delivery when it was given an observer and drops it otherwise, and the end of the last start
//   in flight drops whatever is still held. At most kMaxHeld completions are held, the oldest
//   dropped first. Without a start in flight a completion that finds no entry is dropped.
// - A start the flat API refused (index -1; any negative index) records nothing.
//
// Threads: any thread; the application's threads call beginStart/endStart, the registrar thread
// (or a session-starting thread) calls claim while it holds the core's session lock. Lock: one
// leaf mutex around every operation; nothing is called while it is held (an observer let go of
// is released after unlocking), so an operation never waits on the core, and the caller runs
// observers only after the operation has returned.
// Failures: allocation failure is the only error; endStart ends the start's in-flight count
// before it records anything, so a failure there cannot leave completions held for ever.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/VQPathweaveEnums.h"
#include "api/VQPathweaveObserver.h"

namespace VQPathweavePlatform {

class ObserverTable {
 public:
  // Enough for every start an application makes in a row while registrations are under way; a
  // start whose completion never comes (a registrar failure, the process ending) ages out.
  static constexpr std::size_t kMaxEntries = 64;
  static constexpr std::size_t kMaxHeld = 64;

  struct Completion {
    int64_t cmdId = 0;
    VQPathweaveInitializationStatus status = STATUS_NONE;
    std::string description;
    bool fernwickPermission = false;
  };

  struct Delivery {
    std::shared_ptr<VQPathweaveObserver> observer;
    Completion completion;
  };

  // A session start is about to call the flat API.
  void beginStart();
  // That start returned `index`. Records the observer under it (none when null or refused),
  // unless a completion for the index is already held: then the held completion comes back,
  // together with the observer, for the caller to deliver, and nothing is recorded.
  std::optional<Delivery> endStart(int64_t index, std::shared_ptr<VQPathweaveObserver> observer);

  // A completion arrived: the observer recorded for its index, whose entry is released, or null
  // when there is none (the completion is then held or dropped, see the rules).
  std::shared_ptr<VQPathweaveObserver> claim(const Completion& completion);
  // Releases the entry of `cmdId`, if any, without delivering anything.
  void release(int64_t cmdId);

  std::size_t size() const;
  std::size_t heldCount() const;
  int startsInFlight() const;

 private:
  struct Entry {
    int64_t cmdId;
    std::shared_ptr<VQPathweaveObserver> observer;
  };

  // Callers hold mutex_. Observers taken out of the table are handed back so that the caller
  // lets go of them, and so runs an observer's destructor, only after unlocking.
  std::shared_ptr<VQPathweaveObserver> recordLocked(int64_t cmdId,
                                                    std::shared_ptr<VQPathweaveObserver> observer);
  std::shared_ptr<VQPathweaveObserver> takeEntryLocked(int64_t cmdId);
  std::optional<Completion> takeHeldLocked(int64_t cmdId);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;   // oldest first
  std::deque<Completion> held_;  // oldest first
  int startsInFlight_ = 0;
};

}  // namespace VQPathweavePlatform
