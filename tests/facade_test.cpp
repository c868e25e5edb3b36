// The facade GenericVQWrapper over the real platform class and core: what each of its own
// operations hands the core (read back from the core's own call log, its store and the
// payloads a loopback back end receives), the buffering flags with ads, the ad-event table with
// the application's listener, the device-id rules, the session start (device facts, network
// probe, content metadata, the shared instance as observer), registration with its trace line,
// and the facade without a core instance.
#include <gtest/gtest.h>
#include <unistd.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedWrites.h"
#include "CoreCallLog.h"
#include "FakeDeviceFacts.h"
#include "JsonParse.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "MetricsStorage.h"
#include "ProbeRecorder.h"
#include "StaticNetworkSource.h"
#include "VQClock.h"
#include "ads/KeltraneAdInternals.h"
#include "api/SessionCompletion.h"
#include "api/VQPathweave.h"
#include "wrapper/FacadeReportValues.h"
#include "wrapper/GenericVQWrapper.h"

using namespace VQPathweavePlatform;
using VQPathweaveFacade::GenericVQWrapper;
using VQPathweaveFacade::KeltraneAdInternals;
using VQPathweaveFacade::KeltraneGenericAdProtocol;
using VQPathweaveFacade::VQAssetInformation;
using VQPathweaveFacade::VQKeltraneSSAIAdInfo;
using VQPathweaveFacade::VQKeltraneSSAIAdSate;
using VQPathweaveFacade::VQRegistrationInformation;
using vqtest::CoreCallLog;

namespace {

// Upper bound for the waits on the loopback server and on posted records. It is generous because
// the work waited for runs on other threads.
constexpr auto kLongWait = std::chrono::seconds(30);
// Ends in a slash because the customer id is appended to it: with id 42 the registration request
// goes to /vq-apis/register/42, the path the back end scripts an answer for.
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kCustomerId = "42";
const std::string kProducePath = "/produce";
const std::string kVendorId = "5A1F0E4C-2B7D-8C3E-9F10-A1B2C3D4E5F6";
const std::string kTraceTag = "VQPathweaveIntgr.StackTrace";
// Must equal the facade's line character for character: one test compares a whole write with this
// text plus a newline.
const std::string kRegistrationLine =
    "VQ_Log:- =============setPlayerInformation - pInfo=============";
// What the facade prints to standard output for an ad state it has no listener event for. A
// CoreCallLog sees it only when standard output is joined in.
const std::string kOtherEvents = "Other events";

// Gives the tests the long bound by default, so that call sites state only their condition.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = kLongWait) {
  return vqtest::waitUntil(condition, timeout);
}

// The core's API trace line of a call with one value, as the core writes it.
std::string traced(const std::string& operation, const std::string& value) {
  // The blank after the closing bracket belongs to the line. The brackets also delimit the value,
  // so a search for position 0 is not satisfied by a line with 5000.
  return kTraceTag + " " + operation + " = [" + value + "] ";
}

// ---- a loopback back end: registration and producer

class Backend {
 public:
  // With holdRegistration the registration answer is kept back until releaseHeld() is called on
  // the server, which lets a test look at a session start that has begun but cannot complete.
  explicit Backend(bool holdRegistration = false) {
    // The registration answer carries this same server's produce URL, so whatever the core posts
    // after registering comes back here, where payloads() can read it.
    vqtest::LoopbackAnswer registration = vqtest::registrationAnswer(
        server_.url(kProducePath), 30, R"("vqVideo":true,"vqAd":true)");
    registration.hold = holdRegistration;
    server_.script(kRegisterPath + kCustomerId, registration);
    server_.script(kProducePath, vqtest::LoopbackAnswer::with(200, "OK"));
  }

  vqtest::LoopbackServer& server() { return server_; }
  std::string registrationUri() const { return server_.url(kRegisterPath); }

