// The facade with the real ad-insertion tracker against a loopback ad service: the tracker's
// events reach the core and the application's listener, a listener that is gone is skipped
// while the core still hears every event, a listener may replace the tracker from inside a
// tick, nothing keeps a facade or its tracker alive once the application lets go, and one whole
// session with an inserted ad driven through the facade alone reaches the back end with its
// payloads and beacons.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CoreCallLog.h"
#include "FakeDeviceFacts.h"
#include "JsonParse.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "StaticNetworkSource.h"
#include "VQClock.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "api/VQPathweave.h"
#include "wrapper/GenericVQWrapper.h"

using namespace VQPathweavePlatform;
using VQPathweaveFacade::GenericVQWrapper;
using VQPathweaveFacade::KeltraneGenericAdProtocol;
using VQPathweaveFacade::VQAssetInformation;
using VQPathweaveFacade::VQKeltraneSSAIAdInfo;
using VQPathweaveFacade::VQKeltraneSSAIAdManager;
using VQPathweaveFacade::VQKeltraneSSAIAdSate;
using VQPathweaveFacade::VQRegistrationInformation;
using Event = VQPathweaveFacade::VQKeltraneSSAIAdSate;

namespace {

// An upper bound for waits on work done in the background, such as the metadata request and the
// beacons. It is not an expected duration; it only has to be wide enough for a slow machine.
constexpr auto kLongWait = std::chrono::seconds(30);
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kCustomerId = "42";
const std::string kProducePath = "/produce";
const std::string kMetadataPath = "/live/channel/metadata";
// Each name serves both as the event name in the ad metadata and as the last part of a beacon
// path. A kind added here gets a scripted answer, goes into each served ad and is expected exactly
// once by the whole-session test.
const std::vector<std::string> kBeaconKinds = {"impression",    "start",         "firstQuartile",
                                               "midpoint",      "thirdQuartile", "complete"};

template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = kLongWait) {
  return vqtest::waitUntil(condition, timeout);
}

// The ad service, the beacon hosts and the analytics back end, all on one loopback server.
class AdService {
 public:
  AdService() {
    // The registration answer names this same server's produce address, so the analytics records
    // come back to where records() reads them.
    server_.script(kRegisterPath + kCustomerId,
                   vqtest::registrationAnswer(server_.url(kProducePath), 30,
                                              R"("vqVideo":true,"vqAd":true)"));
    server_.script(kProducePath, vqtest::LoopbackAnswer::with(200, "OK"));
    // Only the path is scripted. serveAd adds the ad's id as a query, which a recorded request
    // keeps apart from its path, so one script serves whichever ad is on.
    for (const std::string& kind : kBeaconKinds) {
      server_.script("/beacon/" + kind, vqtest::LoopbackAnswer::with(204));
    }
  }

  // One ad break with one ad of `id` from startMs for durationMs, with a beacon per kind.
  void serveAd(const std::string& id, int64_t startMs, int64_t durationMs) {
    // Call serveAd before setupKeltraneSSAI, since the set-up is what sends the tracker for the
    // metadata. The value is built from the inside out because append stores a copy: an event
    // added to `ad` after it went into the break would be missing from the answer.
    Json::Value ad;
    ad["id"] = id;
    // The cast picks one definite integer type for Json::Value whatever int64_t is on the
    // platform. Both values are milliseconds: (0, 10000) is an ad over the first ten seconds of
    // the stream.
    ad["startTime"] = Json::Int64(startMs);
    ad["duration"] = Json::Int64(durationMs);
    for (const std::string& kind : kBeaconKinds) {
      Json::Value tracking;
      tracking["event"] = kind;
      tracking["signalingUrls"].append(server_.url("/beacon/" + kind) + "?ad=" + id);
      ad["trackingEvents"].append(tracking);
    }
    Json::Value adBreak;
    adBreak["id"] = "break-1";
    adBreak["ads"].append(ad);
    Json::Value root;
    root["adBreaks"].append(adBreak);
    server_.script(kMetadataPath, vqtest::jsonAnswer(Json::FastWriter().write(root)));
  }

