// What the ad tracker's tests share: a delegate that records the ad events tick by tick,
// builders of ad-metadata answers whose beacons point at a loopback server, and a harness that
// wires a tracker to that server with manual completion and retry queues.
//
// Threads: the recorder may be called from any thread (it locks); the builders are plain
// functions; the harness belongs to the test's thread, which runs the manual queues.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackServer.h"
#include "TestTiming.h"
#include "ads/KeltraneAdServices.h"
#include "ads/KeltraneBeacons.h"
#include "ads/VQKeltraneSSAIAdInfo.h"
#include "ads/VQKeltraneSSAIAdManager.h"
#include "ads/VQKeltraneSSAIDelegate.h"
#include "dispatch/ManualExecutor.h"
#include "http/AsyncHttpClient.h"

namespace vqtest {

// Records every event as a word: the VQAdState number, with "@" and the elapsed time for a
// playing event ("8", "9", "2@0"). tick() closes the words of one tick into one text, so a
// test compares tick by tick.
class AdEventRecorder : public VQPathweaveFacade::VQKeltraneSSAIDelegate {
 public:
  void notifyKeltraneSSAIAdEvent(
      VQPathweavePlatform::VQAdState state,
      const std::shared_ptr<VQPathweaveFacade::VQKeltraneSSAIAdInfo>& adInfo) override {
    std::lock_guard<std::mutex> guard(mutex_);
    std::string word = std::to_string(static_cast<int64_t>(state));
    if (state == VQPathweavePlatform::AD_PLAYING) {
      word += "@" + std::to_string(adInfo->getAdCurrentPlybackTime());
    }
    current_ += (current_.empty() ? "" : " ") + word;
    adIds_.push_back(adInfo->getAdId());
    ++count_;
  }

