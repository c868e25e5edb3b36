#include "ads/KeltraneAdServices.h"

#include <utility>

#include "ads/KeltraneTrackerOutput.h"
#include "dispatch/DefaultQueues.h"

namespace VQPathweaveFacade {
namespace {

using VQPathweavePlatform::AsyncHttpClient;
using VQPathweavePlatform::AsyncHttpClientOptions;

// Never destroyed: requests in flight at exit, and the trackers holding them, may still use
// the clients while the process ends.
const std::shared_ptr<AsyncHttpClient>& processMetadataClient() {
  static const auto* client = new std::shared_ptr<AsyncHttpClient>([] {
    AsyncHttpClientOptions options;
    options.workers = kMetadataWorkers;
    options.maxWaiting = kMetadataMaxWaiting;
    options.name = "vq-admeta";
    return VQPathweavePlatform::makeAsyncHttpClient(options);
  }());
  return *client;
}

const std::shared_ptr<AsyncHttpClient>& processBeaconClient() {
  static const auto* client = new std::shared_ptr<AsyncHttpClient>(makeKeltraneBeaconClient());
  return *client;
}

}  // namespace

std::shared_ptr<AsyncHttpClient> makeKeltraneBeaconClient(int workers, std::size_t maxWaiting,
                                                          int maxPerHost) {
  AsyncHttpClientOptions options;
  options.workers = workers;
  options.maxWaiting = maxWaiting;
  options.maxPerHost = maxPerHost;
  options.onDropped = [] { writeTrackerLine(kBeaconQueueFullLine); };
  options.name = "vq-beacon";
  return VQPathweavePlatform::makeAsyncHttpClient(options);
}

AsyncHttpClient& defaultBeaconClient() { return *processBeaconClient(); }

KeltraneAdServices resolveKeltraneAdServices(KeltraneAdServices services) {
  if (!services.completionQueue) {
    services.completionQueue = VQPathweavePlatform::defaultCompletionQueue();
  }
  if (!services.retryQueue) services.retryQueue = VQPathweavePlatform::defaultGlobalQueue();
  if (!services.metadataClient) services.metadataClient = processMetadataClient();
  if (!services.beaconClient) services.beaconClient = processBeaconClient();
  return services;
}

}  // namespace VQPathweaveFacade
