// The progress flags of one ad on the tracker's timeline: which of its beacons have been sent.
//
// One object per timeline entry, shared (std::shared_ptr) by the entry and every copy of it
// handed to the application, so a copy shows the flags as the tracker changes them later.
// States: new (all false: construction, resetToDefault); entered (impression set, complete
// false; start and quartiles as the playhead reaches them); closed (the five progress flags
// false, complete true: setAdComplete, or the complete flag set alone for an ad never entered).
// Threads: no locks; after the entry is built only the thread that reports the playhead changes
// the flags.
// Failure: nothing here can fail.
#pragma once

#include "VQExport.h"

namespace VQPathweaveFacade {

class VQ_EXPORT KeltraneAdTrackerInfo {
 public:
  bool isAdImpressionSent = false;
  bool isAdStartSent = false;
  bool isFirstQuartileSent = false;
  bool isMidPointSent = false;
  bool isThirdQuartileSent = false;
  bool isAdCompleteSent = false;

  KeltraneAdTrackerInfo() = default;

  // All six flags false.
  void resetToDefault();
  // Any of impression, start, first quartile, midpoint or third quartile sent; the complete
  // flag does not count.
  bool isAdTracked() const;
  // The five progress flags false, complete true.
  void setAdComplete();
};

}  // namespace VQPathweaveFacade