  // The words since the last call, as one text ("" when the tick reported nothing).
  std::string tick() {
    std::lock_guard<std::mutex> guard(mutex_);
    return std::exchange(current_, std::string());
  }
  std::vector<std::string> adIds() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return adIds_;
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::string current_;
  std::vector<std::string> adIds_;
  std::size_t count_ = 0;
};

inline Json::Value trackingJson(const std::string& event, const std::vector<std::string>& urls,
                                std::optional<int64_t> duration = std::nullopt) {
  Json::Value tracking(Json::objectValue);
  tracking["event"] = event;
  Json::Value list(Json::arrayValue);
  for (const std::string& url : urls) list.append(url);
  tracking["signalingUrls"] = list;
  if (duration) tracking["duration"] = Json::Int64(*duration);
  return tracking;
}

inline Json::Value adJson(std::optional<std::string> id, std::optional<int64_t> start,
                          std::optional<int64_t> duration,
                          std::vector<Json::Value> trackingEvents = {}) {
  Json::Value ad(Json::objectValue);
  if (id) ad["id"] = *id;
  if (start) ad["startTime"] = Json::Int64(*start);
  if (duration) ad["duration"] = Json::Int64(*duration);
  Json::Value events(Json::arrayValue);
  for (Json::Value& event : trackingEvents) events.append(std::move(event));
  ad["trackingEvents"] = events;
  return ad;
}

// The six beacon kinds in event-name form, and the path word each beacon URL carries.
inline const std::vector<std::pair<std::string, std::string>>& beaconKinds() {
  static const std::vector<std::pair<std::string, std::string>> kinds = {
      {"impression", "impression"},       {"start", "start"},
      {"firstQuartile", "firstQuartile"}, {"midpoint", "midpoint"},
      {"thirdQuartile", "thirdQuartile"}, {"complete", "complete"}};
  return kinds;
}

// An ad with one beacon of each kind at beaconBase + "/<id>/<kind>".
inline Json::Value beaconedAd(const std::string& id, int64_t start, int64_t duration,
                              const std::string& beaconBase) {
  std::vector<Json::Value> events;
  for (const auto& [event, word] : beaconKinds()) {
    events.push_back(trackingJson(event, {beaconBase + "/" + id + "/" + word}));
  }
  return adJson(id, start, duration, std::move(events));
}

struct AdWindow {
  int64_t start;
  int64_t end;
};

// An answer with these breaks (each a list of ads) and, when given, this window.
inline std::string answerJson(const std::vector<std::vector<Json::Value>>& breaks,
                              std::optional<AdWindow> window = std::nullopt) {
  Json::Value root(Json::objectValue);
  Json::Value list(Json::arrayValue);
  for (const auto& ads : breaks) {
    Json::Value adBreak(Json::objectValue);
    Json::Value adList(Json::arrayValue);
    for (const Json::Value& ad : ads) adList.append(ad);
    adBreak["ads"] = adList;
    list.append(adBreak);
  }
  root["adBreaks"] = list;
  if (window) {
    root["dataRange"]["start"] = Json::Int64(window->start);
    root["dataRange"]["end"] = Json::Int64(window->end);
  }
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

inline std::string windowOnlyJson(AdWindow window) {
  return "{\"dataRange\":{\"start\":" + std::to_string(window.start) +
         ",\"end\":" + std::to_string(window.end) + "}}";
}

// A tracker against a loopback server. Completions and retries wait on manual queues until the
// test runs them; the beacon client has one worker by default, so beacons reach the server in
// the order they were fired. The destructor stops the clients and the queues first, so no
// request or task still holds a tracker when the members go.
struct AdTrackerHarness {
  explicit AdTrackerHarness(int beaconWorkers = 1,
                            std::size_t beaconWaiting = VQPathweavePlatform::kDefaultHttpMaxWaiting)
      : beaconClient(VQPathweaveFacade::makeKeltraneBeaconClient(beaconWorkers, beaconWaiting)) {
    tracker = makeTracker();
  }
  ~AdTrackerHarness() {
    metadataClient->stop();
    beaconClient->stop();
    completions->stop();
    retries->stop();
  }
  AdTrackerHarness(const AdTrackerHarness&) = delete;
  AdTrackerHarness& operator=(const AdTrackerHarness&) = delete;

  std::shared_ptr<VQPathweaveFacade::VQKeltraneSSAIAdManager> makeTracker() {
    VQPathweaveFacade::KeltraneAdServices services;
    services.completionQueue = completions;
    services.retryQueue = retries;
    services.metadataClient = metadataClient;
    services.beaconClient = beaconClient;
    auto made = std::make_shared<VQPathweaveFacade::VQKeltraneSSAIAdManager>(services);
    made->setDelegate(recorder);
    return made;
  }

  // Runs the next metadata completion once the client has handed it over.
  bool deliverAnswer() {
    if (!completions->waitForPending(1, scaledBound(std::chrono::seconds(5)))) return false;
    completions->runPending();
    return true;
  }

  // Every beacon fired so far has reached the server: a last one goes through the same
  // one-worker client, after them.
  bool beaconsSettled() {
    const std::size_t before = server.requestCount();
    VQPathweaveFacade::sendTrackingRequests({server.url("/sentinel")}, *beaconClient);
    for (;;) {
      if (!server.waitForRequests(before + 1, scaledBound(std::chrono::seconds(5)))) return false;
      const auto all = server.requests();
      for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].path == "/sentinel") return true;
      }
      if (!server.waitForRequests(all.size() + 1, scaledBound(std::chrono::seconds(5)))) {
        return false;
      }
    }
  }

  // The paths of the requests under prefix, in arrival order.
  std::vector<std::string> pathsUnder(const std::string& prefix) const {
    std::vector<std::string> paths;
    for (const auto& request : server.requests()) {
      if (request.path.rfind(prefix, 0) == 0) paths.push_back(request.path);
    }
    return paths;
  }

  LoopbackServer server;
  std::shared_ptr<VQPathweavePlatform::ManualExecutor> completions =
      std::make_shared<VQPathweavePlatform::ManualExecutor>();
  std::shared_ptr<VQPathweavePlatform::ManualExecutor> retries =
      std::make_shared<VQPathweavePlatform::ManualExecutor>();
  std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> metadataClient =
      VQPathweavePlatform::makeAsyncHttpClient();
  std::shared_ptr<VQPathweavePlatform::AsyncHttpClient> beaconClient;
  std::shared_ptr<AdEventRecorder> recorder = std::make_shared<AdEventRecorder>();
  std::shared_ptr<VQPathweaveFacade::VQKeltraneSSAIAdManager> tracker;
};

}  // namespace vqtest
