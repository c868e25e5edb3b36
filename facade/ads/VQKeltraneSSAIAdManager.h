// The ad-insertion tracker: follows the server-side inserted ads of one stream. From the stream
// URL it derives the ad service's metadata URL, downloads the metadata, turns it into an ad
// timeline (one VQKeltraneSSAIAdInfo per ad), and at every reported playhead position (a tick)
// fires the beacons the position has reached and reports the ad states to its delegate. A live
// stream's metadata is downloaded again when the playhead leaves the window the last answer
// covered.
//
// Ownership: a tracker must be owned by a std::shared_ptr (std::make_shared): its metadata
// request and its retries hold it until they have run, so a tracker replaced while a request is
// in flight finishes that request without touching freed memory. The tracker holds its
// delegate strongly.
//
// Threads:
// - the ticking thread: setup, reportPlaybackPosition and the delegate calls (made on it, one
//   event at a time, with no lock held, so a delegate may call back into the tracker). Ticks
//   come from one thread at a time; a tick never waits on the network, nor on an answer.
// - the completion queue (KeltraneAdServices::completionQueue): each metadata answer is
//   decoded and added to the timeline there.
// - the retry queue (KeltraneAdServices::retryQueue): each retry, 1 s after a failed request,
//   and the end of a live refetch pause.
// - beacons run on the beacon client's workers; nothing waits for them.
// Locking: adTimeLineMutex, a leaf lock, guards the timeline (one value holding the entries and
// their ids, swapped whole), the fetch state (fetch flag, window bounds, retry count, metadata
// URL, catch-up and live flags, the set-up generation, the request in flight, the refetch
// pause, the last answer) and the delegate. It is held only to read or swap such values:
// whatever an answer or a pruning builds, it builds outside the lock, so no tick waits for work
// that an answer sizes. Nothing is called while it is held: no HTTP client, executor, delegate
// or output. adOneSecondInterval is touched by the ticking thread only (atomic, so
// trackingState() may read it anywhere).
//
// The flow: setup calls resetTracking, buildAdMetadataURL and fetchAdMetadata; an answer
// calls processAdMetadata, a failure scheduleMetadataRetry; a retry and a live refetch call
// fetchAdMetadata. Those are the virtual operations, so a subclass's override is the one the
// flow reaches. Each step of the flow belongs to the set-up it came from: the base operations,
// called by the flow (directly or from an override), do nothing for an earlier set-up; called
// from elsewhere they act for the current one.
//
// Promises and failure:
// - At most one metadata request of a tracker is in flight: the test and set of the fetch flag
//   is one step under the lock.
// - setup cancels the request of an earlier setup, and an answer or retry of an earlier setup
//   is dropped without effect.
// - Only http and https URLs are requested (metadata and beacons). An unusable metadata URL
//   writes "VQError fetchAdMetadata: Inavlid URL" and stops fetching until the next setup.
// - A failed request, a non-2xx answer ("HTTP status <code>") or a body that does not decode is
//   written as "VQError fetchAdMetadata:  <why>" and retried twice, 1 s apart; a decoded answer
//   restores the two retries.
// - An answer is decoded keeping only what the tracker can use (keltraneAdSieve in
//   ads/KeltraneAdEntry.h), so processAdMetadata sees that part of it; the same body again
//   (a live refetch of an unchanged answer) is not decoded again.
// - After a live answer that left the window as it was (or carried none), no refetch starts for
//   a second (kLiveRefetchPause); the first refetch after the window moved starts at once.
// - The timeline holds at most 1000 entries (kMaxAdTimelineEntries, "VQError
//   processAdMetadata: ad timeline full, ads skipped" once per answer beyond it), and no entry
//   is built for an ad beyond it; an ad whose times would leave the signed 64-bit range is
//   skipped.
// - Every message is one line on standard output. Nothing here throws apart from memory
//   exhaustion; a delegate must not throw.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VQExport.h"
#include "ads/KeltraneAdServices.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIDelegate.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweaveFacade {

struct AdMetadata;
struct KeltraneTimelineState;

using KeltraneAdTimeline = std::vector<std::shared_ptr<VQKeltraneSSAIAdInfo>>;