  // Parses the server's request list anew at each call, in the order of that list. Requests to
  // other paths, such as the registration, are passed over.
  std::vector<Json::Value> payloads() const {
    std::vector<Json::Value> found;
    for (const vqtest::RecordedRequest& request : server_.requests()) {
      if (request.method == "POST" && request.path == kProducePath) {
        found.push_back(vqtest::parseStrictJson(request.body));
      }
    }
    return found;
  }
  // The first posted record of that event; null when none came within the bound.
  Json::Value waitForEvent(const std::string& event) const {
    // Starts as JSON null and is assigned only on a match, so a timeout needs no separate flag:
    // callers assert that the result is not null before they read fields from it.
    Json::Value found;
    waitUntil([&] {
      for (const Json::Value& payload : payloads()) {
        // Only the first record of a payload is examined. The payload is const, so a missing
        // member reads as null and its text as empty; such a payload fails the comparison and is
        // skipped, without an entry being inserted.
        const Json::Value& record = payload["qd"][0];
        if (record["pe"]["e"].asString() == event) {
          found = record;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  vqtest::LoopbackServer server_;
};

// A complete registration: customer, player, component, subscriber, player and base player
// details. Later assertions read several of these values back from the request and the START
// record, so a change here must be made there too.
VQRegistrationInformation registration() {
  VQRegistrationInformation info(kCustomerId, "FacadePlayer");
  info.setComponentName(std::string("FacadeComponent"));
  info.setDomain(std::string("example.com"));
  info.setSubscriberInformation(std::string("sub-7"), std::string("premium"),
                                std::string("tag-7"), false);
  info.setPlayerInformation(std::string("PlayerBrand"), std::string("PlayerModel"),
                            std::string("3.1"));
  info.setBasePlayerInformation(std::string("BasePlayer"), std::string("9.9"));
  return info;
}

// The series title is left absent on purpose of one check: the START record must then have no "st"
// member at all, while genre, id and name must appear with these texts.
VQAssetInformation asset(const std::string& manifestURL) {
  VQAssetInformation info(manifestURL, std::string("asset-1"), std::string("Asset One"),
                          std::nullopt);
  info.setGenre(std::string("Drama"));
  info.setSeriesTitle(std::nullopt);
  info.setKDXMode(KDX_MODE_DISABLED, std::string("http://127.0.0.1:1/meta.json"));
  return info;
}

// A timeline entry as the tracker builds one: 30 s from 10 s.
std::shared_ptr<VQKeltraneSSAIAdInfo> adEntry(const std::string& id = "ad-1",
                                              int64_t elapsedMs = 1500) {
  // The times are in milliseconds and agree with one another: 10000 + 30000 = 40000 for the end,
  // and the quarter points are 10000 + 7500 = 17500, 10000 + 15000 = 25000 and 10000 + 22500 =
  // 32500. elapsedMs is the playback time an AD_PLAYING event hands to the core.
  return KeltraneAdInternals::makeAdInfo(id, "Orvessa", "Keltrane", 30000, 10000, 40000, 17500,
                                         25000, 32500, nullptr, "MID", {}, elapsedMs);
}

// One call the listener received. adPlayingDuringCall is sampled inside the callback, so it tells
// whether the facade had already updated its flag when the listener heard of the event.
struct Heard {
  VQKeltraneSSAIAdSate event;
  std::shared_ptr<VQKeltraneSSAIAdInfo> adInfo;
  bool adPlayingDuringCall;
};

class RecordingListener : public KeltraneGenericAdProtocol {
 public:
  // Optional hook, run after the event has been recorded. A hook that throws therefore still
  // leaves its event in heard().
  std::function<void(VQKeltraneSSAIAdSate)> onEvent;
  // Not owned, and may stay null, in which case adPlayingDuringCall is recorded as false. When
  // set, it must point to a facade that is alive for as long as events arrive.
  GenericVQWrapper* facade = nullptr;

  void notifyKeltraneSSAIAdEvent(VQKeltraneSSAIAdSate eventName,
                                 const std::shared_ptr<VQKeltraneSSAIAdInfo>& adInfo) override {
    {
      // The lock covers the recording only and is released before onEvent runs. The mutex is not
      // recursive, so a hook that called heard() under it would deadlock.
      std::lock_guard<std::mutex> guard(lock_);
      heard_.push_back({eventName, adInfo, facade != nullptr && facade->isAdPlaying()});
    }
    if (onEvent) onEvent(eventName);
  }
  // Returns a copy taken under the lock, so the caller can walk through it while further events
  // are recorded.
  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> guard(lock_);
    return heard_;
  }

 private:
  std::mutex lock_;
  std::vector<Heard> heard_;
};

// A facade whose platform class hands out no core instance; counts how often it was asked.
class WrapperWithoutCore : public GenericVQWrapper {
 public:
  // Atomic because one test makes several threads ask for the core at the same moment, and a lost
  // increment would hide a second request.
  std::atomic<int> asked{0};

 protected:
  // Null is a valid outcome that the facade has to remember. If it took null for "not asked yet",
  // it would come back here on each operation and the count would rise above one.
  VQPathweave* obtainCoreInstance() override {
    ++asked;
    return nullptr;
  }
};

// Device facts of a machine that knows its vendor id and OS version, a wired network, and
// the core's API trace on.
class Facade : public ::testing::Test {
 protected:
  // Runs after the fixture's members are built, so the facts are already installed when these
  // values are set. The installed object and facts are the same one, which is why a test can
  // change a fact later and have the facade see it.
  void SetUp() override {
    facts->setSystemVersion("17.0");
    facts->setIdentifierForVendor(kVendorId);
    // The core instance outlives a single test and some tests switch the trace off, so it is
    // switched on again before each one. Without it the searches for traced() lines would find
    // nothing.
    VQPathweave::getInstance()->enableLogTrace(true);
  }

  // Members are built in declaration order and destroyed in reverse: the facts must exist before
  // the next member installs them, and they are uninstalled before this pointer goes.
  std::shared_ptr<vqtest::FakeDeviceFacts> facts = std::make_shared<vqtest::FakeDeviceFacts>();
  vqtest::ScopedDeviceFacts installedFacts{facts};
  // The default for the whole fixture. A test that needs another network installs its own source
  // in a narrower scope on top of this one.
  vqtest::ScopedNetworkSource installedNetwork{
      vqtest::staticNetwork(vqtest::connectedThrough(InterfaceKind::WiredOrOther, "eth0"))};
};

// A filter for the call log, which gives back matching calls in the order they were made. The
// order of the names in this list has no meaning.
const std::vector<std::string> kBufferingCalls = {"reportBufferingStarted",
                                                  "reportBufferingCompleted",
                                                  "reportAdBufferingStarted",
                                                  "reportAdBufferingCompleted"};

}  // namespace

// ---- values

TEST(FacadeValues, HDRModesGiveTheirNamesInOrderOrSDR) {
  struct Case {
    int64_t modes;
    const char* text;
  };
  // The modes form a bit mask, and names come out in bit order whichever bits are set: 1 | 4 = 5
  // skips the middle one and gives "HLG,DolbyVision". A mask with no known bit, such as 8, gives
  // the same "SDR" as 0.
  const Case cases[] = {{0, "SDR"},           {1 | 2 | 4, "HLG,HDR10,DolbyVision"},
                        {2, "HDR10"},         {1 | 4, "HLG,DolbyVision"},
                        {4, "DolbyVision"},   {8, "SDR"}};
  for (const Case& c : cases) {
    EXPECT_EQ(VQPathweaveFacade::hdrCapabilitiesText(c.modes), c.text) << "modes " << c.modes;
  }
}

// An absent duration becomes -1, which keeps "not given" apart from a real duration of 0. The
// fields that this way of building a chunk cannot supply are 0, and the URL stays absent rather
// than turning into an empty text.
TEST(FacadeValues, AChunkFromValuesHasDurationMinusOneWhenNoneIsGiven) {
  const VQChunkInformation chunk =
      VQPathweaveFacade::chunkInformationFromValues(800000, std::nullopt, std::nullopt);
  EXPECT_EQ(chunk.bitrate(), 800000);
  EXPECT_EQ(chunk.duration(), -1);
  EXPECT_FALSE(chunk.resourceURL().has_value());
  EXPECT_EQ(chunk.trackIdx(), 0);
  EXPECT_EQ(chunk.sequence(), 0);
  EXPECT_EQ(chunk.startTime(), 0);
  EXPECT_EQ(chunk.startByte(), 0);
  EXPECT_EQ(chunk.endByte(), 0);
  const VQChunkInformation given =
      VQPathweaveFacade::chunkInformationFromValues(1, 4000, std::string("http://cdn/seg1.ts"));
  EXPECT_EQ(given.duration(), 4000);
  EXPECT_EQ(given.resourceURL(), std::string("http://cdn/seg1.ts"));
}

TEST_F(Facade, VersionsAreTheCoresAndSix) {
  GenericVQWrapper facade;
  EXPECT_EQ(facade.getKeltraneSSAIVersion(), "6");
  EXPECT_EQ(facade.getCoreSDKVersion(), VQPathweave::getVersion());
  EXPECT_TRUE(facade.getCoreSDKVersion().has_value());
}

// ---- buffering flags

enum class Step { Started, Completed, Impression, AdComplete };

// The steps run in order on one fresh facade; expected holds the buffering calls that got through
// to the core, so a step that is swallowed leaves no entry.
struct BufferingCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// GoogleTest finds this overload by the type's namespace and prints the case's name on a failure
// instead of its raw bytes.
void PrintTo(const BufferingCase& c, std::ostream* out) { *out << c.name; }

class FacadeBuffering : public Facade, public ::testing::WithParamInterface<BufferingCase> {};

// The test calls only the plain buffering reports; whether one becomes a content or an ad call is
// decided inside the facade by whether an ad is playing at that moment.
TEST_P(FacadeBuffering, EachKindReachesTheCoreOnceAndAdsTakeTheirOwn) {
  GenericVQWrapper facade;
  CoreCallLog log;
  for (Step step : GetParam().steps) {
    switch (step) {
      case Step::Started:
        facade.reportBufferingStarted();
        break;
      case Step::Completed:
        facade.reportBufferingCompleted();
        break;
      case Step::Impression:
        facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
        break;
      case Step::AdComplete:
        facade.notifyKeltraneSSAIAdEvent(AD_COMPLETE, adEntry());
        break;
    }
  }
  log.finish();
  EXPECT_EQ(log.calls(kBufferingCalls), GetParam().expected);
}

// In the third case content buffering is open when the ad starts and buffers too. The three
// completions then close content first, the ad second, and find nothing left the third time. In
// the last case the ad completes while its buffering is open: the next two completions reach the
// core as nothing, and the following start counts as content because no ad is playing.
INSTANTIATE_TEST_SUITE_P(
    Sequences, FacadeBuffering,
    ::testing::Values(
        BufferingCase{"started twice, completed once",
                      {Step::Started, Step::Started, Step::Completed},
                      {"reportBufferingStarted", "reportBufferingCompleted"}},
        BufferingCase{"completed without a start", {Step::Completed}, {}},
        BufferingCase{"content open, then an ad buffers",
                      {Step::Started, Step::Impression, Step::Started, Step::Completed,
                       Step::Completed, Step::Completed},
                      {"reportBufferingStarted", "reportAdBufferingStarted",
                       "reportBufferingCompleted", "reportAdBufferingCompleted"}},
        BufferingCase{"ad buffering twice while the ad plays",
                      {Step::Impression, Step::Started, Step::Started, Step::Completed},
                      {"reportAdBufferingStarted", "reportAdBufferingCompleted"}},
        BufferingCase{"ad buffering whose ad completed closes silently",
                      {Step::Impression, Step::Started, Step::AdComplete, Step::Completed,
                       Step::Completed, Step::Started, Step::Completed},
                      {"reportAdBufferingStarted", "reportBufferingStarted",
                       "reportBufferingCompleted"}}));

TEST_F(Facade, ASessionStartClosesEveryBufferingAndTheAd) {
  Backend backend;
  // The back end scripts no answer for the .m3u8 address, so manifest fetching is switched off
  // before a session starts. The call is on the class, not on one instance.
  GenericVQWrapper::disableManifestsFetch(true);
  // The shared instance lives on between tests and carries its state along, so this test puts the
  // flags where it needs them before it starts the session.
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  // Registration has to precede the session start: initialiseSession is given only the address up
  // to the slash, and the customer id that completes the path comes from here.
  facade.registerForVQSDK(registration());
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  facade.reportBufferingStarted();  // ad buffering
  facade.notifyKeltraneSSAIAdEvent(AD_COMPLETE, adEntry());
  facade.reportBufferingStarted();  // content buffering
  EXPECT_FALSE(facade.isAdPlaying());
  // Raises the ad flag once more while content buffering is still open, so the session start has
  // both kinds of state to clear.
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  EXPECT_TRUE(facade.isAdPlaying());

  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  EXPECT_FALSE(facade.isAdPlaying());
  // Opened only after the session start, so the buffering calls made while setting up are not
  // counted.
  CoreCallLog log;
  facade.reportBufferingCompleted();  // nothing is open any more
  // This single start checks two flags. Were content buffering still marked open, it would be
  // swallowed as a repeat; were the ad still marked as playing, it would arrive as
  // reportAdBufferingStarted.
  facade.reportBufferingStarted();
  log.finish();
  EXPECT_EQ(log.calls(kBufferingCalls), (std::vector<std::string>{"reportBufferingStarted"}));
}

// ---- the tracker's ad events

struct AdEventCase {
  // A plain integer rather than the enum, so that the table can also hold values outside the
  // listener table such as 0 and 16; it is cast at the call.
  int64_t state;
  // In the order the core must receive them.
  std::vector<std::string> coreCalls;
  // Empty means two things at once: the listener is not called, and the facade prints the "Other
  // events" line instead.
  std::optional<VQKeltraneSSAIAdSate> listenerEvent;
  bool adPlayingAfter;  // starting from "no ad playing"
};

void PrintTo(const AdEventCase& c, std::ostream* out) { *out << "state " << c.state; }

class FacadeAdEvents : public Facade, public ::testing::WithParamInterface<AdEventCase> {};

// One event is sent to a new facade and followed to its three destinations: the core's call log,
// standard output and the listener. The ad-playing flag is then checked both as the listener saw
// it and as it stands afterwards.
TEST_P(FacadeAdEvents, ReportTheAdThenTheStateThenTellTheListener) {
  const AdEventCase& c = GetParam();
  auto facade = std::make_shared<GenericVQWrapper>();
  // This local pointer is what keeps the listener alive, since the facade holds it weakly.
  auto listener = std::make_shared<RecordingListener>();
  listener->facade = facade.get();
  facade->setKeltraneGenericAdDelegate(listener);
  const auto entry = adEntry("ad-9", 2500);

  // Standard output is joined into the log so that the "Other events" line can be placed in
  // sequence with the core calls.
  CoreCallLog log(CoreCallLog::JoinStdout::Yes);
  facade->notifyKeltraneSSAIAdEvent(static_cast<VQAdState>(c.state), entry);
  const std::vector<std::string> events = log.events({kOtherEvents});
  log.finish();

  std::vector<std::string> expected = c.coreCalls;
  // The line belongs after the core calls: for AD_PAUSED the full sequence is reportAdInfo, then
  // "Other events".
  if (!c.listenerEvent) expected.push_back(kOtherEvents);
  const std::vector<std::string> adCalls = {"reportAdInfo", "reportAdState",
                                            "reportAdPlaybackTime"};
  std::vector<std::string> seen;
  // Drops core calls that are not about ads, so the comparison is strict about the order of the ad
  // calls without depending on what else the core logs.
  for (const std::string& e : events) {
    if (e == kOtherEvents || std::find(adCalls.begin(), adCalls.end(), e) != adCalls.end()) {
      seen.push_back(e);
    }
  }
  EXPECT_EQ(seen, expected);
  // A list with one entry holds reportAdInfo alone, so there is no reportAdState line whose value
  // could be checked.
  if (c.coreCalls.size() > 1) {
    EXPECT_EQ(log.count(traced("reportAdState", std::to_string(c.state))), 1u);
  }
  if (c.state == AD_PLAYING) {
    // 2500 is the elapsed time given to adEntry() above, handed on in milliseconds without
    // conversion.
    EXPECT_EQ(log.count(traced("reportAdPlaybackTime", "2500")), 1u);
  }

  const std::vector<Heard> heard = listener->heard();
  // An assertion that ends the test, because the lines below index the first element.
  ASSERT_EQ(heard.size(), c.listenerEvent ? 1u : 0u);
  if (c.listenerEvent) {
    EXPECT_EQ(heard[0].event, *c.listenerEvent);
    ASSERT_NE(heard[0].adInfo, nullptr);
    EXPECT_NE(heard[0].adInfo, entry) << "the listener gets a copy, not the entry";
    EXPECT_EQ(heard[0].adInfo->getAdId(), "ad-9");
    EXPECT_EQ(heard[0].adInfo->getAdCurrentPlybackTime(), 2500);
    // Requires the flag to change before the listener is called: on AD_COMPLETE the listener must
    // already see false, on AD_IMPRESSION already true.
    EXPECT_EQ(heard[0].adPlayingDuringCall, c.adPlayingAfter);
  }
  EXPECT_EQ(facade->isAdPlaying(), c.adPlayingAfter);
}

// The sequence shared by the states that carry no playback time.
const std::vector<std::string> kInfoAndState = {"reportAdInfo", "reportAdState"};

// AD_PLAYING is the one state with a playback time, sent between the ad info and the state.
// AD_REQUEST is told to the listener but raises no flag, while a quartile raises it even when no
// impression came first. The states without a listener event still send the ad info, but no state.
INSTANTIATE_TEST_SUITE_P(
    States, FacadeAdEvents,
    ::testing::Values(
        AdEventCase{AD_REQUEST, kInfoAndState, VQKeltraneSSAIAdSate::request, false},
        AdEventCase{AD_PLAYING, {"reportAdInfo", "reportAdPlaybackTime", "reportAdState"},
                    VQKeltraneSSAIAdSate::adPlaying, true},
        AdEventCase{AD_COMPLETE, kInfoAndState, VQKeltraneSSAIAdSate::adCompleted, false},
        AdEventCase{AD_IMPRESSION, kInfoAndState, VQKeltraneSSAIAdSate::adImpression, true},
        AdEventCase{AD_PLAY, kInfoAndState, VQKeltraneSSAIAdSate::adStarted, true},
        AdEventCase{AD_PLAYED_FIRST_QUARTILE, kInfoAndState,
                    VQKeltraneSSAIAdSate::adFirstQuartile, true},
        AdEventCase{AD_PLAYED_SECOND_QUARTILE, kInfoAndState, VQKeltraneSSAIAdSate::adMidpoint,
                    true},
        AdEventCase{AD_PLAYED_THIRD_QUARTILE, kInfoAndState,
                    VQKeltraneSSAIAdSate::adThirdQuartile, true},
        AdEventCase{AD_PAUSED, {"reportAdInfo"}, std::nullopt, false},
        AdEventCase{AD_CLICK, {"reportAdInfo"}, std::nullopt, false},
        AdEventCase{AD_ENDED, {"reportAdInfo"}, std::nullopt, false},
        AdEventCase{0, {"reportAdInfo"}, std::nullopt, false},
        AdEventCase{16, {"reportAdInfo"}, std::nullopt, false}));

// The table above starts with no ad playing, so there a state that cleared the flag would look the
// same as one that left it alone. Here the flag is raised first. The count of one also shows that
// AD_REQUEST is not among the other events.
TEST_F(Facade, OtherStatesLeaveTheAdPlayingFlagAsItWas) {
  GenericVQWrapper facade;
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  CoreCallLog log(CoreCallLog::JoinStdout::Yes);
  facade.notifyKeltraneSSAIAdEvent(AD_ENDED, adEntry());
  facade.notifyKeltraneSSAIAdEvent(AD_REQUEST, adEntry());
  log.finish();
  EXPECT_EQ(log.count(kOtherEvents), 1u);
  EXPECT_TRUE(facade.isAdPlaying());
}

// Reads the record the core produced for the impression, not the call log, so it covers the
// mapping of the entry's fields as well as the fact that they were passed on.
TEST_F(Facade, TheCoreGetsTheAdsIdentityAsALinearAd) {
  ProbeRecorder recorder;
  recorder.install();
  GenericVQWrapper facade;
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry("ad-77"));
  recorder.uninstall();
  const AdInfo ad = recorder.last("AD_IMPRESSION").record.metrics.adInfo;
  EXPECT_EQ(ad.adId, "ad-77");
  EXPECT_EQ(ad.adClient, "Keltrane");
  EXPECT_EQ(ad.adSystem, "Orvessa");
  EXPECT_EQ(ad.adLinear, "linear");
  // The entry holds 30000 milliseconds and the core's record holds seconds: 30000 / 1000 = 30.0.
  EXPECT_DOUBLE_EQ(ad.adDuration, 30.0);
}

TEST_F(Facade, AListenerThatIsGoneIsSkippedAndTheCoreStillHearsEverything) {
  GenericVQWrapper facade;
  auto listener = std::make_shared<RecordingListener>();
  facade.setKeltraneGenericAdDelegate(listener);
  // Drops the only owner. The facade's reference expires at once, and the two events that follow
  // must cope with a listener that can no longer be reached.
  listener.reset();
  EXPECT_TRUE(facade.keltraneGenericAdDelegate().expired()) << "the facade keeps no listener";

  CoreCallLog log;
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  facade.notifyKeltraneSSAIAdEvent(AD_PLAY, adEntry());
  log.finish();
  // Each event sends its own pair, info before state; the ad info is repeated for the second event
  // although it is the same ad.
  EXPECT_EQ(log.calls({"reportAdInfo", "reportAdState"}),
            (std::vector<std::string>{"reportAdInfo", "reportAdState", "reportAdInfo",
                                      "reportAdState"}));
  EXPECT_TRUE(facade.isAdPlaying());
}

// The exception must stop inside the facade. Its text ends up in the log, the listener has
// recorded the event because it records before it throws, and the ad-playing flag keeps its new
// value.
TEST_F(Facade, AThrowingListenerIsReportedAndTheEventStillCompletes) {
  GenericVQWrapper facade;
  auto listener = std::make_shared<RecordingListener>();
  listener->onEvent = [](VQKeltraneSSAIAdSate) { throw std::runtime_error("listener broke"); };
  facade.setKeltraneGenericAdDelegate(listener);
  CoreCallLog log;
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  log.finish();
  EXPECT_EQ(log.count("the ad listener threw: listener broke"), 1u);
  EXPECT_EQ(listener->heard().size(), 1u);
  EXPECT_TRUE(facade.isAdPlaying());
}

TEST_F(Facade, ANullEntryIsIgnored) {
  GenericVQWrapper facade;
  CoreCallLog log(CoreCallLog::JoinStdout::Yes);
  // Without an entry the whole event is dropped, the flag included: the same impression with an
  // entry would have made isAdPlaying() true.
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, nullptr);
  log.finish();
  EXPECT_TRUE(log.calls({"reportAdInfo", "reportAdState"}).empty());
  EXPECT_FALSE(facade.isAdPlaying());
}

// ---- reports made from values

TEST_F(Facade, DeviceCapabilitiesAreTheHDRModesOfTheDevice) {
  facts->setAvailableHDRModes(2);
  GenericVQWrapper facade;
  CoreCallLog log;
  facade.reportDeviceCapabilities();
  // Changed between two reports on the same facade: the second must give "SDR", so the modes have
  // to be read at each report and not kept from the first.
  facts->setAvailableHDRModes(0);
  facade.reportDeviceCapabilities();
  log.finish();
  EXPECT_EQ(log.count(traced("reportDeviceCapabilities", "HDR10")), 1u);
  EXPECT_EQ(log.count(traced("reportDeviceCapabilities", "SDR")), 1u);
}

// A fallback makes up to two core calls, the metric with the new manifest URL first and the event
// second. The event goes out for every URL in the table; only the metric depends on it.
TEST_F(Facade, AFallbackSendsItsURLAsTheManifestUnlessItIsNA) {
  const std::string primary = "http://cdn.example/primary.m3u8";
  const std::vector<std::string> withMetric = {"reportMetricValue", "reportEventAndDescription"};
  struct Case {
    std::string url;
    std::vector<std::string> calls;
    std::string manifestAfter;  // the core keeps its manifest URL when given the empty text
  };
  // The marker is matched exactly: "NA" leaves out the metric, while "na" is taken for a URL and
  // becomes the manifest. The empty text does send the metric, yet the stored manifest stays the
  // primary one.
  const Case cases[] = {
      {"NA", {"reportEventAndDescription"}, primary},
      {"", withMetric, primary},
      {"http://cdn.example/backup.m3u8", withMetric, "http://cdn.example/backup.m3u8"},
      {"na", withMetric, "na"},
  };
  ExperienceProbe::getInstance();
  for (const Case& c : cases) {
    SCOPED_TRACE("URL '" + c.url + "'");
    GenericVQWrapper facade;
    // The storage is shared by the whole process, so each round puts the primary URL back.
    // Otherwise the backup URL of one case would be the starting value of the next.
    MetricsStorage::instance()->updateManifestURL(primary);
    CoreCallLog log;
    facade.reportFallbackEvent(c.url, "primary CDN failed");
    log.finish();
    EXPECT_EQ(log.calls({"reportMetricValue", "reportEventAndDescription"}), c.calls);
    EXPECT_EQ(log.count(kTraceTag + " reportEventAndDescription = [eventName: FALLBACK_ATTEMPT, "
                                    "description: primary CDN failed]"),
              1u);
    std::string manifest;
    MetricsStorage::instance()->getManifestURL(manifest);
    EXPECT_EQ(manifest, c.manifestAfter);
  }
}

TEST_F(Facade, AChunkRequestFromValuesNeedsABitrateAboveZero) {
  GenericVQWrapper facade;
  CoreCallLog log;
  facade.reportChunkRequest(0, 4000, std::string("http://cdn/seg.ts"));
  facade.reportChunkRequest(-1, std::nullopt, std::nullopt);
  // Read before the third request is made, so an empty result can only be about the bitrates 0 and
  // -1.
  EXPECT_TRUE(log.calls({"reportChunkRequest"}).empty());
  // 1 is the smallest bitrate accepted, and it is enough by itself: duration and URL may both be
  // absent.
  facade.reportChunkRequest(1, std::nullopt, std::nullopt);
  log.finish();
  EXPECT_EQ(log.calls({"reportChunkRequest"}).size(), 1u);
}

TEST_F(Facade, NegativePositionsAreIgnoredAndZeroReachesTheCore) {
  GenericVQWrapper facade;
  CoreCallLog log;
  facade.updatePlaybackPosition(-1);
  facade.updatePlaybackPosition(0);
  facade.updatePlaybackPosition(5000);
  log.finish();
  // Three updates, two calls: -1 is dropped, while 0 and 5000 pass. Zero must pass because it is
  // the position at the start of the content.
  EXPECT_EQ(log.calls({"reportPlaybackPosition"}).size(), 2u);
  EXPECT_EQ(log.count(traced("reportPlaybackPosition", "0")), 1u);
  EXPECT_EQ(log.count(traced("reportPlaybackPosition", "-1")), 0u);
}

// ---- device id

TEST_F(Facade, TheApplicationsDeviceIdReplacesTheVendorIdForGood) {
  GenericVQWrapper facade;
  CoreCallLog log;
  facade.reportDeviceID("");
  facade.reportDeviceID("app-device-1");
  // An empty id means "use the vendor id" only until the application has given one. After
  // "app-device-1" it reports nothing at all, which is why two calls are expected and not three.
  facade.reportDeviceID("");
  log.finish();
  EXPECT_EQ(log.count(traced("reportDeviceID", kVendorId)), 1u) << "before the application's";
  EXPECT_EQ(log.count(traced("reportDeviceID", "app-device-1")), 1u);
  EXPECT_EQ(log.calls({"reportDeviceID"}).size(), 2u);
}

// A missing vendor id and an empty one are treated alike: no call is made, so the core is not
// given an empty device id.
TEST_F(Facade, WithoutAVendorIdTheEmptyIdReportsNothing) {
  for (const std::optional<std::string>& vendor :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    facts->setIdentifierForVendor(vendor);
    // A new facade for each round, so no id remembered from the round before can influence the
    // result.
    GenericVQWrapper facade;
    CoreCallLog log;
    facade.reportDeviceID("");
    log.finish();
    EXPECT_TRUE(log.calls({"reportDeviceID"}).empty());
  }
}

// ---- registration

TEST_F(Facade, RegistrationWritesItsTraceLineFirstOnlyWhileTracing) {
  GenericVQWrapper facade;
  const std::vector<std::string> registrationCalls = {
      "registerVQPathweave", "reportPlayerInfo", "reportBasePlayerInfo"};
  {
    // The inner scope ends this log before the next one is opened.
    CoreCallLog log(CoreCallLog::JoinStdout::Yes);
    facade.registerForVQSDK(registration());
    const std::vector<std::string> events = log.events({kRegistrationLine});
    log.finish();
    EXPECT_EQ(events, registrationCalls) << "no line while the switch is off";
  }
  // This is the facade's own switch. The core's trace was already on during the first
  // registration, and the facade's line did not appear.
  facade.enableLogTrace(true);
  CoreCallLog log(CoreCallLog::JoinStdout::Yes);
  facade.registerForVQSDK(registration());
  // The second registration shows that the line is written on each call while tracing, not just on
  // the first.
  facade.registerForVQSDK(registration());
  std::vector<std::string> events = log.events({kRegistrationLine});
  log.finish();
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    expected.push_back(kRegistrationLine);
    expected.insert(expected.end(), registrationCalls.begin(), registrationCalls.end());
  }
  // Calls to enableLogTrace are not part of the sequence under test, so they are removed wherever
  // they occur.
  events.erase(std::remove(events.begin(), events.end(), "enableLogTrace"), events.end());
  EXPECT_EQ(events, expected);
}

