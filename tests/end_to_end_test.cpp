// One whole measured session driven only through the exported flat API against a loopback back
// end: registration, playlists, the playback reports of a view, a statistics interval and the
// stop, then what the back end received, request by request.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JsonParse.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "PostedPayloads.h"
#include "VQClock.h"
#include "vqpathweave_c.h"

namespace {

// Ends in a slash because the customer ID is appended to it: a session is given
// "/vq-apis/register/" and its registration request is expected at "/vq-apis/register/42", the
// path serveBackend scripts.
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kCustomerId = "42";
const std::string kProducePath = "/produce";
// Served in the registration answer and expected back as "i" in the payloads. One second keeps the
// wait for a statistics record well inside its six-second bound.
constexpr int kStatsIntervalSec = 1;
constexpr int kRegistered = 1;

// The assertions rest on these two renditions: "np" is 2, "nr" is 640x360 and "xr" is 1280x720. A
// switch from 800000 to 2000000 must match both BANDWIDTH values to give "640x360@1280x720".
const char* const kMasterPlaylist =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
    "high/index.m3u8\n";

// Three segments of 9.0 s make the 27.0 s expected in "td". The end tag marks the list as
// complete, so no later reload can add segments.
const char* const kMediaPlaylist =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXTINF:9.0,\nseg0.ts\n"
    "#EXTINF:9.0,\nseg1.ts\n"
    "#EXTINF:9.0,\nseg2.ts\n"
    "#EXT-X-ENDLIST\n";

struct Completion {
  int cmdIdx;
  int status;
  std::string description;
};

// Guards gCompletions, which the session's completion callback fills while the test thread waits
// on it and reads it.
std::mutex gMutex;
std::condition_variable gChanged;
std::vector<Completion> gCompletions;

void onSessionCompleted(int cmdIdx, int status, const char* description, bool) {
  {
    std::lock_guard<std::mutex> guard(gMutex);
    // The description is stored as a std::string, so the entry stays valid after the callback's
    // pointer is gone. That conversion needs a non-null pointer.
    gCompletions.push_back({cmdIdx, status, description});
  }
  // Notified after the guard's scope has ended, so a woken waiter does not run straight into a
  // mutex still held here.
  gChanged.notify_all();
}

bool waitForCompletion(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(gMutex);
  // The predicate is checked before sleeping, so a completion that came before this call is not
  // missed. The result is false only if the list is still empty at the timeout.
  return gChanged.wait_for(lock, timeout, [] { return !gCompletions.empty(); });
}

// Must run before a session starts, since the first request goes out during the start. The
// registration answer names the produce URL on this same server, which is how the payload posts
// come back here.
void serveBackend(vqtest::LoopbackServer& server) {
  server.script(kRegisterPath + kCustomerId,
                vqtest::registrationAnswer(server.url(kProducePath), kStatsIntervalSec,
                                           R"("vqVideo":true,"vqAd":true)"));
  server.script("/stream/master.m3u8", vqtest::playlistAnswer(kMasterPlaylist));
  // Both renditions share one answer because the tests do not fix which of them is fetched; either
  // one yields the same 27 s.
  const vqtest::LoopbackAnswer media = vqtest::playlistAnswer(kMediaPlaylist);
  server.script("/stream/low/index.m3u8", media);
  server.script("/stream/high/index.m3u8", media);
  server.script(kProducePath, vqtest::LoopbackAnswer::with(200, "OK"));
}

using vqtest::eventOf;
using vqtest::isStatistics;
using vqtest::parseStrictJson;

const Json::Value& record(const Json::Value& payload) { return vqtest::payloadRecord(payload); }

// Returns a snapshot of what has been posted so far, so a polling caller has to call it again to
// see later payloads.
std::vector<Json::Value> postedPayloads(const vqtest::LoopbackServer& server) {
  return vqtest::postedPayloads(server, kProducePath);
}

// Waits (bounded) until a payload after the first one carrying `after` satisfies `wanted`.
template <typename Predicate>
bool waitForPayloadAfter(const vqtest::LoopbackServer& server, const std::string& after,
                         Predicate wanted, std::chrono::milliseconds timeout) {
  // The steady clock keeps the bound unaffected by changes to the wall clock.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // With an empty `after` there is no marker to pass, so the very first payload may already
    // match. The flag starts afresh on each pass because each pass rescans all payloads.
    bool seenAfter = after.empty();
    for (const Json::Value& payload : postedPayloads(server)) {
      // Tested before the marker check below, so the payload carrying `after` cannot satisfy the
      // wait itself. For "RESUME", a statistics record posted earlier is skipped and only one
      // behind it counts.
      if (seenAfter && wanted(payload)) return true;
      if (eventOf(payload) == after) seenAfter = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(EndToEnd, WholeSessionThroughTheFlatApiReachesTheBackEndInOrder) {
  vqtest::LoopbackServer server;
  serveBackend(server);

  // Registration of customer, player and device: stored, nothing sent.
  ASSERT_TRUE(c_registerVQPathweave("E2EPlayer", kCustomerId.c_str(), "E2EComponent", "sub-1",
                                    "example.com", "premium", "tag-1", 0));
  c_reportPlayerInfo("E2EBrand", "E2EModel", "1.0");
  c_reportBasePlayerInfo("BasePlayer", "2.0");
  c_reportDeviceInfo("Brand", "Model", "Linux", "6.1", "Carrier", 1920, 1080, "desktop");
  // Shows that the calls above only store their values; the first request belongs to the session
  // start.
  EXPECT_EQ(server.requestCount(), 0u);

  const _VQCContentMetadata metadata = {"asset-1", "Asset One", "video-1", "vod", "none",
                                        "3",       "drama",     "1",       "Series"};
  const std::string manifest = server.url("/stream/master.m3u8");
  const int index = c_initializeSession2(0, server.url(kRegisterPath).c_str(), manifest.c_str(),
                                         "", &metadata, onSessionCompleted);
  ASSERT_EQ(index, 1);
  ASSERT_TRUE(waitForCompletion(std::chrono::seconds(10)));
  {
    // The callback writes the vector under this mutex. The braces release it again before the view
    // begins.
    std::lock_guard<std::mutex> guard(gMutex);
    ASSERT_EQ(gCompletions.size(), 1u);
    EXPECT_EQ(gCompletions[0].cmdIdx, 1);
    EXPECT_EQ(gCompletions[0].status, kRegistered);
    EXPECT_EQ(gCompletions[0].description, "Registration of VQPathweaver SDK Successfull.");
  }

  // The view.
  c_reportUserInitiatedPlayback();
  // This gap between the user's start and the playing state becomes the start latency, later
  // expected to be at least 1 ms.
  pause(50);
  c_reportPlayerState(0);  // playing
  c_reportPlaybackPosition(1000);
  c_reportABRSwitch(800000, 2000000);
  c_reportBufferingStarted();
  // The stall's length: "sbc" is later checked against 50 ms, half of this, which leaves room for
  // timing differences.
  pause(100);
  c_reportBufferingCompleted();
  c_reportPlayerSeekStarted();
  pause(50);
  // Positions are reported in milliseconds but posted in seconds: 10000 here is expected as 10.0
  // in "pt", and the 11000 below as 11.0 on the ENDED event.
  c_reportPlayerSeekCompleted(10000);
  c_reportPlayerState(1);  // paused
  pause(100);
  c_reportPlayerState(0);  // resumed
  c_reportPlaybackPosition(11000);
  // One statistics interval while playing.
  ASSERT_TRUE(waitForPayloadAfter(server, "RESUME", isStatistics, std::chrono::seconds(6)));
  // Stopped only once a statistics record has arrived after RESUME; stopping earlier could end
  // playback before the interval had passed.
  c_reportPlayerState(2);  // stopped
  // The posts arrive asynchronously, so the snapshots taken below are complete only once the last
  // event has been received.
  ASSERT_TRUE(waitForPayloadAfter(
      server, "",
      [](const Json::Value& payload) { return eventOf(payload) == "ENDED"; },
      std::chrono::seconds(5)));

  // The registration GET, then the master and one media playlist, then only payload posts.
  const std::vector<vqtest::RecordedRequest> requests = server.requests();
  // Stops the test before the fixed indexes below are used: three requests for the start and at
  // least one payload post.
  ASSERT_GE(requests.size(), 4u);
  const vqtest::RecordedRequest& registration = requests[0];
  EXPECT_EQ(registration.method, "GET");
  EXPECT_EQ(registration.path, kRegisterPath + kCustomerId);
  EXPECT_EQ(registration.params.at("component"), "E2EComponent");
  EXPECT_EQ(registration.params.at("platform"), "Linux");
  EXPECT_EQ(registration.params.at("version"), "6.1");
  EXPECT_EQ(registration.params.at("scrnRes"), "1920x1080");
  EXPECT_EQ(registration.params.at("mode"), "KDXDisabled");
  EXPECT_EQ(registration.params.at("EP_SCHEMA_VERSION"), "3.0.0");
  // Searching backwards from position 0 can match only at the very beginning, so a result of 0
  // means the header starts with this prefix.
  EXPECT_EQ(registration.header("User-Agent").rfind("E2EPlayer/42/VQPathweave", 0), 0u)
      << registration.header("User-Agent");
  EXPECT_EQ(requests[1].path, "/stream/master.m3u8");
  EXPECT_TRUE(requests[2].path == "/stream/low/index.m3u8" ||
              requests[2].path == "/stream/high/index.m3u8")
      << requests[2].path;
  for (size_t i = 3; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST") << i;
    EXPECT_EQ(requests[i].path, kProducePath) << i;
  }

  // The events in the order they happened, with statistics between resume and stop.
  const std::vector<Json::Value> payloads = postedPayloads(server);
  std::vector<std::string> events;
  std::vector<std::string> kinds;  // event names, "STATS" for statistics records
  // Splits the payloads into two lists. The number and places of statistics records depend on
  // timing, so `events` leaves them out and can be compared exactly, while `kinds` keeps them to
  // show where they fell.
  for (const Json::Value& payload : payloads) {
    if (isStatistics(payload)) {
      kinds.push_back("STATS");
    } else {
      events.push_back(eventOf(payload));
      kinds.push_back(events.back());
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"ONLOAD", "START", "RENDITION_CHANGE",
                                              "BUFFERING_START", "BUFFERING_COMPLETE",
                                              "SEEK_START", "SEEK_COMPLETE", "PAUSE", "RESUME",
                                              "ENDED"}));
  const auto resume = std::find(kinds.begin(), kinds.end(), "RESUME");
  const auto ended = std::find(kinds.begin(), kinds.end(), "ENDED");
  // The search covers the range from RESUME up to ENDED and returns its end when nothing is found,
  // so any other result is a statistics record between the two.
  EXPECT_NE(std::find(resume, ended, "STATS"), ended) << "no statistics between resume and stop";

  // What every payload carries: schema, customer, one session, player, device and content.
  const std::string session = record(payloads.front())["sd"]["si"].asString();
  // Checked first because the loop compares every payload with this value; an empty ID would let
  // payloads without a session pass.
  EXPECT_FALSE(session.empty());
  int64_t previousTime = 0;
  for (const Json::Value& payload : payloads) {
    const Json::Value& part = record(payload);
    EXPECT_EQ(payload["v"].asString(), "3.0.0");
    // The interval is known from the start on; the load event precedes it.
    if (eventOf(payload) != "ONLOAD") {
      EXPECT_EQ(payload["i"].asInt(), kStatsIntervalSec) << eventOf(payload);
    }
    // Equal times are accepted, since two reports can fall on the same clock value; only going
    // backwards fails.
    EXPECT_GE(payload["t"].asInt64(), previousTime) << eventOf(payload);
    previousTime = payload["t"].asInt64();
    EXPECT_EQ(part["sd"]["ci"].asInt(), 42);
    EXPECT_EQ(part["sd"]["si"].asString(), session);
    EXPECT_EQ(part["sd"]["pn"].asString(), "E2EPlayer");
    EXPECT_EQ(part["sd"]["bpn"].asString(), "BasePlayer");
    EXPECT_EQ(part["cif"]["p"].asString(), "Linux");
    EXPECT_EQ(part["cif"]["sr"].asString(), "1920x1080");
    EXPECT_EQ(part["cm"]["ai"].asString(), "asset-1");
    EXPECT_EQ(part["cm"]["st"].asString(), "Series");
    // The concluded playlist: two renditions, 27 s of content.
    EXPECT_EQ(part["sif"]["np"].asInt(), 2);
    EXPECT_EQ(part["sif"]["xr"].asString(), "1280x720");
    EXPECT_EQ(part["sif"]["nr"].asString(), "640x360");
    EXPECT_DOUBLE_EQ(part["sif"]["td"].asDouble(), 27.0);
  }

  // Key fields of single events.
  auto payloadOf = [&](const std::string& event) {
    for (const Json::Value& payload : payloads) {
      if (eventOf(payload) == event) return payload;
    }
    // A non-fatal failure, because the fatal assertions can be used only in functions returning
    // void. The null value lets the test carry on.
    ADD_FAILURE() << "no " << event;
    return Json::Value();
  };
  const Json::Value start = payloadOf("START");
  EXPECT_GE(record(start)["pif"][0]["l"].asDouble(), 1.0);  // start latency in ms
  const Json::Value rendition = payloadOf("RENDITION_CHANGE");
  EXPECT_EQ(record(rendition)["pif"][0]["pb"].asInt(), 800000);
  EXPECT_EQ(record(rendition)["pif"][0]["b"].asInt(), 2000000);
  // The description field holds JSON text inside a string, so it needs a second parse. Its values
  // read old@new.
  const Json::Value change = parseStrictJson(record(rendition)["pe"]["dsc"].asString());
  EXPECT_EQ(change["B"].asString(), "800000@2000000");
  // The switch report passed bitrates only, so these resolutions have to come from the master
  // playlist's matching entries.
  EXPECT_EQ(change["R"].asString(), "640x360@1280x720");
  const Json::Value buffered = payloadOf("BUFFERING_COMPLETE");
  EXPECT_GE(record(buffered)["pif"][0]["sbc"].asDouble(), 50.0);  // the stall, in ms
  const Json::Value seeked = payloadOf("SEEK_COMPLETE");
  EXPECT_DOUBLE_EQ(record(seeked)["pe"]["pt"].asDouble(), 10.0);
  EXPECT_GE(record(seeked)["pif"][0]["sd"].asInt(), 1);  // the seek's duration, in ms
  const Json::Value resumed = payloadOf("RESUME");
  EXPECT_GE(record(resumed)["pif"][0]["ud"].asInt(), 50);  // the pause's duration, in ms
  const Json::Value endedPayload = payloadOf("ENDED");
  EXPECT_DOUBLE_EQ(record(endedPayload)["pe"]["pt"].asDouble(), 11.0);
}

namespace {

// Registers customer, player and device and starts one session on the loopback back end.
void startSession(const vqtest::LoopbackServer& server) {
  // A fatal assertion here leaves only this helper and not the calling test, which goes on with
  // its own checks.
  ASSERT_TRUE(c_registerVQPathweave("E2EPlayer", kCustomerId.c_str(), "E2EComponent", "sub-1",
                                    "example.com", "premium", "tag-1", 0));
  c_reportDeviceInfo("Brand", "Model", "Linux", "6.1", "Carrier", 1920, 1080, "desktop");
  const _VQCContentMetadata metadata = {"asset-1", "Asset One", "video-1", "vod", "none",
                                        "3",       "drama",     "1",       "Series"};
  ASSERT_EQ(c_initializeSession2(0, server.url(kRegisterPath).c_str(),
                                 server.url("/stream/master.m3u8").c_str(), "", &metadata,
                                 onSessionCompleted),
            1);
}

// Waits (bounded) until the session start has completed and says whether it registered.
bool registered() {
  if (!waitForCompletion(std::chrono::seconds(20))) return false;
  // waitForCompletion has released the mutex by now; it is not recursive, so it can be locked
  // again only after that call has returned.
  std::lock_guard<std::mutex> guard(gMutex);
  return gCompletions.at(0).status == kRegistered;
}

// The first payload carrying event, waited for (bounded); a null value when none came.
Json::Value waitForEvent(const vqtest::LoopbackServer& server, const std::string& event) {
  const auto named = [&event](const Json::Value& payload) { return eventOf(payload) == event; };
  if (!waitForPayloadAfter(server, "", named, std::chrono::seconds(20))) {
    ADD_FAILURE() << "no " << event << " payload";
    return Json::Value();
  }
  // The wait reports only that a match exists, so the payloads are scanned again with the same
  // predicate to fetch it.
  for (const Json::Value& payload : postedPayloads(server)) {
    if (named(payload)) return payload;
  }
  return Json::Value();
}

}  // namespace

TEST(EndToEnd, HlsSessionPayloadsCarryTheConcludedStreamFormat) {
  vqtest::LoopbackServer server;
  serveBackend(server);
  startSession(server);
  ASSERT_TRUE(registered());
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);  // playing
  const Json::Value start = waitForEvent(server, "START");
  // No stream format is reported in this test, so the value has to come from the playlist.
  EXPECT_EQ(record(start)["sif"]["sf"].asString(), "HLS");
  EXPECT_EQ(record(start)["sif"]["np"].asInt(), 2);
}

TEST(EndToEnd, StreamFormatReportedBeforeThePlaylistIsConcludedWins) {
  vqtest::LoopbackServer server;
  serveBackend(server);
  // The master playlist is held until the application has reported its own format.
  vqtest::LoopbackAnswer heldMaster = vqtest::playlistAnswer(kMasterPlaylist);
  heldMaster.hold = true;
  // Set before the session starts, so that its request for the master playlist meets the held
  // answer.
  server.script("/stream/master.m3u8", heldMaster);
  startSession(server);
  // Once one request is held, the session has started but cannot yet have read the playlist. The
  // format reported next therefore falls between the two, which is the order under test.
  ASSERT_TRUE(server.waitForHeld(1, std::chrono::seconds(20)));
  c_reportStreamInfo("HLS-fMP4", "video", "");
  server.releaseHeld();
  ASSERT_TRUE(registered());

  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);  // playing
  const Json::Value start = waitForEvent(server, "START");
  EXPECT_EQ(record(start)["sif"]["sf"].asString(), "HLS-fMP4");
  EXPECT_EQ(record(start)["sif"]["np"].asInt(), 2);  // the playlist was concluded after it
}

