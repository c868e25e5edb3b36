// session_demo: the library's main job in a few seconds, with nothing beyond this machine.
//
// The program starts a small analytics back end of its own on 127.0.0.1 (a registration
// answer, an HLS master and media playlist, and a collector that prints every payload it
// receives as formatted JSON), then plays a scripted session through the exported flat API:
// registration of customer, player and device, a session start, the user's request to play,
// playing, a bitrate switch, a stall, a seek, a pause and a resume, one statistics interval and
// the stop. It exits 0 when the back end received the session's end, 1 otherwise.
#include <httplib.h>
#include <json/json.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "vqpathweave_c.h"

namespace {

constexpr const char* kHost = "127.0.0.1";
constexpr const char* kCustomerId = "42";
constexpr int kStatsIntervalSec = 1;
constexpr int kRegisteredStatus = 1;
constexpr time_t kKeepAliveSeconds = 1;
constexpr std::chrono::seconds kRegistrationWait{10};
constexpr std::chrono::seconds kEndWait{10};

const char* const kMasterPlaylist =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
    "high/index.m3u8\n";

const char* const kMediaPlaylist =
    "#EXTM3U\n"
    "#EXT-X-VERSION:3\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXT-X-MEDIA-SEQUENCE:0\n"
    "#EXTINF:10.0,\nseg0.ts\n"
    "#EXTINF:10.0,\nseg1.ts\n"
    "#EXTINF:10.0,\nseg2.ts\n"
    "#EXT-X-ENDLIST\n";

// Everything printed goes through here: the back end's threads and the player's interleave.
std::mutex gOutputMutex;

void say(const std::string& line) {
  std::lock_guard<std::mutex> guard(gOutputMutex);
  std::cout << line << std::endl;
}

// What the session has reached, as the back end and the completion callback see it.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
  int registrationStatus = 0;
  bool ended = false;
  int payloads = 0;
};

Progress gProgress;

void onSessionCompleted(int cmdIdx, int status, const char* description, bool) {
  say("< session " + std::to_string(cmdIdx) + " completed with status " +
      std::to_string(status) + ": " + (description != nullptr ? description : ""));
  {
    std::lock_guard<std::mutex> guard(gProgress.mutex);
    gProgress.registrationStatus = status;
  }
  gProgress.changed.notify_all();
}

template <typename Predicate>
bool waitFor(std::chrono::seconds timeout, Predicate reached) {
  std::unique_lock<std::mutex> lock(gProgress.mutex);
  return gProgress.changed.wait_for(lock, timeout, reached);
}