TEST_F(Facade, EachOfItsStandardOutputLinesLeavesInOneCall) {
  GenericVQWrapper facade;
  facade.enableLogTrace(true);
  // Records the writes to the standard output descriptor one by one, so a line put out in two
  // pieces would show up as two elements.
  CapturedWrites writes(STDOUT_FILENO);
  facade.registerForVQSDK(registration());
  facade.notifyKeltraneSSAIAdEvent(AD_ENDED, adEntry());
  // Taken before the expectation, because GoogleTest prints its own failure messages to standard
  // output.
  const std::vector<std::string> calls = writes.release();
  // Leaves tracing off for whatever runs next in the process.
  facade.enableLogTrace(false);
  // The core's trace is on as well, yet these two lines are all that is expected on standard
  // output. Each one includes its newline, which therefore has to be part of the same write.
  EXPECT_EQ(calls, (std::vector<std::string>{kRegistrationLine + "\n", kOtherEvents + "\n"}))
      << "a line in pieces can be split by another thread's output";
}

// The registration lacks a component name, which is the reason it is refused. The facade does not
// stop there: both player reports follow, and the stored brand shows that the player details
// really arrived.
TEST_F(Facade, ARefusedRegistrationStillReportsThePlayers) {
  GenericVQWrapper facade;
  VQRegistrationInformation withoutComponent(kCustomerId, "FacadePlayer");
  withoutComponent.setPlayerInformation(std::string("Brand"), std::string("Model"),
                                        std::string("1"));
  CoreCallLog log;
  facade.registerForVQSDK(withoutComponent);
  log.finish();
  EXPECT_EQ(log.calls({"registerVQPathweave", "reportPlayerInfo", "reportBasePlayerInfo"}),
            (std::vector<std::string>{"registerVQPathweave", "reportPlayerInfo",
                                      "reportBasePlayerInfo"}));
  std::string brand, model, version;
  MetricsStorage::getPlayerInfo(brand, model, version);
  EXPECT_EQ(brand, "Brand");
}