  vqtest::LoopbackServer& server() { return server_; }
  std::string registrationUri() const { return server_.url(kRegisterPath); }
  // The tracker is expected to turn this into the metadata request by putting "metadata" in place
  // of "index.m3u8" and keeping only sessid from the query, so the token here must not show up in
  // that request.
  std::string streamURL() const {
    return server_.url("/live/channel/index.m3u8") + "?token=abc&sessid=S-42";
  }

  // Compares the path without its query and counts requests of any method, over the snapshot the
  // server gives at that moment. Requests still on their way are not in it, so a count of
  // background work belongs inside waitUntil.
  std::size_t requestsTo(const std::string& path) const {
    const auto all = server_.requests();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const vqtest::RecordedRequest& r) { return r.path == path; }));
  }
  // Takes the first entry of "qd" from each body posted to the produce path, in the order the
  // server recorded them. Further entries of the same body would not be seen.
  std::vector<Json::Value> records() const {
    std::vector<Json::Value> found;
    for (const vqtest::RecordedRequest& request : server_.requests()) {
      if (request.method == "POST" && request.path == kProducePath) {
        found.push_back(vqtest::parseStrictJson(request.body)["qd"][0]);
      }
    }
    return found;
  }
  // Records without a "pe" part carry no event name and are left out, so this list can be shorter
  // than records().
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const Json::Value& record : records()) {
      if (record.isMember("pe")) names.push_back(record["pe"]["e"].asString());
    }
    return names;
  }

 private:
  // Metadata, registration, beacons and records all arrive here, so waitForRequests counts them
  // together: three requests in a test without a session can be one metadata request and two
  // beacons.
  vqtest::LoopbackServer server_;
};

// The facade holds its listener weakly, so a test has to keep its own shared_ptr for as long as it
// wants events recorded.
class RecordingListener : public KeltraneGenericAdProtocol {
 public:
  // Runs inside the tick that delivers the event, after the event has been recorded. The lock does
  // not cover it, so tests set or clear it only between ticks.
  std::function<void(Event)> onEvent;

  void notifyKeltraneSSAIAdEvent(Event eventName,
                                 const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) override {
    {
      // Both lists grow under one lock, so entries at the same index belong to the same event. The
      // block ends before onEvent is called: the mutex is not recursive, and a hook that read
      // events() or caused another event would otherwise block itself.
      std::lock_guard<std::mutex> guard(lock_);
      events_.push_back(eventName);
      ids_.push_back(adInfo->getAdId());
    }
    if (onEvent) onEvent(eventName);
  }
  std::vector<Event> events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events_;
  }
  std::vector<std::string> ids() {
    std::lock_guard<std::mutex> guard(lock_);
    return ids_;
  }

 private:
  std::mutex lock_;
  std::vector<Event> events_;
  std::vector<std::string> ids_;
};

// True once the facade's current tracker holds `count` ads.
bool waitForTimeline(GenericVQWrapper& facade, std::size_t count) {
  // The tracker is fetched again on each try, so a replacement made during the wait is followed.
  // No tracker counts as not ready, and more than `count` ads also satisfies the wait.
  return waitUntil([&] {
    const std::shared_ptr<VQKeltraneSSAIAdManager> tracker = facade.keltraneAdManager();
    return tracker && tracker->trackingState().adTimelineArray.size() >= count;
  });
}

// `wanted` appears in `all` in this order (other items may lie between).
bool inOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
  auto at = all.begin();
  for (const std::string& item : wanted) {
    // The search goes on from just past the last match, so each wanted item needs an entry of its
    // own: {"A", "A"} is not met by a single "A", and {"ENDED", "START"} fails on START, ENDED. An
    // empty `wanted` is met by anything.
    at = std::find(at, all.end(), item);
    if (at == all.end()) return false;
    ++at;
  }
  return true;
}

// Members are built in the order written and destroyed in reverse, so `facts` has to stand before
// `installedFacts`, which takes it. Googletest makes a new fixture for each test, so no test sees
// another's requests or scripts.
class FacadeAds : public ::testing::Test {
 protected:
  void SetUp() override { facts->setSystemVersion("17.0"); }

  std::shared_ptr<vqtest::FakeDeviceFacts> facts = std::make_shared<vqtest::FakeDeviceFacts>();
  vqtest::ScopedDeviceFacts installedFacts{facts};
  vqtest::ScopedNetworkSource installedNetwork{
      vqtest::staticNetwork(vqtest::connectedThrough(InterfaceKind::Wireless, "wlan0"))};
  AdService service;
};

