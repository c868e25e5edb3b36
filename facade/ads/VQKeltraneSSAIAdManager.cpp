// Set-up, state, the metadata request with its answer and its retries.
#include "ads/VQKeltraneSSAIAdManager.h"

#include <utility>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/AdMetadataURL.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneFlowStep.h"
#include "ads/KeltraneTrackerOutput.h"

namespace VQPathweaveFacade {
namespace {

using VQPathweavePlatform::HttpCancelHandle;
using VQPathweavePlatform::HttpGetRequest;
using VQPathweavePlatform::HttpResponse;
using VQPathweavePlatform::HttpResult;

constexpr const char* kNotSharedReason =
    "the tracker is not owned by a std::shared_ptr, so no request can keep it";

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace

VQKeltraneSSAIAdManager::VQKeltraneSSAIAdManager()
    : VQKeltraneSSAIAdManager(KeltraneAdServices{}) {}

VQKeltraneSSAIAdManager::VQKeltraneSSAIAdManager(KeltraneAdServices services)
    : services_(resolveKeltraneAdServices(std::move(services))),
      _adTimelineArray(std::make_shared<const KeltraneAdTimeline>()) {}

// No request can be in flight: each one holds the tracker until its completion has run.
VQKeltraneSSAIAdManager::~VQKeltraneSSAIAdManager() = default;

std::shared_ptr<VQKeltraneSSAIDelegate> VQKeltraneSSAIAdManager::delegate() const {
  std::lock_guard<std::mutex> guard(adTimeLineMutex);
  return delegate_;
}

void VQKeltraneSSAIAdManager::setDelegate(std::shared_ptr<VQKeltraneSSAIDelegate> delegate) {
  std::shared_ptr<VQKeltraneSSAIDelegate> previous;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    previous = std::exchange(delegate_, std::move(delegate));
  }
  // previous is released here, outside the lock: its destructor may call back.
}

VQKeltraneSSAIAdManager::TrackingState VQKeltraneSSAIAdManager::trackingState() const {
  TrackingState state;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    state.isLive = _isLive;
    state.adMetadataURL = _adMetadataURL;
    state.adMetadataEndTime = _adMetadataEndTime;
    state.adMetadataStartTime = _adMetadataStartTime;
    state.adMetadataRetryCount = _adMetadataRetryCount;
    state.adTimelineArray = *_adTimelineArray;
    state.XADIDList = XADIDList;
    state.adMetadataFetched = _adMetadataFetched;
    state.isCatchup = _isCatchup;
  }
  state.adOneSecondInterval = adOneSecondInterval.load(std::memory_order_relaxed);
  return state;
}

void VQKeltraneSSAIAdManager::setup(const std::string& streamURL, bool isLive) {
  resetTracking();
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    _isLive = isLive;
  }
  const std::string url = buildAdMetadataURL(streamURL);
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    _adMetadataURL = url;
  }
  fetchAdMetadata(url);
}

void VQKeltraneSSAIAdManager::resetTracking() {
  HttpCancelHandle inFlight;
  Timeline dropped;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    ++generation_;  // every answer, retry and pause timer of the earlier set-up now does nothing
    inFlight = std::exchange(requestInFlight_, HttpCancelHandle());
    _adMetadataFetched = false;
    XADIDList.clear();
    dropped = std::exchange(_adTimelineArray, std::make_shared<const KeltraneAdTimeline>());
    _adMetadataURL.clear();
    _adMetadataStartTime = -1;
    _adMetadataEndTime = -1;
    _adMetadataRetryCount = kAdMetadataRetries;
    _isCatchup = false;
    refetchPaused_ = false;
  }
  inFlight.cancel();
}

std::string VQKeltraneSSAIAdManager::buildAdMetadataURL(const std::string& streamURL) {
  AdMetadataURLParts parts = adMetadataURLFor(streamURL);
  if (parts.isCatchup) {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    _isCatchup = true;
  }
  return std::move(parts.url);
}

bool VQKeltraneSSAIAdManager::isCurrent(uint64_t generation) const {
  std::lock_guard<std::mutex> guard(adTimeLineMutex);
  return generation == generation_;
}

uint64_t VQKeltraneSSAIAdManager::stepGenerationLocked() const {
  return KeltraneFlowStep::generationFor(this).value_or(generation_);
}

