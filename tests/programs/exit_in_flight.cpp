// A program that measures one view through the facade over HTTPS and returns from main while
// every layer still has work in flight, the way an application's process often ends: the
// network monitor is on, the ad service holds a live refetch, beacons are held by their host or
// stall in the middle of their TLS handshakes while others wait for a worker, and the view's
// last records (the stop's statistics and "ENDED") are still queued. The process-exit tests run
// it.
//
// Usage: exit_in_flight <CA file> <registration base URL> <ad stream URL> <go file>
//   The CA file is the one authority the transport trusts. The program registers, waits
//   (bounded) for the registration and for the ad timeline, plays into the ad (its impression
//   and start beacons go out), plays on past the ad metadata's window (a live refetch goes
//   out), then waits (bounded) until the go file exists: the test creates it once every
//   request has reached its server. Then the player stops and main returns.
// Writes "produced=<n>" (records the probe handed to its senders) and
// "returning_at_ms=<monotonic ms>" to standard output just before main returns; the library
// writes its debug lines to standard error. Exit codes: 0 after main returned, 2 bad usage,
// 3 no registration, 4 no ad timeline, 5 no go file.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "EPMsgPostman.h"
#include "ExperienceProbe.h"
#include "TransportSettings.h"
#include "VQLogger.h"
#include "info/VQAssetInformation.h"
#include "info/VQRegistrationInformation.h"
#include "wrapper/GenericVQWrapper.h"
#include "wrapper/VQReachabilityManager.h"

namespace {

using VQPathweaveFacade::GenericVQWrapper;
using VQPathweaveFacade::VQAssetInformation;
using VQPathweaveFacade::VQReachabilityManager;
using VQPathweaveFacade::VQRegistrationInformation;

// Only a machine in real trouble takes this long for a step that needs a few loopback round
// trips.
constexpr auto kStepBound = std::chrono::seconds(60);
// Past the end of the ad metadata's window (the test's answer ends it at 1 s), still in the ad.
constexpr int64_t kPastTheWindowMs = 1100;

long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool waitFor(const std::function<bool()>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (!reached()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool adTimelineReady(GenericVQWrapper& vq) {
  const auto tracker = vq.keltraneAdManager();
  return tracker && !tracker->trackingState().adTimelineArray.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: exit_in_flight <CA file> <registration base URL> <ad stream URL> "
                 "<go file>\n");
    return 2;
  }
  const std::string caFile = argv[1];
  const std::string registrationURI = argv[2];
  const std::string adStream = argv[3];
  const std::string goFile = argv[4];

  vqtransport::setCaFile(caFile);
  VQLogger::logLevel = VQLogger::kDebugLevel;
  std::atomic<long> produced{0};
  ExperienceProbe::setRecordObserver(
      [&produced](ExperienceProbe::SenderRole, const MetricBundle&) { produced.fetch_add(1); });

  GenericVQWrapper& vq = *GenericVQWrapper::shared();
  GenericVQWrapper::disableManifestsFetch(true);
  VQRegistrationInformation registration("42", "ExitPlayer");
  registration.setComponentName(std::string("ExitComponent"));
  vq.registerForVQSDK(registration);
  VQReachabilityManager::shared()->startMonitoring();

  vq.initialiseSession(registrationURI,
                       VQAssetInformation(adStream, std::string("asset-1"),
                                          std::string("Asset One"), std::string("video-1")));
  if (!waitFor([] { return EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)->isStarted(); })) {
    std::fprintf(stderr, "registration did not complete\n");
    return 3;
  }
  vq.setupKeltraneSSAI(adStream, /*isLive=*/true);
  if (!waitFor([&vq] { return adTimelineReady(vq); })) {
    std::fprintf(stderr, "no ad timeline\n");
    return 4;
  }

  vq.reportUserInitiatedPlayback();
  vq.reportPlayerState(VQPathweavePlatform::PLAYING);
  vq.updatePlaybackPosition(0);  // into the ad: its impression and start beacons
  // Over a second of playback, so the stop has a statistics interval to report.
  std::this_thread::sleep_for(std::chrono::milliseconds(kPastTheWindowMs));
  vq.updatePlaybackPosition(kPastTheWindowMs);  // past the window: the live refetch

  if (!waitFor([&goFile] { return access(goFile.c_str(), F_OK) == 0; })) {
    std::fprintf(stderr, "no go file\n");
    return 5;
  }
  vq.reportPlayerState(VQPathweavePlatform::STOPPED);
  ExperienceProbe::setRecordObserver({});
  std::printf("produced=%ld\nreturning_at_ms=%lld\n", produced.load(), monotonicMs());
  std::fflush(stdout);
  return 0;
}
