// Set-up, state, the metadata request with its answer and its retries.
#include "ads/VQKeltraneSSAIAdManager.h"

#include <functional>
#include <string_view>
#include <utility>

#include "ads/AdMetadata.h"
#include "ads/AdMetadataDecoder.h"
#include "ads/AdMetadataURL.h"
#include "ads/KeltraneAdEntry.h"
#include "ads/KeltraneAdTiming.h"
#include "ads/KeltraneFlowStep.h"
#include "ads/KeltraneTimeline.h"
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
      _adTimelineArray(std::make_shared<const KeltraneTimelineState>()) {}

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
  Timeline timeline;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    state.isLive = _isLive;
    state.adMetadataURL = _adMetadataURL;
    state.adMetadataEndTime = _adMetadataEndTime;
    state.adMetadataStartTime = _adMetadataStartTime;
    state.adMetadataRetryCount = _adMetadataRetryCount;
    timeline = _adTimelineArray;
    state.adMetadataFetched = _adMetadataFetched;
    state.isCatchup = _isCatchup;
  }
  // The timeline never changes once made: it is copied outside the lock.
  state.adTimelineArray = timeline->entries;
  state.XADIDList = timeline->ids;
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
  std::shared_ptr<const AdMetadata> droppedAnswer;
  auto empty = std::make_shared<const KeltraneTimelineState>();
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    ++generation_;  // every answer, retry and pause timer of the earlier set-up now does nothing
    inFlight = std::exchange(requestInFlight_, HttpCancelHandle());
    _adMetadataFetched = false;
    dropped = std::exchange(_adTimelineArray, std::move(empty));
    droppedAnswer = std::exchange(lastAnswer_, nullptr);
    lastAnswerSize_ = 0;
    lastAnswerHash_ = 0;
    _adMetadataURL.clear();
    _adMetadataStartTime = -1;
    _adMetadataEndTime = -1;
    _adMetadataRetryCount = kAdMetadataRetries;
    _isCatchup = false;
    refetchPaused_ = false;
  }
  inFlight.cancel();
  // The old timeline and answer go here, outside the lock.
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
  std::string error;
  const std::shared_ptr<const AdMetadata> metadata =
      decodedAnswer(generation, response.body, error);
  if (!metadata) {
    writeTrackerLine(std::string(kFetchErrorPrefix) + " " + error);
    scheduleMetadataRetry(url);
    return;
  }
  processAdMetadata(*metadata);
  std::lock_guard<std::mutex> guard(adTimeLineMutex);
  if (generation == generation_) _adMetadataRetryCount = kAdMetadataRetries;
}

std::shared_ptr<const AdMetadata> VQKeltraneSSAIAdManager::decodedAnswer(
    uint64_t generation, const std::string& body, std::string& error) {
  // A live stream asks again every second or so, mostly for the same answer; decoding a large
  // one each time would repeat its whole cost.
  const std::size_t hash = std::hash<std::string_view>{}(body);
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    if (generation == generation_ && lastAnswer_ && lastAnswerSize_ == body.size() &&
        lastAnswerHash_ == hash) {
      return lastAnswer_;
    }
  }
  AdMetadataDecoding decoding = decodeAdMetadata(body, &keltraneAdSieve());
  if (!decoding.metadata) {
    error = std::move(decoding.error);
    return nullptr;
  }
  auto metadata = std::make_shared<const AdMetadata>(std::move(*decoding.metadata));
  std::shared_ptr<const AdMetadata> replaced;
  {
    std::lock_guard<std::mutex> guard(adTimeLineMutex);
    if (generation == generation_) {
      replaced = std::exchange(lastAnswer_, metadata);
      lastAnswerSize_ = body.size();
      lastAnswerHash_ = hash;
    }
  }
  return metadata;  // and the answer before it goes here, outside the lock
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