void VQKeltraneSSAIAdManager::fetchAdMetadata(const std::string& url) {
  uint64_t current = 0;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    current = stepGenerationLocked();
    if (current != generation_ || _adMetadataFetched) return;
    _adMetadataFetched = true;
  }
  // The URL comes from the application's stream URL: only http and https are requested. The
  // flag stays set, so fetching stops until the next set-up.
  if (!VQPathweavePlatform::isRequestableUrl(url)) {
    writeTrackerLine(kInvalidURLLine);
    return;
  }
  std::shared_ptr<VQKeltraneSSAIAdManager> self = weak_from_this().lock();
  if (!self) {
    writeTrackerLine(std::string(kFetchErrorPrefix) + " " + kNotSharedReason);
    return;
  }

  HttpGetRequest request;
  request.url = url;
  request.timeout = kAdRequestTimeout;
  const HttpCancelHandle handle = services_.metadataClient->get(
      std::move(request), services_.completionQueue,
      [self, current, url](const HttpResponse& response) {
        self->metadataCompleted(current, url, response);
      });
  bool superseded = false;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    superseded = current != generation_;
    if (!superseded) requestInFlight_ = handle;
  }
  // A set-up that came while the request was being started could not cancel it.
  if (superseded) handle.cancel();
}

void VQKeltraneSSAIAdManager::metadataCompleted(uint64_t generation, const std::string& url,
                                                const HttpResponse& response) {
  if (!isCurrent(generation)) return;  // an earlier set-up's answer, cancelled or not
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    requestInFlight_ = HttpCancelHandle();
  }
  const KeltraneFlowStep step(this, generation);
  if (response.result != HttpResult::Answered) {
    // The client always says why a request ended; the line without a reason is kept for one
    // that does not.
    writeTrackerLine(response.error.empty()
                         ? std::string(kNoAdMetadataLine)
                         : std::string(kFetchErrorPrefix) + " " + response.error);
    scheduleMetadataRetry(url);
    return;
  }
  // An error page may well decode as an object; it must not pass for an answer.
  if (!isSuccessStatus(response.status)) {
    writeTrackerLine(std::string(kFetchErrorPrefix) + " " + kHttpStatusReason +
                     std::to_string(response.status));
    scheduleMetadataRetry(url);
    return;
  }
  const AdMetadataDecoding decoding = decodeAdMetadata(response.body);
  if (!decoding.metadata) {
    writeTrackerLine(std::string(kFetchErrorPrefix) + " " + decoding.error);
    scheduleMetadataRetry(url);
    return;
  }
  processAdMetadata(*decoding.metadata);
  std::lock_guard<std::mutex> guard(adTimeLineMutex);
  if (generation == generation_) _adMetadataRetryCount = kAdMetadataRetries;
}

void VQKeltraneSSAIAdManager::scheduleMetadataRetry(const std::string& url) {
  uint64_t current = 0;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    current = stepGenerationLocked();
    if (current != generation_ || _adMetadataRetryCount <= 0) return;
  }
  std::shared_ptr<VQKeltraneSSAIAdManager> self = weak_from_this().lock();
  if (!self) return;
  // Refused only once the process is ending: the flag stays set and nothing more is fetched.
  services_.retryQueue->asyncAfter(kAdMetadataRetryDelay,
                                   [self, current, url] { self->runRetry(current, url); });
}

void VQKeltraneSSAIAdManager::runRetry(uint64_t generation, const std::string& url) {
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    if (generation != generation_) return;
    --_adMetadataRetryCount;
    _adMetadataFetched = false;
  }
  const KeltraneFlowStep step(this, generation);
  fetchAdMetadata(url);
}

void VQKeltraneSSAIAdManager::endRefetchPauseLater(uint64_t generation, uint64_t pause) {
  // The timer needs no strong hold: a tracker that is gone refetches nothing. Refused only
  // once the process is ending.
  std::weak_ptr<VQKeltraneSSAIAdManager> weak = weak_from_this();
  services_.retryQueue->asyncAfter(kLiveRefetchPause, [weak, generation, pause] {
    if (auto self = weak.lock()) self->endRefetchPause(generation, pause);
  });
}

void VQKeltraneSSAIAdManager::endRefetchPause(uint64_t generation, uint64_t pause) {
  std::lock_guard<std::mutex> guard(adTimeLineMutex);
  if (generation == generation_ && pause == refetchPause_) refetchPaused_ = false;
}

}  // namespace VQPathweaveFacade