TEST(FacadeTypeLevel, ReportMetricValueWorksBeforeAnyInstanceCall) {
  ExperienceProbe::getInstance();
  // A call on the class, with no facade object made in this test. It has to reach the core's
  // storage by itself.
  GenericVQWrapper::reportMetricValue(MANIFEST_URL, "http://cdn.example/first.m3u8");
  std::string manifest;
  MetricsStorage::instance()->getManifestURL(manifest);
  EXPECT_EQ(manifest, "http://cdn.example/first.m3u8");
  EXPECT_EQ(GenericVQWrapper::shared(), GenericVQWrapper::shared());
}

TEST(FacadeTypeLevel, TheSharedInstanceIsMadeOnceAcrossThreads) {
  std::vector<GenericVQWrapper*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element and the vector is not resized while they run, so no
    // lock is needed. The elements are read after the joins.
    threads.emplace_back([&seen, i] { seen[i] = GenericVQWrapper::shared().get(); });
  }
  for (std::thread& t : threads) t.join();
  for (GenericVQWrapper* instance : seen) EXPECT_EQ(instance, seen[0]);
  // The loop above would also accept eight null pointers, since they are equal to one another.
  ASSERT_NE(seen[0], nullptr);
}

// ---- the session start

TEST_F(Facade, EachSessionStartReportsWhatTheInstalledProviderGives) {
  Backend backend;
  GenericVQWrapper::disableManifestsFetch(true);
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  facade.registerForVQSDK(registration());
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  // Waits until the first registration has arrived before the device changes, so that request can
  // only describe the first machine.
  ASSERT_TRUE(backend.server().waitForRequests(1, kLongWait));

  // Other hardware: a provider installed between two session starts is what the second reports.
  auto machine = std::make_shared<vqtest::FakeDeviceFacts>();
  machine->setBrandName("ExampleBrand");
  machine->setOsName("Linux");
  machine->setDeviceModel("ExampleBox2");
  machine->setSystemVersion("6.1");
  machine->setMainScreenBounds(1920.0, 1080.0);
  // Installed on top of the fixture's facts until the end of the test; the session start has to
  // look the provider up again rather than keep the first one.
  vqtest::ScopedDeviceFacts installed(machine);
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/b.m3u8")));
  ASSERT_TRUE(backend.server().waitForRequests(2, kLongWait));
  const std::vector<vqtest::RecordedRequest> requests = backend.server().requests();
  const std::map<std::string, std::string> before = requests.at(0).params;
  const std::map<std::string, std::string> after = requests.at(1).params;
  // The fixture sets only the OS version and the vendor id, so brand and platform are what the
  // fake facts give by default.
  EXPECT_EQ(before.at("brand"), "Apple");
  EXPECT_EQ(before.at("platform"), "iOS");
  EXPECT_EQ(before.at("version"), "17.0");
  EXPECT_EQ(after.at("brand"), "ExampleBrand");
  EXPECT_EQ(after.at("platform"), "Linux");
  EXPECT_EQ(after.at("model"), "ExampleBox2");
  EXPECT_EQ(after.at("version"), "6.1");
  // The bounds are given as 1920.0 and 1080.0 and have to be sent as whole numbers joined by "x".
  EXPECT_EQ(after.at("scrnRes"), "1920x1080");
}