// What one tick gives when it enters an ad at its very start: all three events at once, in this
// order.
const std::vector<Event> kEnteringAt0 = {Event::adImpression, Event::adStarted, Event::adPlaying};

}  // namespace

// Checks the metadata request first and then the order of calls for the tick that enters the ad.
// Position zero matters because the ad begins there: a check for positions above zero would miss
// its start.
TEST_F(FacadeAds, TheTrackersEventsReachTheCoreAndTheListenerFromPositionZero) {
  service.serveAd("pre-1", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  auto listener = std::make_shared<RecordingListener>();
  facade->setKeltraneGenericAdDelegate(listener);
  facade->setupKeltraneSSAI(service.streamURL(), false);
  ASSERT_TRUE(waitForTimeline(*facade, 1)) << "the ad metadata was never processed";
  ASSERT_EQ(service.requestsTo(kMetadataPath), 1u);
  EXPECT_EQ(service.server().requests().at(0).path, kMetadataPath);
  EXPECT_EQ(service.server().requests().at(0).query, "sessid=S-42");

  // Created after the set-up, so that it covers the two position updates alone.
  vqtest::CoreCallLog log;
  facade->updatePlaybackPosition(-1);
  EXPECT_TRUE(listener->events().empty()) << "a negative position reaches no tracker";
  facade->updatePlaybackPosition(0);
  log.finish();
  EXPECT_EQ(listener->events(), kEnteringAt0);
  EXPECT_EQ(listener->ids(), (std::vector<std::string>(3, "pre-1")));
  EXPECT_TRUE(facade->isAdPlaying());
  // The refused -1 leaves no trace, so only one position is listed. After it come information and
  // state for the impression, the same for the start, and information, playback time and state for
  // playing: 1 + 2 + 2 + 3 = 8 calls.
  EXPECT_EQ(log.calls({"reportPlaybackPosition", "reportAdInfo", "reportAdState",
                       "reportAdPlaybackTime"}),
            (std::vector<std::string>{"reportPlaybackPosition", "reportAdInfo", "reportAdState",
                                      "reportAdInfo", "reportAdState", "reportAdInfo",
                                      "reportAdPlaybackTime", "reportAdState"}));
  // The metadata request is the first of the three. The playing event has no beacon kind, so
  // entering the ad adds just two more.
  EXPECT_TRUE(service.server().waitForRequests(3, kLongWait)) << "the impression and start beacons";
}

// The listener is destroyed before the first tick, so whatever the core log and the playing flag
// show cannot depend on it.
TEST_F(FacadeAds, WithTheListenerGoneOnlyItsCallIsSkipped) {
  service.serveAd("pre-2", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  auto listener = std::make_shared<RecordingListener>();
  facade->setKeltraneGenericAdDelegate(listener);
  facade->setupKeltraneSSAI(service.streamURL(), false);
  ASSERT_TRUE(waitForTimeline(*facade, 1));
  std::weak_ptr<RecordingListener> watched = listener;
  listener.reset();
  ASSERT_TRUE(watched.expired()) << "the facade must not keep the listener alive";

  vqtest::CoreCallLog log;
  facade->updatePlaybackPosition(0);
  // One millisecond past the end of an ad that covers 0 to 10000. The jump leaps over the
  // quartiles, which are then not reported, so complete is the fourth and last state.
  facade->updatePlaybackPosition(10001);
  log.finish();
  EXPECT_EQ(log.calls({"reportAdState"}).size(), 4u) << "impression, start, playing, complete";
  EXPECT_FALSE(facade->isAdPlaying()) << "the flag follows the events all the same";
}

TEST_F(FacadeAds, AListenerMayReplaceOrDropTheTrackerFromInsideATick) {
  service.serveAd("pre-3", 0, 10000);
  GenericVQWrapper facade;  // owned by no shared_ptr: the events reach it all the same
  auto listener = std::make_shared<RecordingListener>();
  facade.setKeltraneGenericAdDelegate(listener);
  facade.setupKeltraneSSAI(service.streamURL(), false);
  ASSERT_TRUE(waitForTimeline(facade, 1));
  // A weak reference, because a strong one held by the test would keep the tracker alive and hide
  // whether the tick released it.
  std::weak_ptr<VQKeltraneSSAIAdManager> first = facade.keltraneAdManager();
  listener->onEvent = [&facade](Event event) {
    // The facade's last reference to the ticking tracker goes here.
    if (event == Event::adImpression) facade.setKeltraneAdManager(nullptr);
  };
  facade.updatePlaybackPosition(0);
  EXPECT_EQ(listener->events(), kEnteringAt0) << "the tick went on with its own reference";
  EXPECT_TRUE(first.expired()) << "and let go of the tracker when it ended";

  // A replacement made from inside a tick is the tracker of the next ticks.
  listener->onEvent = nullptr;
  facade.setupKeltraneSSAI(service.streamURL(), false);
  ASSERT_TRUE(waitForTimeline(facade, 1));
  // This hook puts a new tracker in place while the old one is still in its tick at position 1.
  // The old one must still deliver its remaining events.
  listener->onEvent = [&](Event event) {
    if (event == Event::adImpression) facade.setupKeltraneSSAI(service.streamURL(), false);
  };
  facade.updatePlaybackPosition(1);
  // Without this the new tracker's own impression would replace it again on the next tick.
  listener->onEvent = nullptr;
  ASSERT_TRUE(waitForTimeline(facade, 1));
  facade.updatePlaybackPosition(2);
  // Three events at position 0, three from the old tracker at position 1 and three from its
  // replacement at position 2. A new tracker remembers nothing of what was reported before, so the
  // same ad starts over.
  EXPECT_EQ(listener->events().size(), 9u) << "three events of the old tracker, then the new";
}

TEST_F(FacadeAds, NothingKeepsAFacadeOrItsTrackerAliveOnceTheApplicationLetsGo) {
  service.serveAd("pre-4", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  facade->setupKeltraneSSAI(service.streamURL(), false);
  ASSERT_TRUE(waitForTimeline(*facade, 1));
  std::shared_ptr<VQKeltraneSSAIAdManager> tracker = facade->keltraneAdManager();
  ASSERT_NE(tracker, nullptr);
  // Has to come before the next check: a cast of a null delegate gives null, which also differs
  // from the facade, so that check would pass without proving anything.
  EXPECT_NE(tracker->delegate(), nullptr);
  EXPECT_NE(dynamic_cast<GenericVQWrapper*>(tracker->delegate().get()), facade.get())
      << "the tracker holds a bridge, not the facade";

  std::weak_ptr<GenericVQWrapper> watchedFacade = facade;
  facade.reset();
  EXPECT_TRUE(watchedFacade.expired()) << "the tracker kept the facade alive";
  // A tick of a tracker that outlived its facade reaches nobody and breaks nothing.
  tracker->reportPlaybackPosition(0);
  std::weak_ptr<VQKeltraneSSAIAdManager> watchedTracker = tracker;
  tracker.reset();
  // Waits instead of checking at once, because work in the background may hold the tracker a
  // little longer than the test does.
  EXPECT_TRUE(waitUntil([&] { return watchedTracker.expired(); }));
}

TEST_F(FacadeAds, AReplacedTrackerGoesOnceItsRequestHasEnded) {
  service.serveAd("pre-5", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  facade->setupKeltraneSSAI(service.streamURL(), false);
  // Taken without waiting for the timeline, so that the replacement can come while the first
  // tracker's request is still under way.
  std::weak_ptr<VQKeltraneSSAIAdManager> first = facade->keltraneAdManager();
  facade->setupKeltraneSSAI(service.streamURL(), false);
  // lock() gives the old tracker or, if it is gone already, null. The current tracker must be
  // neither.
  EXPECT_NE(facade->keltraneAdManager(), first.lock());
  ASSERT_TRUE(waitForTimeline(*facade, 1));
  EXPECT_TRUE(waitUntil([&] { return first.expired(); }));
}

TEST_F(FacadeAds, ReplacingTheTrackerDuringAnAdEndsTheAdSoBufferingIsTheContentsAgain) {
  service.serveAd("pre-6", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  // Holds the content's and the ad's calls alike, so a stall reported to the wrong side, or to
  // both, changes the filtered list.
  const std::vector<std::string> buffering = {"reportBufferingStarted", "reportBufferingCompleted",
                                              "reportAdBufferingStarted",
                                              "reportAdBufferingCompleted"};
  // By a new stream's set-up, and by the application dropping the tracker.
  for (const bool bySetUp : {true, false}) {
    // The second pass begins while the tracker left by the first is still in place. This set-up
    // replaces it, and the ad starts afresh for the pass.
    facade->setupKeltraneSSAI(service.streamURL(), false);
    ASSERT_TRUE(waitForTimeline(*facade, 1));
    facade->updatePlaybackPosition(0);
    ASSERT_TRUE(facade->isAdPlaying());
    // The ad never completes: its tracker goes before the playhead leaves it.
    if (bySetUp) {
      facade->setupKeltraneSSAI(service.streamURL(), false);
    } else {
      facade->setKeltraneAdManager(nullptr);
    }
    // Must hold before the buffering calls below, since the flag decides whether a stall is
    // reported as the ad's or the content's.
    EXPECT_FALSE(facade->isAdPlaying()) << bySetUp;
    vqtest::CoreCallLog log;
    facade->reportBufferingStarted();
    facade->reportBufferingCompleted();
    log.finish();
    EXPECT_EQ(log.calls(buffering),
              (std::vector<std::string>{"reportBufferingStarted", "reportBufferingCompleted"}))
        << bySetUp;
  }
}

TEST_F(FacadeAds, TwoStalledRequestsOfReplacedTrackersHoldBackNoNewTracker) {
  // The process's metadata client runs two requests at once; both go to streams whose ad
  // service never answers.
  vqtest::LoopbackAnswer stalled = vqtest::LoopbackAnswer::with(200);
  stalled.hold = true;
  service.server().script("/one/metadata", stalled);
  service.server().script("/two/metadata", stalled);
  service.serveAd("pre-7", 0, 10000);
  auto facade = std::make_shared<GenericVQWrapper>();
  facade->setupKeltraneSSAI(service.server().url("/one/index.m3u8?sessid=1"), false);
  // The counts are totals for the server: 1, then 2, then 3. Waiting for each request to arrive
  // before replacing its tracker makes sure both stalled requests are really open, and not dropped
  // before they were sent.
  ASSERT_TRUE(service.server().waitForRequests(1));
  facade->setupKeltraneSSAI(service.server().url("/two/index.m3u8?sessid=2"), false);
  ASSERT_TRUE(service.server().waitForRequests(2));
  facade->setupKeltraneSSAI(service.streamURL(), false);
  // The new stream's request starts at once: a wait for a worker would last the stalled
  // requests' minute.
  EXPECT_TRUE(service.server().waitForRequests(3, vqtest::scaledBound(std::chrono::seconds(1))))
      << "the current tracker's request waited behind the replaced ones";
  ASSERT_TRUE(waitForTimeline(*facade, 1));
  // The ad came from a single request, not from a repeated one that happened to get through.
  EXPECT_EQ(service.requestsTo(kMetadataPath), 1u);
}

// ---- one whole session with an inserted ad, through the facade alone

TEST_F(FacadeAds, AWholeSessionWithAnAdThroughTheFacadeReachesTheBackEnd) {
  service.serveAd("mid-1", 10000, 30000);
  // The only test here that uses the shared facade instead of making its own, so the registration
  // and the session set below are left on an object the test does not own.
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  auto listener = std::make_shared<RecordingListener>();

  VQRegistrationInformation registration(kCustomerId, "AdPlayer");
  registration.setComponentName(std::string("AdComponent"));
  registration.setPlayerInformation(std::string("Brand"), std::string("Model"),
                                    std::string("1.0"));
  facade.registerForVQSDK(registration);
  // The server has no answer scripted for the stream's manifest, only for its metadata.
  GenericVQWrapper::disableManifestsFetch(true);
  facade.setKeltraneGenericAdDelegate(listener);
  VQAssetInformation asset(service.streamURL(), std::string("asset-ads"),
                           std::string("Asset With Ads"), std::string("video-ads"));
  facade.initialiseSession(service.registrationUri(), asset);
  facade.setupKeltraneSSAI(service.streamURL(), false);
  // The loop below does not wait between positions. With an empty timeline it could run past the
  // whole ad before the metadata came.
  ASSERT_TRUE(waitForTimeline(facade, 1));

  facade.reportUserInitiatedPlayback();
  // Leaves real time between the request to play and the PLAYING state, so the start-up has a
  // length above zero.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  facade.reportPlayerState(PLAYING);
  // The ad covers 10000 to 40000, which puts its quarter points at 17500, 25000 and 32500. All are
  // multiples of 500, so a tick lands on each, and the last positions lie after the ad.
  for (int64_t position = 0; position <= 45000; position += 500) {
    facade.updatePlaybackPosition(position);
    if (position == 5000) {
      facade.reportBufferingStarted();
      facade.reportBufferingCompleted();
    }
    // Between the first quarter (17500) and the midpoint (25000), which is why the expected names
    // place the ad's buffering between those two events. The stall at 5000 comes before the ad and
    // belongs to the content.
    if (position == 20000) {
      EXPECT_TRUE(facade.isAdPlaying());
      facade.reportBufferingStarted();
      facade.reportBufferingCompleted();
    }
  }
  EXPECT_FALSE(facade.isAdPlaying());
  facade.reportPlayerState(STOPPED);

  // Records reach the server in the background. ENDED is the last name expected, so once it is
  // there the checks below can read the list.
  ASSERT_TRUE(waitUntil([&] {
    const auto names = service.eventNames();
    return std::find(names.begin(), names.end(), "ENDED") != names.end();
  })) << "the view never ended at the back end";
  const std::vector<std::string> names = service.eventNames();
  EXPECT_TRUE(inOrder(names, {"ONLOAD", "START", "BUFFERING_START", "BUFFERING_COMPLETE",
                              "AD_IMPRESSION", "AD_PLAY", "AD_PLAYED_FIRST_QUARTILE",
                              "AD_BUFFERING_START", "AD_BUFFERING_COMPLETE",
                              "AD_PLAYED_SECOND_QUARTILE", "AD_PLAYED_THIRD_QUARTILE",
                              "AD_COMPLETE", "ENDED"}))
      << ::testing::PrintToString(names);
  // Two stalls were reported, but the one at 20000 must count as the ad's alone.
  EXPECT_EQ(std::count(names.begin(), names.end(), "BUFFERING_START"), 1);

  for (const Json::Value& record : service.records()) {
    EXPECT_EQ(record["sd"]["pn"].asString(), "AdPlayer");
    EXPECT_EQ(record["cif"]["nt"].asString(), "Wifi");
    EXPECT_EQ(record["cm"]["ai"].asString(), "asset-ads");
    const std::string event = record.isMember("pe") ? record["pe"]["e"].asString() : "";
    // rfind with position 0 looks only at the start of the string, so this is a prefix test. A
    // record without an event gives an empty name and is passed over too; only ad events must
    // carry the ad's details.
    if (event.rfind("AD_", 0) != 0) continue;
    EXPECT_EQ(record["aif"]["id"].asString(), "mid-1") << event;
    EXPECT_EQ(record["aif"]["cl"].asString(), "Keltrane") << event;
    EXPECT_EQ(record["aif"]["s"].asString(), "Orvessa") << event;
  }

  const std::vector<Event> heard = listener->events();
  std::vector<Event> milestones;
  for (Event event : heard) {
    // Playing events are left out so that the check does not depend on how many of them the ticks
    // bring. The other six must come once each and in order.
    if (event != Event::adPlaying) milestones.push_back(event);
  }
  EXPECT_EQ(milestones, (std::vector<Event>{Event::adImpression, Event::adStarted,
                                            Event::adFirstQuartile, Event::adMidpoint,
                                            Event::adThirdQuartile, Event::adCompleted}));
  for (const std::string& kind : kBeaconKinds) {
    // Beacons are sent in the background, hence the wait. It asks for exactly one: a kind that
    // arrives twice before the first look never satisfies it, and the test fails after the full
    // timeout.
    EXPECT_TRUE(waitUntil([&] { return service.requestsTo("/beacon/" + kind) == 1; }))
        << "beacon " << kind;
  }
  const std::vector<vqtest::RecordedRequest> requests = service.server().requests();
  const auto registered = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
    return r.path == kRegisterPath + kCustomerId;
  });
  // Guards the dereference on the next line, which would be undefined for the end iterator.
  ASSERT_NE(registered, requests.end());
  EXPECT_EQ(registered->params.at("component"), "AdComponent");
  EXPECT_EQ(service.requestsTo(kRegisterPath + kCustomerId), 1u);
}
