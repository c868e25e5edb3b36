/*
 * Keeps one sent flag per beacon kind, each loaded and stored on its own, so a copy taken during a
 * change can mix old and new flags.
 */
#include "ads/KeltraneAdTrackerInfo.h"

namespace VQPathweaveFacade {

KeltraneAdTrackerInfo::KeltraneAdTrackerInfo(const KeltraneAdTrackerInfo& other) {
  *this = other;
}

KeltraneAdTrackerInfo& KeltraneAdTrackerInfo::operator=(const KeltraneAdTrackerInfo& other) {
  isAdImpressionSent = other.isAdImpressionSent.load();
  isAdStartSent = other.isAdStartSent.load();
  isFirstQuartileSent = other.isFirstQuartileSent.load();
  isMidPointSent = other.isMidPointSent.load();
  isThirdQuartileSent = other.isThirdQuartileSent.load();
  isAdCompleteSent = other.isAdCompleteSent.load();
  return *this;
}

void KeltraneAdTrackerInfo::resetToDefault() {
  isAdImpressionSent = false;
  isAdStartSent = false;
  isFirstQuartileSent = false;
  isMidPointSent = false;
  isThirdQuartileSent = false;
  isAdCompleteSent = false;
}

// The complete flag is left out, so this is false again after setAdComplete.
bool KeltraneAdTrackerInfo::isAdTracked() const {
  return isAdImpressionSent || isAdStartSent || isFirstQuartileSent || isMidPointSent ||
         isThirdQuartileSent;
}

void KeltraneAdTrackerInfo::setAdComplete() {
  // The reset must come first, as it also clears the complete flag set next.
  resetToDefault();
  isAdCompleteSent = true;
}

}  // namespace VQPathweaveFacade
