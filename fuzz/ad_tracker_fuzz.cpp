// Feeds an arbitrary metadata answer to the ad tracker and ticks over it: building the
// timeline and walking it must never crash, overflow (UBSan), hang or break the tracker's
// invariant (the id set holds exactly the timeline's ids, at most the bound of them). The
// answer decoded with the tracker's sieve must give the timeline the whole answer gives.
// Input: four 8-byte playhead positions, then the answer's body. No network: the HTTP clients
// are stand-ins that count requests, and the queues are manual.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "ads/AdMetadataDecoder.h"
#include "ads/KeltraneAdEntry.h"
#include "ads/KeltraneAdServices.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "dispatch/ManualExecutor.h"
#include "http/AsyncHttpClient.h"

using namespace VQPathweaveFacade;
using namespace VQPathweavePlatform;

namespace {

constexpr std::size_t kPositions = 4;
constexpr std::size_t kMaxEntries = 1000;

class CountingClient : public AsyncHttpClient {
 public:
  HttpCancelHandle get(HttpGetRequest request, std::shared_ptr<Executor>,
                       HttpCompletion) override {
    if (!isRequestableUrl(request.url)) __builtin_trap();  // the tracker checks first
    ++requests;
    return HttpCancelHandle();
  }
  void stop() override {}
  std::size_t requests = 0;
};

void checkInvariant(const VQKeltraneSSAIAdManager& tracker) {
  const auto state = tracker.trackingState();
  std::set<std::string> ids;
  for (const auto& entry : state.adTimelineArray) ids.insert(entry->getAdId());
  if (ids != state.XADIDList || ids.size() != state.adTimelineArray.size()) __builtin_trap();
  if (state.adTimelineArray.size() > kMaxEntries) __builtin_trap();
}

// The entries' ids and times, in order.
std::string timelineOf(const VQKeltraneSSAIAdManager& tracker) {
  std::string text;
  for (const auto& entry : tracker.trackingState().adTimelineArray) {
    text += entry->getAdId() + '\0' + std::to_string(entry->getAdStartTime()) + ' ' +
            std::to_string(entry->getAdEndTime()) + '\n';
  }
  return text;
}

std::shared_ptr<VQKeltraneSSAIAdManager> makeTracker(const std::shared_ptr<ManualExecutor>& queue) {
  KeltraneAdServices services;
  services.completionQueue = queue;
  services.retryQueue = queue;
  services.metadataClient = std::make_shared<CountingClient>();
  services.beaconClient = std::make_shared<CountingClient>();
  auto tracker = std::make_shared<VQKeltraneSSAIAdManager>(services);
  tracker->setup("http://127.0.0.1:9/live/index.m3u8?sessid=1", true);
  return tracker;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t positions[kPositions + 3] = {0, 0, 0, 0, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max(), 0};
  const std::size_t head = std::min(size, sizeof(int64_t) * kPositions);
  std::memcpy(positions, data, head);
  const std::string body(reinterpret_cast<const char*>(data) + head, size - head);
  const AdMetadataDecoding decoding = decodeAdMetadata(body);
  if (!decoding.metadata) return 0;

  const AdMetadataDecoding sieved = decodeAdMetadata(body, &keltraneAdSieve());
  if (!sieved.metadata) __builtin_trap();

  auto queue = std::make_shared<ManualExecutor>();
  auto tracker = makeTracker(queue);
  tracker->processAdMetadata(*decoding.metadata);
  checkInvariant(*tracker);
  auto sievedTracker = makeTracker(queue);
  sievedTracker->processAdMetadata(*sieved.metadata);
  if (timelineOf(*sievedTracker) != timelineOf(*tracker)) __builtin_trap();
  for (const int64_t position : positions) {
    tracker->reportPlaybackPosition(position);
    tracker->reportPlaybackPosition(position);  // a second tick catches up one step more
    checkInvariant(*tracker);
  }
  tracker->processAdMetadata(*decoding.metadata);  // the same answer again
  checkInvariant(*tracker);
  queue->stop();
  return 0;
}
