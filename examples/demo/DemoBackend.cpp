/*
 * Runs the demo's HTTP server on its own thread and turns each handled request into a Received.
 * The constructor registers the routes, binds a free port and only then starts listening, so the
 * URLs are usable as soon as it returns. A handler first calls record, which counts and prints the
 * request and wakes waitUntil, and then answers; a client that has its answer can therefore rely
 * on its request being in the tally. The answers are built from settings_, which is const and so
 * is read without the lock.
 */
#include "DemoBackend.h"

#include <httplib.h>
#include <json/json.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "Console.h"

namespace vqdemo {
namespace {

constexpr const char* kHost = "127.0.0.1";
// Ends in a slash because the customer id is appended directly, both by the session and in
// route().
constexpr const char* kRegisterPath = "/vq-apis/register/";
constexpr const char* kProducerPath = "/collect";
constexpr const char* kMasterPath = "/live/master.m3u8";
constexpr const char* kMetadataPath = "/live/metadata";
constexpr const char* kBeaconPath = "/beacon/";
// Long enough for the library's sending thread to reuse a connection between two payloads.
constexpr time_t kKeepAliveSeconds = 1;
// Only a machine in real trouble takes this long to start the server's thread.
constexpr std::chrono::seconds kStartupWait{10};

// The tracking events of the ad, each with a beacon URL of its own.
const std::vector<std::string> kBeaconKinds = {"impression", "start",         "firstQuartile",
                                               "midpoint",   "thirdQuartile", "complete"};

// The relative names resolve against /live/, giving /live/low/index.m3u8 and
// /live/high/index.m3u8, which the media playlist route matches. The log text in route() states
// the rendition count by hand, so change both together.
const char* const kMasterPlaylist =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
    "high/index.m3u8\n";

// Three segments of 4 seconds make a finished 12-second stream. The segments themselves have no
// route: asking for seg0.ts would be counted as a failure.
const char* const kMediaPlaylist =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-TARGETDURATION:4\n"
    "#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXTINF:4.0,\nseg0.ts\n"
    "#EXTINF:4.0,\nseg1.ts\n"
    "#EXTINF:4.0,\nseg2.ts\n"
    "#EXT-X-ENDLIST\n";

// An empty indentation makes the writer leave out line breaks, so the document stays on one line.
std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// A parameter that is present but empty yields an empty text, not "(none)".
std::string param(const httplib::Request& request, const char* key) {
  return request.has_param(key) ? request.get_param_value(key) : std::string("(none)");
}

// One decimal is kept: 12500 ms reads "12.5 s".
std::string secondsText(int64_t ms) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

}  // namespace

// The routes are in place before the thread starts, so the handler list never changes while
// requests are being matched.
DemoBackend::DemoBackend(BackendSettings settings)
    : settings_(std::move(settings)),
      started_(std::chrono::steady_clock::now()),
      server_(std::make_unique<httplib::Server>()) {
  server_->set_keep_alive_timeout(kKeepAliveSeconds);
  route();
  port_ = server_->bind_to_any_port(kHost);
  // With no port there is no thread either; the object stays usable but listening() is false.
  if (port_ <= 0) return;
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop that comes before the server runs is lost, and the join would wait for ever.
  const auto deadline = std::chrono::steady_clock::now() + kStartupWait;
  // Polls every 5 ms and gives up at the deadline, so a server that never starts cannot hang the
  // constructor.
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The handlers capture this, so the thread must have ended before the members go. It is not
// joinable when binding failed.
DemoBackend::~DemoBackend() {
  server_->stop();
  if (listener_.joinable()) listener_.join();
}

// Meaningful only while listening() is true, since port_ holds no real port otherwise.
std::string DemoBackend::url(const std::string& path) const {
  return "http://" + std::string(kHost) + ":" + std::to_string(port_) + path;
}

std::string DemoBackend::registrationURI() const { return url(kRegisterPath); }

// The session id goes in unescaped, so it must consist of characters that may stand in a query.
std::string DemoBackend::streamURL() const {
  return url(kMasterPath) + "?sessid=" + settings_.sessionId;
}

// Returns a copy made under the lock, so the caller sees counts that belong together.
Tally DemoBackend::tally() const {
  std::lock_guard<std::mutex> guard(lock_);
  return tally_;
}

// The condition is tested at once, after each wake-up and a last time at the bound. It runs with
// lock_ held, so reached must not call tally() or waitUntil(), which would lock the same mutex
// again.
bool DemoBackend::waitUntil(std::chrono::milliseconds bound,
                            const std::function<bool(const Tally&)>& reached) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, bound, [&] { return reached(tally_); });
}

