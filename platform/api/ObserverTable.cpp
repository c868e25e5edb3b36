/*
 * Pairs each session start with its completion, whichever comes first. Normally endStart records
 * the observer in entries_ and claim takes it out; when the completion wins the race, claim parks
 * it in held_ and endStart hands it back for delivery. For that to work beginStart has to run
 * before the flat API is called, since claim parks nothing while startsInFlight_ is 0. The helpers
 * ending in Locked expect mutex_ to be held already.
 */
#include "api/ObserverTable.h"

#include <algorithm>
#include <utility>

namespace VQPathweavePlatform {

void ObserverTable::beginStart() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++startsInFlight_;
}

std::optional<ObserverTable::Delivery> ObserverTable::endStart(
    int64_t index, std::shared_ptr<VQPathweaveObserver> observer) {
  // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
  // released first and the observer's destructor runs unlocked.
  std::shared_ptr<VQPathweaveObserver> evicted;  // let go of after the lock
  std::lock_guard<std::mutex> guard(mutex_);
  if (startsInFlight_ > 0) --startsInFlight_;
  // Has to come before the clear below, which would otherwise throw away this start's own early
  // completion.
  std::optional<Completion> early = takeHeldLocked(index);
  // No start is left that could claim what is still held.
  if (startsInFlight_ == 0) held_.clear();
  if (index < 0 || observer == nullptr) return std::nullopt;
  if (early) return Delivery{std::move(observer), std::move(*early)};
  evicted = recordLocked(index, std::move(observer));
  return std::nullopt;
}

std::shared_ptr<VQPathweaveObserver> ObserverTable::claim(const Completion& completion) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::shared_ptr<VQPathweaveObserver> observer = takeEntryLocked(completion.cmdId);
  if (observer != nullptr || startsInFlight_ == 0) return observer;
  // Its start may still be inside the flat API: keep it for endStart, replacing an earlier
  // completion of the same index.
  takeHeldLocked(completion.cmdId);
  // An earlier completion of the same index is already gone at this point, so replacing one never
  // pushes out a completion of another index.
  if (held_.size() >= kMaxHeld) held_.pop_front();
  held_.push_back(completion);
  return nullptr;
}

void ObserverTable::release(int64_t cmdId) {
  std::shared_ptr<VQPathweaveObserver> released;  // let go of after the lock
  std::lock_guard<std::mutex> guard(mutex_);
  released = takeEntryLocked(cmdId);
  takeHeldLocked(cmdId);
}

std::size_t ObserverTable::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

std::size_t ObserverTable::heldCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_.size();
}

int ObserverTable::startsInFlight() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return startsInFlight_;
}

std::shared_ptr<VQPathweaveObserver> ObserverTable::recordLocked(
    int64_t cmdId, std::shared_ptr<VQPathweaveObserver> observer) {
  // Replacing an index frees its place: with 64 entries, one of them for index 7, recording 7
  // again leaves 63 and adds one, evicting nobody else. For a new index the oldest entry goes.
  // Either way at most one observer leaves per call.
  std::shared_ptr<VQPathweaveObserver> evicted = takeEntryLocked(cmdId);
  if (evicted == nullptr && entries_.size() >= kMaxEntries) {
    evicted = std::move(entries_.front().observer);
    entries_.pop_front();
  }
  entries_.push_back(Entry{cmdId, std::move(observer)});
  return evicted;
}

std::shared_ptr<VQPathweaveObserver> ObserverTable::takeEntryLocked(int64_t cmdId) {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [cmdId](const Entry& entry) { return entry.cmdId == cmdId; });
  if (found == entries_.end()) return nullptr;
  // The observer is moved out before the erase, so erasing the entry cannot run its destructor
  // under the mutex.
  std::shared_ptr<VQPathweaveObserver> observer = std::move(found->observer);
  entries_.erase(found);
  return observer;
}

std::optional<ObserverTable::Completion> ObserverTable::takeHeldLocked(int64_t cmdId) {
  const auto found =
      std::find_if(held_.begin(), held_.end(),
                   [cmdId](const Completion& completion) { return completion.cmdId == cmdId; });
  if (found == held_.end()) return std::nullopt;
  Completion completion = std::move(*found);
  held_.erase(found);
  return completion;
}

}  // namespace VQPathweavePlatform
