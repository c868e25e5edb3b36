#include "ads/KeltraneAdServices.h"

#include <utility>

#include "VQExitSequence.h"
#include "ads/KeltraneTrackerOutput.h"
#include "dispatch/DefaultQueues.h"

namespace VQPathweaveFacade {
namespace {

using VQPathweavePlatform::AsyncHttpClient;
using VQPathweavePlatform::AsyncHttpClientOptions;

// A process-wide client is stopped in the exit's order (after the network monitor, before the
// default queues): its running GETs are cancelled, its waiting ones complete as cancelled and
// its workers are joined. One made after exit has passed that turn is stopped at once.
std::shared_ptr<AsyncHttpClient> stoppedAtExit(std::shared_ptr<AsyncHttpClient> client) {
  const auto stop = [client] {
    client->stop();
    return vqexit::StopResult::Ended;
  };
  if (!vqexit::registerStopStep(vqexit::ExitStage::AdClients, stop)) stop();
  return client;
}

// Never destroyed: trackers and completions may still hold the clients (which refuse work once
// stopped) while the process ends.
const std::shared_ptr<AsyncHttpClient>& processMetadataClient() {
  static const auto* client = new std::shared_ptr<AsyncHttpClient>(stoppedAtExit([] {
    AsyncHttpClientOptions options;
    options.workers = kMetadataWorkers;
    options.maxWaiting = kMetadataMaxWaiting;
    options.name = "vq-admeta";
    return VQPathweavePlatform::makeAsyncHttpClient(options);
  }()));
  return *client;
}

const std::shared_ptr<AsyncHttpClient>& processBeaconClient() {
  static const auto* client =
      new std::shared_ptr<AsyncHttpClient>(stoppedAtExit(makeKeltraneBeaconClient()));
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