TEST(EndToEnd, FirstCustomerStartCarriesTheStartupTimeOfItsOwnView) {
  vqtest::LoopbackServer server;
  serveBackend(server);
  // Answers paths that have no script of their own, such as "/customer/START".
  server.scriptDefault(vqtest::LoopbackAnswer::with(200, "OK"));  // the customer's endpoint
  ASSERT_EQ(c_setPelloraEndpoint(server.url("/customer/").c_str(), "key-1", "plr-session",
                                 "content-1"),
            1);
  startSession(server);
  ASSERT_TRUE(registered());

  // Two views of one session with different start-up times.
  c_reportUserInitiatedPlayback();
  // 60 ms here and 200 ms in the second view differ clearly, so a customer record carrying the
  // other view's time would show up in the comparison at the end.
  pause(60);
  c_reportPlayerState(0);  // playing
  // Ends the first view, so the next user-initiated playback opens a second one with a start-up
  // time of its own.
  c_reportPlayerState(2);  // stopped
  c_reportUserInitiatedPlayback();
  pause(200);
  c_reportPlayerState(0);

  // Both channels are polled, because the customer's record and the generic payload of one start
  // are separate posts and either may arrive last.
  const auto twoStarts = [&server] {
    size_t customer = 0;
    size_t generic = 0;
    for (const vqtest::RecordedRequest& request : server.requests()) {
      customer += request.path == "/customer/START";
    }
    for (const Json::Value& payload : postedPayloads(server)) generic += eventOf(payload) == "START";
    return customer >= 2 && generic >= 2;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!twoStarts() && std::chrono::steady_clock::now() < deadline) pause(50);
  // Asked once more because the loop also ends at the deadline; this tells success from a timeout.
  ASSERT_TRUE(twoStarts());

  std::vector<int64_t> customerTimes;
  for (const vqtest::RecordedRequest& request : server.requests()) {
    if (request.path != "/customer/START") continue;
    const Json::Value document = vqtest::parseJson(request.body);
    EXPECT_EQ(document["eventType"].asString(), "PLAYBACK_STARTED");
    customerTimes.push_back(document["properties"]["startup_time_milliseconds"].asInt64());
  }
  std::vector<int64_t> latencies;
  for (const Json::Value& payload : postedPayloads(server)) {
    if (eventOf(payload) == "START") {
      // The cast drops the fraction, so 60.7 becomes 60 and can be compared with the customer's
      // whole milliseconds.
      latencies.push_back(static_cast<int64_t>(record(payload)["pif"][0]["l"].asDouble()));
    }
  }
  // Fatal, because the next two lines index both elements.
  ASSERT_EQ(latencies.size(), 2u);
  EXPECT_GE(latencies[0], 60);
  EXPECT_GE(latencies[1], 200);
  // Compares count, order and values together: each customer start must carry the same time as the
  // generic START of its own view.
  EXPECT_EQ(customerTimes, latencies);
}