class VQ_EXPORT VQKeltraneSSAIAdManager
    : public std::enable_shared_from_this<VQKeltraneSSAIAdManager> {
 public:
  // The process defaults for queues and clients.
  VQKeltraneSSAIAdManager();
  // Null members of services take the process defaults.
  explicit VQKeltraneSSAIAdManager(KeltraneAdServices services);
  virtual ~VQKeltraneSSAIAdManager();
  VQKeltraneSSAIAdManager(const VQKeltraneSSAIAdManager&) = delete;
  VQKeltraneSSAIAdManager& operator=(const VQKeltraneSSAIAdManager&) = delete;

  // Receiver of the ad events; may be empty (then no events are reported, while beacons, flags
  // and the progress mark behave the same).
  std::shared_ptr<VQKeltraneSSAIDelegate> delegate() const;
  void setDelegate(std::shared_ptr<VQKeltraneSSAIDelegate> delegate);

  // Starts tracking a stream: resetTracking, the live flag, the metadata URL built from
  // streamURL (which may mark the stream as catch-up), then fetchAdMetadata with it.
  virtual void setup(const std::string& streamURL, bool isLive);
  // One tick at playheadPosition (ms): live refetch, the beacons and events the position has
  // reached, then the pruning of finished ads before the window.
  virtual void reportPlaybackPosition(int64_t playheadPosition);

  // The steps of setup and of an answer, internal to the facade's module (and its tests).
  // Returns the tracking state to its start values (the live flag, the delegate and the
  // progress mark keep theirs) and cancels the request in flight.
  virtual void resetTracking();
  // Adds the answer's ads to the timeline and takes its window.
  virtual void processAdMetadata(const AdMetadata& metadata);
  // Schedules the next attempt at url while retries are left.
  virtual void scheduleMetadataRetry(const std::string& url);
  // Starts one metadata request at url unless one is in flight or fetching has stopped.
  virtual void fetchAdMetadata(const std::string& url);
  // The metadata URL for streamURL, or the empty text; marks the stream as catch-up when its
  // query carries a "start=" item.
  virtual std::string buildAdMetadataURL(const std::string& streamURL);

  // The fields, read in one step (for tests and diagnostics).
  struct TrackingState {
    bool isLive = false;
    std::string adMetadataURL;
    int64_t adMetadataEndTime = -1;
    int64_t adMetadataStartTime = -1;
    int64_t adMetadataRetryCount = 0;
    KeltraneAdTimeline adTimelineArray;
    std::set<std::string> XADIDList;
    bool adMetadataFetched = false;
    int64_t adOneSecondInterval = -1;
    bool isCatchup = false;
  };
  TrackingState trackingState() const;

 private:
  using Timeline = std::shared_ptr<const KeltraneTimelineState>;

  // The set-up the calling step belongs to: that of the flow step the thread is in for this
  // tracker (ads/KeltraneFlowStep.h), else the current one. Called with adTimeLineMutex held.
  uint64_t stepGenerationLocked() const;

  void metadataCompleted(uint64_t generation, const std::string& url,
                         const VQPathweavePlatform::HttpResponse& response);
  // The body decoded for the tracker, or the answer decoded last when the body is the same.
  std::shared_ptr<const AdMetadata> decodedAnswer(uint64_t generation, const std::string& body,
                                                  std::string& error);
  void runRetry(uint64_t generation, const std::string& url);
  void endRefetchPauseLater(uint64_t generation, uint64_t pause);
  void endRefetchPause(uint64_t generation, uint64_t pause);
  bool isCurrent(uint64_t generation) const;

  // One entry at one tick, and the pruning after the walk.
  void advanceEntry(const std::shared_ptr<VQKeltraneSSAIAdInfo>& entry, int64_t position);
  void report(VQPathweavePlatform::VQAdState state,
              const std::shared_ptr<VQKeltraneSSAIAdInfo>& entry) const;
  void pruneFinishedAds();

  const KeltraneAdServices services_;

  mutable std::mutex adTimeLineMutex;
  // Guarded by adTimeLineMutex.
  bool _isLive = false;
  std::string _adMetadataURL;
  int64_t _adMetadataEndTime = -1;
  int64_t _adMetadataStartTime = -1;
  int64_t _adMetadataRetryCount = 2;
  // The entries and the ids on them (the reserved name _XADIDList), in one value: never null,
  // replaced, never changed in place.
  Timeline _adTimelineArray;
  bool _adMetadataFetched = false;
  std::shared_ptr<VQKeltraneSSAIDelegate> delegate_;
  bool _isCatchup = false;
  uint64_t generation_ = 0;  // one per resetTracking
  VQPathweavePlatform::HttpCancelHandle requestInFlight_;
  bool refetchPaused_ = false;
  uint64_t refetchPause_ = 0;  // identifies the latest pause, so an older timer ends nothing
  // The answer decoded last, and what tells its body (size and hash).
  std::shared_ptr<const AdMetadata> lastAnswer_;
  std::size_t lastAnswerSize_ = 0;
  std::size_t lastAnswerHash_ = 0;

  // The ticking thread's.
  std::atomic<int64_t> adOneSecondInterval{-1};
};

}  // namespace VQPathweaveFacade
