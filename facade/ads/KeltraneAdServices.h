// Where the ad tracker's work runs and which HTTP clients carry its requests, so a test can
// drive completions, retries and pauses with a ManualExecutor and point the requests at a
// loopback server, while an application takes the process defaults.
//
// KeltraneAdServices: every member left null takes its process default when a tracker is built
// (resolveKeltraneAdServices):
// - completionQueue: defaultCompletionQueue(), where metadata answers are handled;
// - retryQueue: defaultGlobalQueue(), where retries (1 s later) and the end of a live refetch
//   pause run;
// - metadataClient: one process-wide client for the ad-metadata GETs (kMetadataWorkers
//   workers, kMetadataMaxWaiting waiting);
// - beaconClient: one process-wide beacon client (makeKeltraneBeaconClient with its defaults).
// The process-wide clients are made on first use and never destroyed, so a request or a
// completion that outlives main() never touches freed memory; their requests end with the
// process, which never waits for them.
//
// makeKeltraneBeaconClient: a client with a bounded pool for beacons (one GET per URL of a
// remote answer): at most `workers` at once and `maxWaiting` waiting; when full the oldest
// waiting beacon is dropped and kBeaconQueueFullLine is written to standard output, on the
// thread whose beacon pushed it out (the ticking thread).
// Threads: any; the first calls from several threads at once get the same defaults.
// Failure: never null. After exit has begun the default queues refuse work (see
// dispatch/DefaultQueues.h).
#pragma once

#include <cstddef>
#include <memory>

#include "VQExport.h"
#include "dispatch/Executor.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweaveFacade {

// One tracker has at most one metadata request in flight; a few replaced trackers may still
// finish theirs. Two at once and a short list keep a burst of set-ups from growing threads.
constexpr int kMetadataWorkers = 2;
constexpr std::size_t kMetadataMaxWaiting = 16;

constexpr const char* kBeaconQueueFullLine =
    "VQError sendTrackingRequests: beacon queue full, oldest dropped";

struct KeltraneAdServices {
  std::shared_ptr<VQPathweavePlatform::Executor> completionQueue;
  std::shared_ptr<VQPathweavePlatform::Executor> retryQueue;
  std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> metadataClient;
  std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> beaconClient;
};

// services with every null member replaced by its process default.
VQ_EXPORT KeltraneAdServices resolveKeltraneAdServices(KeltraneAdServices services);

VQ_EXPORT std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> makeKeltraneBeaconClient(
    int workers = VQPathweavePlatform::kDefaultHttpWorkers,
    std::size_t maxWaiting = VQPathweavePlatform::kDefaultHttpMaxWaiting);

// The process-wide beacon client (made on first use, never destroyed).
VQ_EXPORT VQPathweavePlatform::AsyncHttpClient& defaultBeaconClient();

}  // namespace VQPathweaveFacade