// The time is taken before the lock, so waiting for other requests to be printed does not count in
// it.
void DemoBackend::record(const Received& received, const std::string& wire) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  {
    std::lock_guard<std::mutex> guard(lock_);
    tally_.add(received);
    say(formatLine(seconds, received));
    if (settings_.printPayloads) say("           " + wire);
  }
  // Notified after the lock is released, so a woken waiter can take it straight away.
  changed_.notify_all();
}

// The timestamp comes from the system clock, in milliseconds since the epoch; the steady clock
// used for the log has no meaning outside this process.
std::string DemoBackend::registrationAnswer() const {
  Json::Value answer;
  answer["producerURL"] = url(kProducerPath);
  answer["statsInterval"] = settings_.statsIntervalSec;
  answer["timestamp"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
  answer["vqVideo"] = true;
  answer["vqAd"] = true;
  return compact(answer);
}

// Nests root, break, ad and tracking events. The break takes the start and duration of its single
// ad. For an ad id "a1", the midpoint entry points to /beacon/a1/midpoint, which the beacon route
// splits again.
std::string DemoBackend::adMetadataAnswer() const {
  Json::Value ad;
  ad["id"] = settings_.ad.id;
  ad["startTime"] = Json::Int64(settings_.ad.startMs);
  ad["duration"] = Json::Int64(settings_.ad.durationMs);
  for (const std::string& kind : kBeaconKinds) {
    Json::Value tracking;
    tracking["event"] = kind;
    tracking["signalingUrls"].append(url(kBeaconPath + settings_.ad.id + "/" + kind));
    ad["trackingEvents"].append(tracking);
  }
  Json::Value adBreak;
  adBreak["id"] = "break-1";
  adBreak["startTime"] = Json::Int64(settings_.ad.startMs);
  adBreak["duration"] = Json::Int64(settings_.ad.durationMs);
  adBreak["ads"].append(ad);
  Json::Value root;
  root["adBreaks"].append(adBreak);
  return compact(root);
}

// The server tries handlers in the order they were added and takes the first match, so the
// catch-all patterns must stay last.
void DemoBackend::route() {
  using httplib::Request;
  using httplib::Response;
  const std::string customerPath = kRegisterPath + settings_.customerId;
  server_->Get(customerPath, [this](const Request& request, Response& response) {
    record({Kind::Registration, "",
            "customer " + settings_.customerId + ", component " + param(request, "component") +
                ", platform " + param(request, "platform") + ", device " +
                param(request, "brand") + " " + param(request, "model")},
           "GET " + request.target);
    response.set_content(registrationAnswer(), "application/json");
  });
  server_->Get(kMasterPath, [this](const Request& request, Response& response) {
    record({Kind::Playlist, "master", request.path + ", 2 renditions"}, "GET " + request.target);
    response.set_content(kMasterPlaylist, "application/vnd.apple.mpegurl");
  });
  // Both renditions get the same media playlist; only the path in the log tells them apart.
  server_->Get(R"(/live/(low|high)/index\.m3u8)",
               [this](const Request& request, Response& response) {
                 record({Kind::Playlist, "media", request.path + ", 3 segments of 4 s"},
                        "GET " + request.target);
                 response.set_content(kMediaPlaylist, "application/vnd.apple.mpegurl");
               });
  server_->Get(kMetadataPath, [this](const Request& request, Response& response) {
    record({Kind::AdMetadata, "",
            request.target + ": ad " + settings_.ad.id + " from " +
                secondsText(settings_.ad.startMs) + " for " +
                secondsText(settings_.ad.durationMs)},
           "GET " + request.target);
    response.set_content(adMetadataAnswer(), "application/json");
  });
  // Group 1 is the ad id and group 2 the event: /beacon/a1/start is recorded with the name "start"
  // and the detail "ad a1". Neither may contain a slash.
  server_->Get(R"(/beacon/([^/]+)/([^/]+))", [this](const Request& request, Response& response) {
    record({Kind::Beacon, request.matches[2].str(), "ad " + request.matches[1].str()},
           "GET " + request.target);
    response.status = 204;
  });
  // A body that cannot be read is still answered with "OK"; readPayload turns it into a failure,
  // which the tally counts.
  server_->Post(kProducerPath, [this](const Request& request, Response& response) {
    record(readPayload(request.body), request.body);
    response.set_content("OK", "text/plain");
  });
  // Whatever else arrives is something the demo did not expect.
  const auto unexpected = [this](const Request& request, Response& response) {
    record({Kind::Failure, "unexpected", request.method + " " + request.target},
           request.method + " " + request.target + (request.body.empty() ? "" : " ") +
               request.body);
    response.status = 404;
  };
  server_->Get(".*", unexpected);
  server_->Post(".*", unexpected);
}

}  // namespace vqdemo
