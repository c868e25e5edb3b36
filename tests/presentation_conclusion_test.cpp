// The registration outcome's presentation: how the playlist's and the application's
// presentations conclude into the store's stream description (renditions, live flag,
// duration) and the stream format, driven through a session start against a loopback back end.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "CapturedOutput.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "MetricsStorage.h"
#include "VQClock.h"
#include "VQLogger.h"
#include "VQPathweave.h"

using namespace VQPathweaveSDK;

namespace {

// The trailing slash matters: runSession appends "42" to it to script the registration answer,
// while initializeSession gets the bare prefix. The two meet only because the session start asks
// for the prefix plus the registered customer id.
const std::string kRegisterPath = "/vq-apis/register/";

// The relative "v/index.m3u8" resolves against "/s/master.m3u8" to "/s/v/index.m3u8", the second
// path runSession scripts. With a single variant, the highest and lowest resolution are both
// 640x360 and the count is 1.
const char* kOneVariantMaster =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "v/index.m3u8\n";
// The end tag makes this playlist finished. Its segments are 9.9 s long so that rounding shows:
// cutting each to 9 s gives 27 s, while cutting the sum of 29.7 s would give 29 s.
const char* kFinishedMedia =
    "#EXTM3U\n#EXTINF:9.9,\na.ts\n#EXTINF:9.9,\nb.ts\n#EXTINF:9.9,\nc.ts\n#EXT-X-ENDLIST\n";
// Without an end tag an HLS media playlist may still grow, which is what makes the stream count as
// live here.
const char* kLiveMedia = "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:6,\na.ts\n#EXTINF:6,\nb.ts\n";

class CompletionObserver : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int, VQPathweaveInitializationStatus status, const char*,
                                      bool) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      last_ = status;
      ++count_;
    }
    // Notifying after the guard's scope has closed lets the woken waiter take the mutex at once.
    changed_.notify_all();
  }
  // The status of the first completion, STATUS_NONE when none came in time.
  VQPathweaveInitializationStatus waitForCompletion() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a completion that came before the wait began as well as spurious
    // wake-ups. After 20 s the wait gives up, and the unchanged count turns into STATUS_NONE
    // below.
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return count_ > 0; });
    return count_ > 0 ? last_ : STATUS_NONE;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  VQPathweaveInitializationStatus last_ = STATUS_NONE;
};

// Outlives the session API object, so no notification reaches a destroyed observer.
CompletionObserver gObserver;

struct StreamDescription {
  std::string maxRes;
  std::string minRes;
  uint32_t count = 0;
  bool isLive = false;
  int64_t totalDuration = 0;
};

StreamDescription storedStream() {
  StreamDescription stream;
  double maxFps = 0;
  double minFps = 0;
  MetricsStorage* store = MetricsStorage::instance();
  std::string format;
  // The getter fills all its out-parameters together; the format and the two frame rates are taken
  // into locals and dropped, as no expectation here concerns them.
  store->getStreamMediaInfo(stream.maxRes, stream.minRes, format, maxFps, minFps, stream.count);
  stream.isLive = store->getIsLive();
  stream.totalDuration = store->getTotalDuration();
  return stream;
}

// Registers customer and device, serves the playlists, starts one session and waits until
// its registration has completed (the playlist, when fetched, is concluded by then).
void runSession(vqtest::LoopbackServer& server, const std::string& media,
                const VQPresentationInfo* application = nullptr) {
  // All answers are scripted before the session starts, so no request can arrive ahead of its
  // answer.
  server.script(kRegisterPath + "42",
                vqtest::registrationAnswer(server.url("/produce")));
  server.script("/s/master.m3u8", vqtest::playlistAnswer(kOneVariantMaster));
  server.script("/s/v/index.m3u8", vqtest::playlistAnswer(media));
  // ASSERT macros need a function returning void. A failure leaves just this helper, and the
  // calling test still goes on to its own expectations.
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "sub", "example.com", "t", "g", 0));
  VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
  VQContentMetadata metadata;
  VQPathweave* api = VQPathweave::getInstance();
  // The return value tells only that the start was accepted; the registration's result arrives
  // through the observer and is awaited at the end.
  ASSERT_EQ(api->initializeSession(KDX_MODE_DISABLED, server.url(kRegisterPath).c_str(),
                                   server.url("/s/master.m3u8"), nullptr, metadata, &gObserver),
            1);
  // Either order with the playlist concludes alike: the application's values win.
  if (application != nullptr) api->setPresentationInformation(*application);
  ASSERT_EQ(gObserver.waitForCompletion(), REGISTERED);
}

}  // namespace

TEST(PresentationConclusion, LivePlaylistConcludesLiveAndKeepsTheStoredDuration) {
  vqtest::LoopbackServer server;
  // The store is a singleton, so its duration is read beforehand and compared with itself rather
  // than with an assumed default.
  const int64_t before = MetricsStorage::instance()->getTotalDuration();
  runSession(server, kLiveMedia);
  const StreamDescription stream = storedStream();
  EXPECT_EQ(stream.maxRes, "640x360");
  EXPECT_EQ(stream.minRes, "640x360");
  EXPECT_EQ(stream.count, 1u);
  EXPECT_TRUE(stream.isLive);
  EXPECT_EQ(stream.totalDuration, before);  // a live duration (-1) is not stored
}

