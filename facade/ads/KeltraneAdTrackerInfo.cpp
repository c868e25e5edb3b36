#include "ads/KeltraneAdTrackerInfo.h"

namespace VQPathweaveFacade {

void KeltraneAdTrackerInfo::resetToDefault() {
  *this = KeltraneAdTrackerInfo();
}

bool KeltraneAdTrackerInfo::isAdTracked() const {
  return isAdImpressionSent || isAdStartSent || isFirstQuartileSent || isMidPointSent ||
         isThirdQuartileSent;
}

void KeltraneAdTrackerInfo::setAdComplete() {
  resetToDefault();
  isAdCompleteSent = true;
}

}  // namespace VQPathweaveFacade
