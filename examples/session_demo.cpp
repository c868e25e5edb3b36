// session_demo: the library's main job in a few seconds, as an application uses it, with
// nothing beyond this machine.
//
// The program starts a back end of its own on 127.0.0.1 (examples/demo/DemoBackend.h: the
// registration, the stream's HLS playlists, the ad service's metadata, the producer that
// collects the payloads, and the ad's beacon URLs), then plays a scripted view through the
// facade GenericVQWrapper, as a player integration would: registration from a
// VQRegistrationInformation, network-type monitoring, a session for a VQAssetInformation,
// server-side ad tracking for the stream, and the player's reports while about 12 s of
// content with a 5 s ad play in real time. Every request the back end receives is printed as
// one line, in order; a table of what arrived closes the run.
//
// Usage: session_demo [--payloads] [--summary-keys]
//   --payloads      print each request after its line, exactly as the wire carried it
//   --summary-keys  end with one line of key=value counts (for the smoke test)
// Exit status: 0 when the back end received the registration, statistics, the end of the
// view, every ad event and every beacon, and nothing it could not read; 1 otherwise; 2 for a
// wrong argument.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Console.h"
#include "DemoBackend.h"
#include "Tally.h"
#include "ads/KeltraneGenericAdProtocol.h"
#include "info/VQAssetInformation.h"
#include "info/VQRegistrationInformation.h"
#include "wrapper/GenericVQWrapper.h"
#include "wrapper/VQReachabilityManager.h"

using VQPathweaveFacade::GenericVQWrapper;
using VQPathweaveFacade::KeltraneGenericAdProtocol;
using VQPathweaveFacade::VQAssetInformation;
using VQPathweaveFacade::VQKeltraneSSAIAdInfo;
using VQPathweaveFacade::VQKeltraneSSAIAdSate;
using VQPathweaveFacade::VQReachabilityManager;
using VQPathweaveFacade::VQRegistrationInformation;
using vqdemo::Kind;
using vqdemo::say;

namespace {

constexpr char kCustomerId[] = "42";
constexpr int kStatsIntervalSec = 1;
// The view: content to 0:03, the ad from 0:03 to 0:08, content to 0:12 with a pause.
const vqdemo::DemoAd kAd{"mid-1", 3000, 5000};
constexpr int64_t kTickMs = 250;
// Bounds on waits for what the library does by itself; only a fault comes near them.
constexpr std::chrono::seconds kSetupWait{60};
constexpr std::chrono::seconds kEndWait{60};

const std::vector<std::string> kAdEvents = {"AD_IMPRESSION",           "AD_PLAY",
                                            "AD_PLAYED_FIRST_QUARTILE", "AD_PLAYED_SECOND_QUARTILE",
                                            "AD_PLAYED_THIRD_QUARTILE", "AD_COMPLETE"};
const std::vector<std::string> kBeacons = {"impression", "start",         "firstQuartile",
                                           "midpoint",   "thirdQuartile", "complete"};

struct Options {
  bool printPayloads = false;
  bool summaryKeys = false;
};

// The columns of the lines: seconds since the back end started, what it received, details.
constexpr char kColumns[] = "%9s  %-13s %s";

std::string columns(const std::string& first, const std::string& second,
                    const std::string& third) {
  char line[512];
  std::snprintf(line, sizeof(line), kColumns, first.c_str(), second.c_str(), third.c_str());
  return line;
}

void step(const std::string& what) { say(columns("", "app", "> " + what)); }

// The application's ad listener: the facade hands it every ad event of the tracker.
class AdListener : public KeltraneGenericAdProtocol {
 public:
  void notifyKeltraneSSAIAdEvent(VQKeltraneSSAIAdSate eventName,
                                 const std::shared_ptr<VQKeltraneSSAIAdInfo>&) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (eventName == VQKeltraneSSAIAdSate::adPlaying) {
      ++playingTicks_;
    } else {
      ++milestones_;
    }
  }
  std::string account() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::to_string(milestones_) + " ad milestones and " + std::to_string(playingTicks_) +
           " ad-playing updates";
  }

 private:
  std::mutex lock_;
  int milestones_ = 0;
  int playingTicks_ = 0;
};

// The player plays from `fromMs` to `toMs` in real time, reporting the playhead every tick.
void play(GenericVQWrapper& vq, int64_t fromMs, int64_t toMs) {
  for (int64_t position = fromMs; position < toMs; position += kTickMs) {
    vq.updatePlaybackPosition(position);
    std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  }
  vq.updatePlaybackPosition(toMs);
}

void pauseFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

bool registered(const vqdemo::Tally& tally) {
  // The library reads the playlists once the registration's answer has configured the session.
  return tally.count(Kind::Registration) > 0 && tally.count(Kind::Playlist) >= 2;
}

bool adTimelineReady(GenericVQWrapper& vq) {
  const auto tracker = vq.keltraneAdManager();
  return tracker && !tracker->trackingState().adTimelineArray.empty();
}

template <typename Condition>
bool waitFor(std::chrono::milliseconds bound, Condition reached) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!reached()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What the back end should have received by the end; empty when nothing is missing.
std::vector<std::string> missing(const vqdemo::Tally& tally) {
  std::vector<std::string> absent;
  if (tally.count(Kind::Registration) == 0) absent.push_back("the registration");
  if (tally.count(Kind::Statistics) == 0) absent.push_back("statistics");
  // A view stopped at the end of the stream completes; stopped before it, it ends.
  if (tally.events.count("COMPLETE") == 0 && tally.events.count("ENDED") == 0) {
    absent.push_back("the end of the view (COMPLETE or ENDED)");
  }
  for (const std::string& name : kAdEvents) {
    if (tally.adEvents.count(name) == 0) absent.push_back(name);
  }
  for (const std::string& kind : kBeacons) {
    if (tally.beacons.count(kind) == 0) absent.push_back("the " + kind + " beacon");
  }
  return absent;
}

