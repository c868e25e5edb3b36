// One ad of the ad tracker's timeline: its id, server and client texts, its times on the time
// line of the reported playhead positions (ms), its quartile marks, its progress flags, its
// position ("PRE" or "MID"), its tracking beacons and the elapsed playback time.
//
// Entries are shared (std::shared_ptr) by the tracker's timeline, a tick's copy of the timeline
// and the delegate. The application never receives the entry itself but a copy made with the
// same thirteen values; the copy shares the entry's KeltraneAdTrackerInfo and its
// KeltraneTrackingEvent objects, so it shows later flag changes, while its own
// adCurrentPlaybackTime stays as it was when the copy was made.
// The public surface is the eight getters, each returning a copy of its field. Construction
// and the fields without a public getter (quartile marks, flags, beacons) and the setter of the
// elapsed time belong to the ad module's own internals.
// Threads: no locks. After the tracker has put an entry on its timeline, only the thread that
// reports the playhead changes it (adCurrentPlaybackTime, and the flags through the shared
// flag object).
// Failure: nothing here throws except on memory exhaustion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VQExport.h"
#include "ads/KeltraneAdTrackerInfo.h"
#include "ads/KeltraneTrackingEvent.h"

namespace VQPathweaveFacade {

class VQ_EXPORT VQKeltraneSSAIAdInfo {
 public:
  std::string getAdId() const;
  std::string getAdServer() const;
  std::string getAdClient() const;
  int64_t getAdDuration() const;
  int64_t getAdStartTime() const;
  int64_t getAdEndTime() const;
  std::string getAdPosition() const;
  int64_t getAdCurrentPlybackTime() const;

 private:
  friend class KeltraneAdInternals;

  // The thirteen values in field order. A null flag object is replaced by a new one (all
  // false) and null beacons are left out, so no reader of an entry meets a null pointer.
  VQKeltraneSSAIAdInfo(std::string adId, std::string adServer, std::string adClient,
                       int64_t adDuration, int64_t startTime, int64_t endTime,
                       int64_t firstQuartile, int64_t midPoint, int64_t thirdQuartile,
                       std::shared_ptr<KeltraneAdTrackerInfo> adTrackerInfo,
                       std::string adPosition, KeltraneTrackingEventList adTrackingEvents,
                       int64_t adCurrentPlaybackTime);

  std::string adId;
  std::string adServer;
  std::string adClient;
  int64_t adDuration = 0;  // ms
  int64_t startTime = 0;   // ms
  int64_t endTime = 0;     // ms
  int64_t firstQuartile = 0;
  int64_t midPoint = 0;
  int64_t thirdQuartile = 0;
  std::shared_ptr<KeltraneAdTrackerInfo> adTrackerInfo;
  std::string adPosition;
  KeltraneTrackingEventList adTrackingEvents;
  int64_t adCurrentPlaybackTime = 0;  // ms into the ad at the last playing event
};

}  // namespace VQPathweaveFacade