TEST_F(Facade, ASessionStartReportsTheDeviceTheNetworkAndTheAssetAndRegisters) {
  Backend backend;
  GenericVQWrapper::disableManifestsFetch(true);
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  facade.registerForVQSDK(registration());
  VQPresentationInfo live;
  // Raised beforehand so that the reset is visible: the session start has to turn it back to
  // false.
  live.setIsLive(true);
  facade.setPresentationInformation(live);
  EXPECT_TRUE(facade.isLive());

  CoreCallLog log;
  facade.initialiseSession(backend.registrationUri(),
                           asset(backend.server().url("/stream/master.m3u8")));
  log.finish();
  EXPECT_FALSE(facade.isLive()) << "until the next presentation information";
  // The order matters as much as the calls: the device and network facts go in before
  // initializeSession, so the registration it sends can carry them.
  EXPECT_EQ(log.calls({"reportDeviceInfo", "reportDeviceMarketingName", "reportDeviceID",
                       "reportNetworkType", "initializeSession"}),
            (std::vector<std::string>{"reportDeviceInfo", "reportDeviceMarketingName",
                                      "reportDeviceID", "reportNetworkType",
                                      "initializeSession"}));
  EXPECT_EQ(log.count(traced("reportNetworkType", std::to_string(WIRED_NETWORK))), 1u);

  ASSERT_TRUE(backend.server().waitForRequests(1, kLongWait));
  // The first request is the registration, because the address for posting records is known only
  // from its answer.
  const vqtest::RecordedRequest request = backend.server().requests().at(0);
  EXPECT_EQ(request.path, kRegisterPath + kCustomerId);
  EXPECT_EQ(request.params.at("component"), "FacadeComponent");
  EXPECT_EQ(request.params.at("platform"), "iOS");
  EXPECT_EQ(request.params.at("brand"), "Apple");
  EXPECT_EQ(request.params.at("version"), "17.0");

  // START belongs to playback, not to the session start, so playback is reported first and the
  // record is then awaited, as it is posted in the background.
  facade.reportUserInitiatedPlayback();
  facade.reportPlayerState(PLAYING);
  const Json::Value start = backend.waitForEvent("START");
  ASSERT_FALSE(start.isNull()) << "no START reached the back end";
  EXPECT_EQ(start["cif"]["nt"].asString(), "WiredNetwork");
  EXPECT_EQ(start["cif"]["di"].asString(), kVendorId);
  EXPECT_EQ(start["cif"]["dm"].asString(), "Simulator unknown unknown");
  EXPECT_EQ(start["cif"]["p"].asString(), "iOS");
  EXPECT_EQ(start["cm"]["ai"].asString(), "asset-1");
  EXPECT_EQ(start["cm"]["an"].asString(), "Asset One");
  EXPECT_EQ(start["cm"]["g"].asString(), "Drama");
  EXPECT_FALSE(start["cm"].isMember("st")) << "an absent text stays absent";
  EXPECT_EQ(start["sd"]["pn"].asString(), "FacadePlayer");
  EXPECT_EQ(start["sd"]["bpn"].asString(), "BasePlayer");
}