// The scripted view, through the facade alone.
void playScriptedView(GenericVQWrapper& vq) {
  using VQPathweavePlatform::PAUSED;
  using VQPathweavePlatform::PLAYING;
  using VQPathweavePlatform::STOPPED;
  step("the user asks to play; the player plays from 0:00");
  vq.reportUserInitiatedPlayback();
  pauseFor(std::chrono::milliseconds(200));
  vq.reportPlayerState(PLAYING);
  play(vq, 0, 1500);
  step("the player stalls for half a second at 0:01.5");
  vq.reportBufferingStarted();
  pauseFor(std::chrono::milliseconds(500));
  vq.reportBufferingCompleted();
  play(vq, 1500, kAd.startMs);
  step("the inserted ad plays from 0:03 to 0:08");
  play(vq, kAd.startMs, kAd.startMs + kAd.durationMs);
  step("content again; the player switches from 800 kbit/s to 2 Mbit/s");
  vq.reportABRSwitch(800000, 2000000);
  play(vq, kAd.startMs + kAd.durationMs, 10000);
  step("the user pauses for two and a half seconds at 0:10");
  vq.reportPlayerState(PAUSED);
  pauseFor(std::chrono::milliseconds(2500));
  step("the player resumes, plays to 0:12 and stops");
  vq.reportPlayerState(PLAYING);
  play(vq, 10000, 12000);
  vq.reportPlayerState(STOPPED);
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--payloads") == 0) {
      options.printPayloads = true;
    } else if (std::strcmp(argv[i], "--summary-keys") == 0) {
      options.summaryKeys = true;
    } else {
      std::cerr << "usage: session_demo [--payloads] [--summary-keys]" << std::endl;
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return 2;
  // The back end writes with plain send(): a client hanging up must not end the program.
  signal(SIGPIPE, SIG_IGN);

  vqdemo::BackendSettings settings;
  settings.customerId = kCustomerId;
  settings.sessionId = "demo-1";
  settings.statsIntervalSec = kStatsIntervalSec;
  settings.ad = kAd;
  settings.printPayloads = options.printPayloads;
  auto backend = std::make_unique<vqdemo::DemoBackend>(settings);
  if (!backend->listening()) {
    std::cerr << "session_demo: could not listen on 127.0.0.1" << std::endl;
    return 1;
  }
  GenericVQWrapper& vq = *GenericVQWrapper::shared();
  say("VQPathweave " + vq.getCoreSDKVersion().value_or("?") + " demo: one view with an inserted " +
      "ad through the facade; the back end is " + backend->url("/"));
  say(columns("time", "received", "what"));

  step("register customer " + std::string(kCustomerId) + " and the player; monitor the network");
  VQRegistrationInformation registration(kCustomerId, "DemoPlayer");
  registration.setComponentName(std::string("DemoComponent"));
  registration.setDomain(std::string("example.com"));
  registration.setSubscriberInformation(std::string("subscriber-1"), std::string("premium"),
                                        std::string("demo"), true);
  registration.setPlayerInformation(std::string("DemoBrand"), std::string("DemoModel"),
                                    std::string("1.0"));
  registration.setBasePlayerInformation(std::string("DemoBasePlayer"), std::string("2.0"));
  vq.registerForVQSDK(registration);
  vq.reportAppData("VQPathweave demo", "1.0");
  VQReachabilityManager::shared()->startMonitoring();

  const std::string stream = backend->streamURL();
  step("start a session for " + stream + " and track its ads");
  VQAssetInformation asset(stream, std::string("asset-1"), std::string("Demo Asset"),
                           std::string("video-1"));
  asset.setContentType(std::string("vod"));
  asset.setGenre(std::string("demo"));
  vq.initialiseSession(backend->registrationURI(), asset);
  auto listener = std::make_shared<AdListener>();
  vq.setKeltraneGenericAdDelegate(listener);
  vq.setupKeltraneSSAI(stream, false);

  // Statistics start with the first playing state of a registered session: wait for the
  // registration and for the ad timeline, as a player waits for its first frames.
  const bool ready = backend->waitUntil(kSetupWait, registered) &&
                     waitFor(kSetupWait, [&] { return adTimelineReady(vq); });
  if (!ready) say(columns("", "app", "! the session did not register, or no ad metadata came"));

  playScriptedView(vq);
  backend->waitUntil(kEndWait, [](const vqdemo::Tally& tally) { return missing(tally).empty(); });
  VQReachabilityManager::shared()->stopMonitoring();
  const vqdemo::Tally tally = backend->tally();
  backend.reset();

  say("");
  say("What the back end received:");
  for (const std::string& row : vqdemo::summaryTable(tally)) say(row);
  say("The application's ad listener heard " + listener->account() + ".");
  const std::vector<std::string> absent = missing(tally);
  const bool failed = !absent.empty() || tally.count(Kind::Failure) > 0;
  if (absent.empty()) {
    say(failed ? "The whole session arrived, with requests the back end could not read."
               : "The whole session arrived.");
  } else {
    std::string list;
    for (const std::string& what : absent) list += (list.empty() ? "" : ", ") + what;
    say("Missing: " + list + ".");
  }
  if (options.summaryKeys) say(vqdemo::summaryKeys(tally));
  return failed ? 1 : 0;
}