// The embedded back end.
class DemoBackend {
 public:
  DemoBackend() {
    server_.set_keep_alive_timeout(kKeepAliveSeconds);
    server_.Get("/vq-apis/register/" + std::string(kCustomerId),
                [this](const httplib::Request& request, httplib::Response& response) {
                  say("[back end] registration GET " + request.path + " platform=" +
                      request.get_param_value("platform") +
                      " component=" + request.get_param_value("component"));
                  response.set_content(registrationAnswer(), "application/json");
                });
    server_.Get("/stream/master.m3u8", [](const httplib::Request&, httplib::Response& response) {
      say("[back end] master playlist GET");
      response.set_content(kMasterPlaylist, "application/vnd.apple.mpegurl");
    });
    server_.Get(R"(/stream/(low|high)/index\.m3u8)",
                [](const httplib::Request& request, httplib::Response& response) {
                  say("[back end] media playlist GET " + request.path);
                  response.set_content(kMediaPlaylist, "application/vnd.apple.mpegurl");
                });
    server_.Post("/collect", [](const httplib::Request& request, httplib::Response& response) {
      collect(request.body);
      response.set_content("OK", "text/plain");
    });
    port_ = server_.bind_to_any_port(kHost);
    if (port_ > 0) listener_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~DemoBackend() {
    server_.stop();
    if (listener_.joinable()) listener_.join();
  }

  bool listening() const { return port_ > 0; }
  std::string url(const std::string& path) const {
    return "http://" + std::string(kHost) + ":" + std::to_string(port_) + path;
  }

 private:
  std::string registrationAnswer() const {
    Json::Value answer;
    answer["producerURL"] = url("/collect");
    answer["statsInterval"] = kStatsIntervalSec;
    answer["timestamp"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, answer);
  }

  // Prints one payload as formatted JSON and notes whether it ends the session.
  static void collect(const std::string& body) {
    Json::CharReaderBuilder reader;
    Json::Value payload;
    std::string error;
    std::istringstream in(body);
    const bool parsed = Json::parseFromStream(reader, in, &payload, &error);
    std::string event = "statistics";
    if (parsed && payload["qd"].isArray() && payload["qd"][0]["pe"].isObject()) {
      event = payload["qd"][0]["pe"]["e"].asString();
    }
    int number = 0;
    {
      std::lock_guard<std::mutex> guard(gProgress.mutex);
      number = ++gProgress.payloads;
      if (event == "ENDED" || event == "COMPLETE") gProgress.ended = true;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    say("[back end] payload " + std::to_string(number) + " (" + event + "):\n" +
        (parsed ? Json::writeString(writer, payload) : "not JSON: " + error));
    gProgress.changed.notify_all();
  }

  httplib::Server server_;
  std::thread listener_;
  int port_ = -1;
};

void step(const std::string& what) { say("> " + what); }

void wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The scripted view: what a player integration would report while the user watches.
void playScriptedView() {
  step("the user asks to play");
  c_reportUserInitiatedPlayback();
  wait(300);
  step("the player plays");
  c_reportPlayerState(0);
  c_reportPlaybackPosition(0);
  wait(400);
  step("the player switches from 800 kbit/s to 2 Mbit/s");
  c_reportABRSwitch(800000, 2000000);
  step("the player stalls for 300 ms");
  c_reportBufferingStarted();
  wait(300);
  c_reportBufferingCompleted();
  step("the user seeks to 0:15");
  c_reportPlayerSeekStarted();
  wait(100);
  c_reportPlayerSeekCompleted(15000);
  step("the user pauses for half a second");
  c_reportPlayerState(1);
  wait(500);
  step("the player resumes and plays for a statistics interval");
  c_reportPlayerState(0);
  c_reportPlaybackPosition(15500);
  wait(1800);
  c_reportPlaybackPosition(17300);
  step("the player stops");
  c_reportPlayerState(2);
}

}  // namespace

int main() {
  // The back end writes with plain send(): a client hanging up must not end the program.
  signal(SIGPIPE, SIG_IGN);
  auto backend = std::make_unique<DemoBackend>();
  if (!backend->listening()) {
    std::cerr << "session_demo: could not listen on " << kHost << std::endl;
    return 1;
  }
  say("VQPathweave " + std::string(c_getVersion()) + " demo, back end at " + backend->url("/"));

  step("register customer, player and device");
  if (!c_registerVQPathweave("DemoPlayer", kCustomerId, "DemoComponent", "subscriber-1",
                             "example.com", "premium", "demo", 1)) {
    std::cerr << "session_demo: registration refused" << std::endl;
    return 1;
  }
  c_reportPlayerInfo("DemoBrand", "DemoModel", "1.0");
  c_reportBasePlayerInfo("DemoBasePlayer", "2.0");
  c_reportDeviceInfo("DemoDevice", "Desktop", "Linux", "6.1", "Loopback", 1920, 1080, "desktop");

  step("start a session");
  const _VQCContentMetadata metadata = {"asset-1", "Demo Asset", "video-1", "vod", "none",
                                        nullptr,   "demo",       nullptr,   nullptr};
  const std::string manifest = backend->url("/stream/master.m3u8");
  const std::string registration = backend->url("/vq-apis/register/");
  const int index = c_initializeSession2(0, registration.c_str(), manifest.c_str(), "",
                                         &metadata, onSessionCompleted);
  if (index < 0 || !waitFor(kRegistrationWait, [] { return gProgress.registrationStatus != 0; }) ||
      gProgress.registrationStatus != kRegisteredStatus) {
    std::cerr << "session_demo: the session did not register" << std::endl;
    return 1;
  }

  playScriptedView();
  const bool ended = waitFor(kEndWait, [] { return gProgress.ended; });
  wait(300);  // let a trailing payload print before the back end goes away
  backend.reset();
  say(ended ? "done: the back end received the whole session" : "the session's end never arrived");
  return ended ? 0 : 1;
}