// A sandbox that refuses the routing socket: no network type at all rather than "Cellular" (0)
// for a network nobody saw, and one line that says why.
TEST_F(Facade, WithoutReadableNetworkStateASessionStartReportsNoType) {
  Backend backend;
  GenericVQWrapper::disableManifestsFetch(true);
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  facade.registerForVQSDK(registration());
  // The source still describes a wired connection but comes with an error, and the error takes
  // precedence: the interface must not be reported.
  vqtest::ScopedNetworkSource refused{
      vqtest::staticNetwork(vqtest::connectedThrough(InterfaceKind::WiredOrOther, "eth0"),
                            std::make_error_code(std::errc::operation_not_permitted))};
  CoreCallLog log;
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/b.m3u8")));
  log.finish();
  // The sessions start all the same; only the network type is left out.
  EXPECT_EQ(log.calls({"reportNetworkType", "initializeSession"}),
            (std::vector<std::string>{"initializeSession", "initializeSession"}));
  // Two session starts but a single line, so the notice must not be repeated at each start.
  EXPECT_EQ(log.count("network monitoring is unavailable"), 1u) << log.text();
}

// A session start asks for the device id with an empty text, and this test fixes what that means
// once the application has set its own: neither a vendor id nor a second report of the
// application's id may follow.
TEST_F(Facade, TheApplicationsDeviceIdBeforeASessionStartIsTheOneSent) {
  Backend backend;
  GenericVQWrapper::disableManifestsFetch(true);
  GenericVQWrapper& facade = *GenericVQWrapper::shared();
  facade.registerForVQSDK(registration());
  CoreCallLog log;
  facade.reportDeviceID("app-device-2");
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  log.finish();
  EXPECT_EQ(log.count(traced("reportDeviceID", "app-device-2")), 1u);
  EXPECT_EQ(log.count(traced("reportDeviceID", kVendorId)), 0u);

  facade.reportUserInitiatedPlayback();
  facade.reportPlayerState(PLAYING);
  const Json::Value start = backend.waitForEvent("START");
  ASSERT_FALSE(start.isNull());
  EXPECT_EQ(start["cif"]["di"].asString(), "app-device-2");
}