// Each source supplies what the other lacks: the application's two renditions displace the
// playlist's 640x360, while its unset duration lets the playlist's 27 s through.
TEST(PresentationConclusion, ApplicationRenditionsWinAndThePlaylistFillsTheDuration) {
  vqtest::LoopbackServer server;
  VQPresentationInfo application;  // duration left unset (-2)
  VQRepresentation uhd(0, 12000000, 3840, 2160, "hvc1.2.4.L153.B0");
  VQRepresentation hd(1, 5000000, 1920, 1080, "avc1.640028");
  application.addRepresentation(&uhd);
  application.addRepresentation(&hd);
  runSession(server, kFinishedMedia, &application);
  const StreamDescription stream = storedStream();
  EXPECT_EQ(stream.maxRes, "3840x2160");
  EXPECT_EQ(stream.minRes, "1920x1080");
  EXPECT_EQ(stream.count, 2u);
  EXPECT_FALSE(stream.isLive);
  EXPECT_EQ(stream.totalDuration, 27000);  // 27 whole seconds of playlist, in milliseconds
}

// The served playlist is finished and isLive is explicitly false, so the live result can come only
// from the duration of -1.
TEST(PresentationConclusion, ApplicationLiveDurationMakesTheStreamLive) {
  vqtest::LoopbackServer server;
  VQPresentationInfo application;
  application.duration = -1;
  application.isLive = false;
  runSession(server, kFinishedMedia, &application);
  const StreamDescription stream = storedStream();
  EXPECT_TRUE(stream.isLive);
  EXPECT_EQ(stream.count, 1u);  // the playlist's rendition fills the empty list
}

TEST(PresentationConclusion, WithoutRenditionsOnlyTheApplicationDurationIsStored) {
  vqtest::LoopbackServer server;
  // The playlists are still scripted but must not be requested; the request count of 1 at the end
  // proves it, and so explains the empty resolutions.
  VQPathweave::disableManifestsFetch(true);
  VQPresentationInfo application;
  application.duration = 5000;
  runSession(server, kFinishedMedia, &application);
  const StreamDescription stream = storedStream();
  EXPECT_EQ(stream.maxRes, "");
  EXPECT_EQ(stream.minRes, "");
  // The count is unsigned, so the "unknown" value -1 reads back as 4294967295, not as 0.
  EXPECT_EQ(stream.count, static_cast<uint32_t>(-1));  // no rendition known
  EXPECT_FALSE(stream.isLive);
  EXPECT_EQ(stream.totalDuration, 5000);
  EXPECT_EQ(server.requestCount(), 1u);  // the registration only
}

TEST(PresentationConclusion, StreamFormatIsHlsOnlyForAnM3u8PathBeforeTheQuery) {
  // The table pins three rules: the suffix comparison is case-sensitive, text after the question
  // mark does not count, and a bare ".m3u8" with nothing before it gives no format.
  struct Case { const char* manifestURL; const char* format; } cases[] = {
      {"http://cdn.test/a/master.m3u8?v=1", "HLS"},
      {"http://cdn.test/a/master.m3u8", "HLS"},
      {"http://cdn.test/a/MASTER.M3U8", ""},
      {"http://cdn.test/a/stream?format=.m3u8", ""},
      {".m3u8", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Writing the URL straight into the store needs no session; each case replaces the URL of the
    // case before.
    MetricsStorage::instance()->setStreamInfo(c.manifestURL, "", "", "", "");
    EXPECT_STREQ(VQPathweave::GetStreamFormat(), c.format) << c.manifestURL;
  }
}

TEST(PresentationConclusion, RegistrationAndPresentationLinesAreLoggedAsTheyStand) {
  vqtest::LoopbackServer server;
  // Level and trace are global switches, turned on before the session so that its registration
  // lines are written, and turned back below so that later tests in the process stay quiet.
  VQLogger::logLevel = VQLogger::kDebugLevel;
  VQPathweave::enableLogTrace(true);
  CapturedStderr captured;
  VQPresentationInfo application;
  application.duration = 5000;
  application.isLive = true;
  runSession(server, kFinishedMedia, &application);
  VQPathweave::getInstance()->reportABRSwitch(800000, 2000000);
  // Released after the rendition switch report, so that its line is part of the captured text.
  const std::string log = captured.release();
  VQPathweave::enableLogTrace(false);
  VQLogger::logLevel = VQLogger::kErrorLevel;

  // Spacing and line ends are part of the expectation. The values 5000, 1 and 0 are the duration,
  // the live flag and the empty rendition list set above.
  for (const char* line : {"VQRegistration]Registration Passed",
                           "VQRegistration]Mode Selected(0->0) \n",
                           "VQPathweaveIntgr.StackTrace setPresentationInformation presentationInfo= "
                           "[5000] isLive: 1Rep Count: 0\n",
                           "VQPathweaveIntgr.StackTrace reportABRSwitch = [800000->2000000] \n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n---\n" << log;
  }
}
