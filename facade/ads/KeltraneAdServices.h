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
// completion that outlives main() never touches freed memory. At process exit they are stopped
// in the exit's order (VQExitSequence.h, stage AdClients): what runs is cancelled at once, what
// waits completes as cancelled, and their threads end before the exit goes on.
//
// makeKeltraneBeaconClient: a client with a bounded pool for beacons (one GET per URL of a
// remote answer): at most `workers` at once, `maxPerHost` of them to one host, and `maxWaiting`
// waiting; beacons start in the order they were fired, skipping only those whose host has its
// share running, so a host that stalls holds back only its own beacons. When the list is full
// the oldest waiting beacon of the host with the most waiting is dropped and
// kBeaconQueueFullLine is written to standard output, on the thread whose beacon pushed it out
// (the ticking thread).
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

// Beacons go to the hosts a remote answer names, each answering within a minute at worst: eight
// at once and two of them to one host, so beacons to the other hosts keep flowing while up to
// three hosts stall.
constexpr int kBeaconWorkers = 8;
constexpr int kBeaconsPerHost = 2;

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
    int workers = kBeaconWorkers,
    std::size_t maxWaiting = VQPathweavePlatform::kDefaultHttpMaxWaiting,
    int maxPerHost = kBeaconsPerHost);

// The process-wide beacon client (made on first use, never destroyed).
VQ_EXPORT VQPathweavePlatform::AsyncHttpClient& defaultBeaconClient();

}  // namespace VQPathweaveFacade