// The registration answer is held so that the start stays unfinished while the reference counts
// are examined. They show which instance was recorded as observer and that it is released
// afterwards.
TEST_F(Facade, TheSharedInstanceObservesAStartMadeThroughAnotherInstance) {
  Backend backend(/*holdRegistration=*/true);
  GenericVQWrapper::disableManifestsFetch(true);
  // Bound by reference, since a copy would raise the count that is being measured.
  const std::shared_ptr<GenericVQWrapper>& shared = GenericVQWrapper::shared();
  const long heldBefore = shared.use_count();
  auto other = std::make_shared<GenericVQWrapper>();
  other->registerForVQSDK(registration());
  other->initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  ASSERT_TRUE(backend.server().waitForHeld(1, kLongWait));
  EXPECT_EQ(recordedObserverCount(), 1u);
  EXPECT_EQ(shared.use_count(), heldBefore + 1) << "the platform holds the shared instance";
  EXPECT_EQ(other.use_count(), 1) << "not the instance the start was called on";
  backend.server().releaseHeld();
  // Polled because the completion runs on another thread after the held answer is released, so the
  // count does not drop at once.
  EXPECT_TRUE(waitUntil([&] { return shared.use_count() == heldBefore; }))
      << "the observer was let go of after its completion";
}

// Registration also goes through the instance without a core and must still serve the start: the
// shared instance sends its request with the details given here.
TEST_F(Facade, ASessionStartOnAnInstanceWithoutCoreStillStartsOnTheShared) {
  Backend backend;
  GenericVQWrapper::disableManifestsFetch(true);
  WrapperWithoutCore facade;
  facade.registerForVQSDK(registration());
  CoreCallLog log;
  facade.initialiseSession(backend.registrationUri(), asset(backend.server().url("/a.m3u8")));
  log.finish();
  // The device reports go through the calling instance (none here), the start through the
  // shared one.
  EXPECT_EQ(log.calls({"reportDeviceInfo", "reportDeviceMarketingName", "reportDeviceID",
                       "reportNetworkType", "initializeSession"}),
            (std::vector<std::string>{"reportDeviceInfo", "reportNetworkType",
                                      "initializeSession"}));
  EXPECT_TRUE(backend.server().waitForRequests(1, kLongWait));
}

