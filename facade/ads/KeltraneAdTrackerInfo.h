// The progress flags of one ad on the tracker's timeline: which of its beacons have been sent.
//
// One object per timeline entry, shared (std::shared_ptr) by the entry and every copy of it
// handed to the application, so a copy shows the flags as the tracker changes them later.
// States: new (all false: construction, resetToDefault); entered (impression set, complete
// false; start and quartiles as the playhead reaches them); closed (the five progress flags
// false, complete true: setAdComplete, or the complete flag set alone for an ad never entered).
// Threads: after the entry is built only the thread that reports the playhead changes the flags;
// the application may read them on any thread meanwhile, so each flag is atomic. No locks: a
// reader sees each flag as it stands, not the six of them as one step (resetToDefault and
// setAdComplete write them one after another).
// Copies: a copy takes each flag's value in turn; it shares nothing with the original.
// Failure: nothing here can fail.
#pragma once

#include <atomic>

#include "VQExport.h"

namespace VQPathweaveFacade {

class VQ_EXPORT KeltraneAdTrackerInfo {
 public:
  std::atomic<bool> isAdImpressionSent{false};
  std::atomic<bool> isAdStartSent{false};
  std::atomic<bool> isFirstQuartileSent{false};
  std::atomic<bool> isMidPointSent{false};
  std::atomic<bool> isThirdQuartileSent{false};
  std::atomic<bool> isAdCompleteSent{false};

  KeltraneAdTrackerInfo() = default;
  KeltraneAdTrackerInfo(const KeltraneAdTrackerInfo& other);
  KeltraneAdTrackerInfo& operator=(const KeltraneAdTrackerInfo& other);

  // All six flags false.
  void resetToDefault();
  // Any of impression, start, first quartile, midpoint or third quartile sent; the complete
  // flag does not count.
  bool isAdTracked() const;
  // The five progress flags false, complete true.
  void setAdComplete();
};

}  // namespace VQPathweaveFacade
