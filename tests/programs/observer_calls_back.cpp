// A program whose session observer calls, from inside its notification, each session API
// operation that needs the session lock the notification holds; the session API test runs it
// and checks that the process goes on and ends.
//
// Usage: observer_calls_back <registration base URL>
// Starts a session, waits (bounded) for its notification, starts a second session and waits for
// that one's notification, then returns from main. Writes to standard output
// "calls_returned=<n>" (how many of the five calls made inside the first notification
// returned), "inner_start=<index>" (what initializeSession returned there), "second_start=<index>"
// and "second_status=<status>"; the library writes its warning lines to standard error.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "VQLogger.h"
#include "VQPathweave.h"

using namespace VQPathweaveSDK;

namespace {

constexpr auto kWait = std::chrono::seconds(60);

class CallingBackObserver : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int cmdIdx, VQPathweaveInitializationStatus status,
                                      const char*, bool) override {
    VQPathweave* api = VQPathweave::getInstance();
    int returned = 0;
    int innerStart = 0;
    if (cmdIdx == 1) {
      VQPresentationInfo presentation;
      api->setPresentationInformation(presentation);
      ++returned;
      VQRenditionInfo rendition;
      rendition.bitrate = 800000;
      api->reportRenditionInformation(rendition);
      ++returned;
      api->reportABRSwitch(800000, 2000000);
      ++returned;
      VQPathweave::reportMediaTrackInfo(1, "English", "Spanish", 0);
      ++returned;
      VQContentMetadata metadata;
      innerStart = api->initializeSession(KDX_MODE_DISABLED, "http://127.0.0.1:1/", "", "",
                                          metadata, this);
      ++returned;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    if (cmdIdx == 1) {
      callsReturned_ = returned;
      innerStart_ = innerStart;
    }
    statuses_[cmdIdx == 1 ? 0 : 1] = static_cast<int>(status);
    ++notified_;
    changed_.notify_all();
  }

  bool waitFor(int notifications) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return notified_ >= notifications; });
  }
  void print(int secondStart) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::printf("calls_returned=%d\ninner_start=%d\nsecond_start=%d\nsecond_status=%d\n",
                callsReturned_, innerStart_, secondStart, statuses_[1]);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int notified_ = 0;
  int callsReturned_ = 0;
  int innerStart_ = 0;
  int statuses_[2] = {0, 0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: observer_calls_back <registration base URL>\n");
    return 2;
  }
  VQLogger::logLevel = VQLogger::kWarningLevel;
  VQPathweave::disableManifestsFetch(true);
  VQPathweave::registerVQPathweave("P", "42", "K", "sub", "example.com", "t", "g", 0);
  VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
  CallingBackObserver observer;
  VQContentMetadata metadata;
  VQPathweave* api = VQPathweave::getInstance();
  api->initializeSession(KDX_MODE_DISABLED, argv[1], "http://127.0.0.1:1/master.m3u8", "",
                         metadata, &observer);
  if (!observer.waitFor(1)) {
    std::fprintf(stderr, "first session was never completed\n");
    return 3;
  }
  const int second = api->initializeSession(KDX_MODE_DISABLED, argv[1],
                                            "http://127.0.0.1:1/master.m3u8", "", metadata,
                                            &observer);
  if (!observer.waitFor(2)) {
    std::fprintf(stderr, "second session was never completed\n");
    return 4;
  }
  observer.print(second);
  return 0;
}