// ---- without a core instance

TEST_F(Facade, WithoutCoreInstanceOnlyClassCallsAndFlagsWork) {
  WrapperWithoutCore facade;
  CoreCallLog log;
  facade.reportSDKVersion("1.0");
  facade.reportPlayerState(PLAYING);
  facade.reportBufferingStarted();
  facade.reportDeviceID("app-device-3");
  facade.reportDeviceCapabilities();
  facade.reportFallbackEvent("http://cdn/fallback.m3u8", "d");
  facade.reportChunkRequest(100, 10, std::nullopt);
  facade.updatePlaybackPosition(10);
  facade.enableLogTrace(true);
  facade.notifyKeltraneSSAIAdEvent(AD_IMPRESSION, adEntry());
  VQPresentationInfo live;
  live.setIsLive(true);
  facade.setPresentationInformation(live);
  facade.reportAppData("App", "2.0");
  facade.reportExperimentName("experiment");
  log.finish();
  // No filter here, so this is every call the core received: the operations that need an instance
  // are dropped quietly, and only the two that go through the class arrive.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"reportAppData", "reportExperimentName"}));
  // These two flags are kept by the facade itself, so they follow the live setting and the
  // impression although the core heard of neither.
  EXPECT_TRUE(facade.isLive());
  EXPECT_TRUE(facade.isAdPlaying());
  EXPECT_EQ(facade.asked.load(), 1) << "asked once, and the absence kept";
}

TEST(FacadeCoreInstance, IsObtainedOnceWhenAskedFromSeveralThreadsAtOnce) {
  WrapperWithoutCore facade;
  // Holds the threads back until all have been created, so that their first requests for the core
  // fall together as closely as possible.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      facade.reportPlayerSeekStarted();
      facade.enableLogTrace(false);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  // Sixteen operations from eight threads and one request: obtaining the instance has to be
  // guarded, and a null result has to count as obtained.
  EXPECT_EQ(facade.asked.load(), 1);
}
