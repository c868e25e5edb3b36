// A program that measures one short view through the flat C API and ends right after the
// stop, the way an application's process often does; the process-exit tests run it.
//
// Usage: exit_after_stop <registration base URL> <wait|nowait>
//   wait:   waits (bounded) for the registration to complete, then plays over a second;
//   nowait: plays a view of no length at once (for a session that never registers) and so
//           ends while the registrar is still at its first GET.
// Writes "produced=<n>" (records the probe handed to its senders) and
// "returning_at_ms=<monotonic ms>" to standard output just before main returns; the library
// writes its debug lines to standard error.
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ExperienceProbe.h"
#include "VQLogger.h"
#include "vqpathweave_c.h"

namespace {

std::mutex gMutex;
std::condition_variable gChanged;
bool gCompleted = false;

void onCompleted(int, int, const char*, bool) {
  std::lock_guard<std::mutex> guard(gMutex);
  gCompleted = true;
  gChanged.notify_all();
}

long long monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: exit_after_stop <registration base URL> <wait|nowait>\n");
    return 2;
  }
  const bool waitForRegistration = std::strcmp(argv[2], "wait") == 0;
  VQLogger::logLevel = VQLogger::kDebugLevel;
  std::atomic<long> produced{0};
  ExperienceProbe::setRecordObserver(
      [&produced](ExperienceProbe::SenderRole, const MetricBundle&) { produced.fetch_add(1); });

  c_disableManifestsFetch(1);
  c_registerVQPathweave("ExitPlayer", "42", "ExitComponent", "sub-1", "example.com", "premium",
                        "tag-1", 0);
  c_reportDeviceInfo("Brand", "Model", "Linux", "6.1", "Carrier", 1920, 1080, "desktop");
  const _VQCContentMetadata metadata = {"asset-1", "Asset One", "video-1", "vod", "none",
                                        "3",       "drama",     "1",       "Series"};
  c_initializeSession2(0, argv[1], "http://127.0.0.1:1/master.m3u8", "", &metadata, onCompleted);
  if (waitForRegistration) {
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gChanged.wait_for(lock, std::chrono::seconds(60), [] { return gCompleted; })) {
      std::fprintf(stderr, "registration did not complete\n");
      return 3;
    }
  }
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);  // playing
  c_reportPlaybackPosition(1000);
  // Over a second of playback, so the stop has a statistics interval to report.
  if (waitForRegistration) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  c_reportPlayerSeekStarted();
  c_reportPlayerSeekCompleted(5000);
  c_reportError("E42", 6000);
  c_reportPlayerState(2);  // stopped
  ExperienceProbe::setRecordObserver({});
  std::printf("produced=%ld\nreturning_at_ms=%lld\n", produced.load(), monotonicMs());
  std::fflush(stdout);
  return 0;
}
