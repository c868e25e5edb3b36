// The core session API: trace texts, switches, registration refusals, timing lines, media
// tracks, and the road from a session start to a registered session with its presentation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "CapturedWrites.h"
#include "ChildProcess.h"
#include "RecordedCalls.h"
#include "TestTiming.h"
#include "AsyncSDKInitialisationEntry.h"
#include "EPMsgPostman.h"
#include "ExperienceProbe.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "MD5.h"
#include "MetricsStorage.h"
#include "RenditionSegmentInfo.h"
#include "VQLogger.h"
#include "VQPathweave.h"

using namespace VQPathweaveSDK;

namespace {

// Prefix of each trace text the tests look for on standard error. The tagged logger puts the same
// text between its level letter and a closing bracket, as in "/S/" + kTag + "]", so a search for
// the bare tag matches both kinds of line.
const std::string kTag = "VQPathweaveIntgr.StackTrace";
// The SDK appends the customer id to this path, so with the customer "42" used here the server is
// scripted for, and sees, "/vq-apis/register/42".
const std::string kRegisterPath = "/vq-apis/register/";

VQPathweave* api() { return VQPathweave::getInstance(); }

// One observer callback as it arrived. The description is copied into a string so it does not
// depend on the caller's buffer, and the thread is kept so a test can tell which thread delivered
// it.
struct Notification {
  int cmdIdx;
  VQPathweaveInitializationStatus status;
  std::string description;
  std::thread::id thread;
};

// Stores each callback in arrival order and lets a test block until enough have come. The trailing
// bool of the callback is not kept. Tests read index 0 as their own first notification, so they
// rely on an observer that is empty when they begin.
class RecordingObserver : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(int cmdIdx, VQPathweaveInitializationStatus status,
                                      const char* description, bool) override {
    calls_.add({cmdIdx, status, description, std::this_thread::get_id()});
  }
  // Tests assert on the result before they index seen(), because after a timeout the list may be
  // shorter than n.
  bool waitFor(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return calls_.waitFor(n, timeout);
  }
  std::vector<Notification> seen() { return calls_.all(); }

 private:
  vqtest::RecordedCalls<Notification> calls_;
};

// Outlives the session API object (constructed before it, destroyed after it), so a
// notification can never reach a destroyed observer.
RecordingObserver gObserver;

// Events the probe produced, as "NAME|description".
std::mutex gEventsMutex;
// Appended to and read only under gEventsMutex. Nothing here empties it, so a count taken later in
// a test includes the earlier events as well.
std::vector<std::string> gEvents;

// Events are kept only from this call on, so it has to run before the action whose events a test
// wants to see. The sender role is ignored: events of each role land in the same list.
void recordEvents() {
  ExperienceProbe::setRecordObserver([](ExperienceProbe::SenderRole, const MetricBundle& record) {
    std::lock_guard<std::mutex> guard(gEventsMutex);
    gEvents.push_back(record.metrics.pbEventInfo.event + "|" + record.metrics.pbEventInfo.desc);
  });
}

std::vector<std::string> eventsNamed(const std::string& name) {
  std::lock_guard<std::mutex> guard(gEventsMutex);
  std::vector<std::string> found;
  for (const std::string& event : gEvents) {
    // The separator is part of the comparison, so "AUDIO_CHANGE" cannot match an event whose name
    // merely begins that way. An entry shorter than the prefix compares unequal and is skipped.
    if (event.compare(0, name.size() + 1, name + "|") == 0) found.push_back(event);
  }
  return found;
}

// Supplies the two things a registration request needs: the customer with its component, and the
// device with its platform. A failed ASSERT leaves only this helper, so the calling test would
// carry on without device data.
void registerCustomerAndDevice() {
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "sub", "example.com", "t", "g", 0));
  VQPathweave::reportDeviceInfo("Apple", "M", "iOS", "17.5", "Carrier", 1920, 1080, "phone");
}

// Starts a session against the loopback back end (registration under kRegisterPath, master
// playlist "/master.m3u8"); returns the session command index, -1 when the start failed.
int startSession(const vqtest::LoopbackServer& server, const VQContentMetadata& metadata,
                 VQPathweaveObserver* observer, const char* metaURL = nullptr) {
  // The number returned is the session's command index, which the observer later receives as
  // cmdIdx. It says that the start was accepted, not that registration succeeded.
  return api()->initializeSession(KDX_MODE_DISABLED, server.url(kRegisterPath).c_str(),
                                  server.url("/master.m3u8"), metaURL, metadata, observer);
}

// Names the same loopback server as the place to send events to, so a registered session has no
// other host to talk to.
std::string registrationAnswer(const vqtest::LoopbackServer& server) {
  return vqtest::registrationAnswerText(server.url("/produce"));
}

}  // namespace

// ---- trace texts

struct TraceCase {
  // Also becomes the suffix of the generated test name, so it must be unique in the table and made
  // of letters, digits or underscores.
  const char* name;
  // Held as a function so the API call runs inside the test body, after the switches are set and
  // the capture is in place.
  std::function<void()> call;
  // Compared verbatim: the blank after the tag or its absence, the line end or its absence, and
  // the spelling are all part of what is checked.
  std::string expected;  // what follows the tag on standard error
  bool logged = true;    // the message also goes to the tagged logger's trace level
};

// googletest finds this by name when it prints a parameter; without it a failure would show the
// raw bytes of the struct.
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class ApiTrace : public ::testing::TestWithParam<TraceCase> {};

// Tracing is switched on before the capture begins, so anything the switch itself writes stays out
// of the text. The search is for a substring, which lets other output surround the message.
TEST_P(ApiTrace, WritesTheTaggedMessageWhenTracing) {
  VQPathweave::enableLogTrace(true);
  CapturedStderr err;
  GetParam().call();
  const std::string text = err.release();
  EXPECT_NE(text.find(kTag + GetParam().expected), std::string::npos) << text;
}

TEST_P(ApiTrace, PassesTheMessageToTheTaggedLoggerOnlyWhenMarkedSo) {
  VQPathweave::enableLogTrace(true);
  // The level is static and shared by the whole process, so it is raised just for the captured
  // call and put back before the checks.
  VQLogger::logLevel = VQLogger::kTraceLevel;
  CapturedStderr err;
  GetParam().call();
  const std::string text = err.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  const std::string& expected = GetParam().expected;
  // The logger line is matched against the first line of the message only. For "FrameLoss" that is
  // "/S/" + kTag + "] reportFrameLoss = [2] ". When there is no line end, find gives npos and
  // substr takes the whole text.
  const std::string loggerLine = "/S/" + kTag + "]" + expected.substr(0, expected.find('\n'));
  if (GetParam().logged) {
    EXPECT_NE(text.find(loggerLine), std::string::npos) << text;
  } else {
    // Stricter than the branch above: no trace-level line with this tag may appear at all,
    // whatever its message.
    EXPECT_EQ(text.find("/S/" + kTag + "]"), std::string::npos) << text;
  }
}

// A line written in pieces can be split by another thread's output (the network monitor
// reports from its own thread): each trace line, tag and message, must leave in one write.
TEST_P(ApiTrace, EachLineLeavesInOneWrite) {
  // The logger's trace level has to be off here, since its line carries the tag too and would add
  // an entry to the list compared at the end.
  VQPathweave::enableLogTrace(true);
  CapturedWrites writes(STDERR_FILENO);
  GetParam().call();
  const std::vector<std::string> calls = writes.release();
  std::vector<std::string> lines;
  const std::string expected = kTag + GetParam().expected;
  // Cuts the expected text into lines, each keeping its line end. "DeviceInfoThreeLines" gives
  // three pieces, each starting with the tag because its expected text repeats it. A text without
  // a line end gives one piece, and the loop stops there.
  for (std::size_t from = 0; from < expected.size();) {
    const std::size_t end = expected.find('\n', from);
    const std::size_t next = end == std::string::npos ? expected.size() : end + 1;
    lines.push_back(expected.substr(from, next - from));
    from = next;
  }
  std::vector<std::string> traced;
  for (const std::string& call : calls) {
    // Writes without the tag belong to other output and are dropped. A trace line sent in pieces
    // still fails: the piece with the tag is kept and is shorter than the expected line.
    if (call.find(kTag) != std::string::npos) traced.push_back(call);
  }
  // Comparing whole lists also catches a wrong order, a repeated line and two lines sent in a
  // single write.
  EXPECT_EQ(traced, lines);
}

// The check is for the tag alone, so any form of the message would fail it, not only the expected
// one.
TEST_P(ApiTrace, WritesNothingWhenNotTracing) {
  VQPathweave::enableLogTrace(false);
  CapturedStderr err;
  GetParam().call();
  EXPECT_EQ(err.release().find(kTag), std::string::npos);
}

// The table pins exact formats. A seek to 3725000 ms is 3725 s, which is 1 h, 2 min and 5 s, shown
// as 1:2:5 without padding; a seek to 0 has no clock text. Doubles show six decimals and switches
// 0 or 1. Enumerators appear as numbers (WIFI 7, PAUSED 1, AD_ENDED 15), so renumbering an enum
// breaks cases here. A final false marks calls whose message goes to standard error but not to the
// tagged logger.
INSTANTIATE_TEST_SUITE_P(
    Calls, ApiTrace,
    ::testing::Values(
        TraceCase{"SeekWithClockText", [] { api()->reportPlayerSeekCompleted(3725000); },
                  " reportPlayerSeekCompleted = [3725000] 1:2:5\n"},
        TraceCase{"SeekAtZero", [] { api()->reportPlayerSeekCompleted(0); },
                  " reportPlayerSeekCompleted = [0] \n"},
        TraceCase{"PresentationSize", [] { api()->reportPresentationSize(1280, 720); },
                  " reportPresentationSize = [1280, 720] \n"},
        TraceCase{"WifiSignalDouble", [] { api()->reportWifiSignalStrenthPercentage(55.5); },
                  " reportWifiSignalStrenthPercentage = [55.500000] \n"},
        TraceCase{"Location", [] { api()->reportLocation(1.5, 2.25); },
                  " reportLocation = [latitude- 1.500000longitude- 2.250000] \n"},
        TraceCase{"NetworkTypeNumber", [] { api()->reportNetworkType(WIFI); },
                  " reportNetworkType = [7] \n"},
        TraceCase{"MetricValue", [] { api()->reportMetricValue(MANIFEST_URL, "u"); },
                  " reportMetricValue = [2:u] \n"},
        TraceCase{"PlayerResolutionSpelling", [] { api()->reportPlayerResolution(3, 4); },
                  " reportPlayerResolution = [width: 3, hieght: 4]\n"},
        TraceCase{"VolumeTextNotTraced", [] { api()->reportVolumeChange("loud"); },
                  " reportVolumeChange \n"},
        TraceCase{"AppData", [] { VQPathweave::reportAppData("A", "1"); },
                  " reportAppData = [A,1] \n", false},
        TraceCase{"DownloadRate", [] { api()->reportDownloadRate(5); },
                  " reportDownloadRate = [5] \n"},
        TraceCase{"FrameLoss", [] { api()->reportFrameLoss(2); }, " reportFrameLoss = [2] \n"},
        TraceCase{"WifiDataRate", [] { api()->reportWifiDataRate(54); },
                  " reportWifiDataRate = [54] \n"},
        TraceCase{"PlayerStateNumber", [] { api()->reportPlayerState(PAUSED); },
                  " reportPlayerState = [1] \n"},
        TraceCase{"AdStateNumber", [] { api()->reportAdState(AD_ENDED); },
                  " reportAdState = [15] \n"},
        TraceCase{"PlaybackPosition", [] { api()->reportPlaybackPosition(-5); },
                  " reportPlaybackPosition = [-5] \n"},
        TraceCase{"AdPlaybackTime", [] { api()->reportAdPlaybackTime(7); },
                  " reportAdPlaybackTime = [7] \n"},
        TraceCase{"VrtSwitch", [] { VQPathweave::disableVRTBuffering(false); },
                  " disableVRTBuffering = [0] \n"},
        TraceCase{"BufferingStarted", [] { api()->reportBufferingStarted(); },
                  " reportBufferingStarted \n"},
        TraceCase{"BufferingCompleted", [] { api()->reportBufferingCompleted(); },
                  " reportBufferingCompleted \n"},
        TraceCase{"AdBufferingStarted", [] { api()->reportAdBufferingStarted(); },
                  " reportAdBufferingStarted \n"},
        TraceCase{"AdBufferingCompleted", [] { api()->reportAdBufferingCompleted(); },
                  " reportAdBufferingCompleted \n"},
        TraceCase{"UserInitiatedPlayback", [] { api()->reportUserInitiatedPlayback(); },
                  " reportUserInitiatedPlayback \n"},
        TraceCase{"PlaybackRateChange", [] { api()->reportPlaybackRateChange(); },
                  " reportPlaybackRateChange \n"},
        TraceCase{"SeekStarted", [] { api()->reportPlayerSeekStarted(); },
                  " reportPlayerSeekStarted \n"},
        TraceCase{"WifiSSIDStderrOnly", [] { api()->reportWifiSSID("home"); },
                  " reportWifiSSID = [home] \n", false},
        TraceCase{"VideoQualityStderrOnly", [] { api()->reportVideoQuality("HD"); },
                  " reportVideoQuality = [HD] \n", false},
        TraceCase{"DeviceCapabilitiesStderrOnly", [] { api()->reportDeviceCapabilities("hdr"); },
                  " reportDeviceCapabilities = [hdr] \n", false},
        TraceCase{"SDKVersionStderrOnly", [] { api()->reportSDKVersion("9.1"); },
                  " reportSDKVersion = [9.1] \n", false},
        TraceCase{"DeviceIDStderrOnly", [] { api()->reportDeviceID("id-1"); },
                  " reportDeviceID = [id-1] \n", false},
        TraceCase{"MarketingNameStderrOnly", [] { api()->reportDeviceMarketingName("Phone"); },
                  " reportDeviceMarketingName = [Phone] \n", false},
        TraceCase{"CustomMetadata", [] { api()->reportCustomMetadata("k", "v"); },
                  " reportCustomMetadata = [k:v] \n"},
        TraceCase{"StringDimension", [] { api()->reportStringDimension(CDN, "edge"); },
                  " reportStringDimension = [0:edge] \n"},
        TraceCase{"NetworkInfo", [] { api()->reportNetworkInfo(7, "h", "wifi", "op"); },
                  " reportNetworkInfo = [asn: 7, sourceHostName: h, networkType: wifi, "
                  "networkOperator: op] \n"},
        TraceCase{"StreamInfo", [] { api()->reportStreamInfo("HLS", "video", "vod"); },
                  " reportStreamInfo = [streamFormat: HLS, mediaType: video, sourceType: vod] \n"},
        TraceCase{"EventAndDescription", [] { api()->reportEventAndDescription("e", "d"); },
                  " reportEventAndDescription = [eventName: e, description: d]\n"},
        TraceCase{"CellularInformation",
                  [] { api()->reportCellularInformation(VQPathweave::VQCellInfo()); },
                  " reportCellularInformation = \n"},
        TraceCase{"ErrorPositionOnlyTraced", [] { api()->reportError("bad", 3); },
                  " reportError = [bad, 3] \n"},
        TraceCase{"ExperimentName", [] { VQPathweave::reportExperimentName("x"); },
                  " reportExperimentName - experimentName=x\n"},
        TraceCase{"ViewSessionWithoutBlank", [] { api()->reportViewSessionID("v"); },
                  "reportViewSessionId - viewSessionId=v\n"},
        TraceCase{"AppSessionWithoutBlank", [] { api()->reportAppSessionID("a"); },
                  "reportAppSessionId - appSessionId=a\n"},
        TraceCase{"PreloadAsNumber", [] { api()->reportPreload(true); },
                  "reportPreload - preload=1\n"},
        TraceCase{"BasePlayerInfo", [] { VQPathweave::reportBasePlayerInfo("n", "1"); },
                  "reportBasePlayerInfo - basePlayerName=n, basePlayerVersion = 1\n"},
        TraceCase{"RegistrationStatusNoLineEnd", [] { VQPathweave::getRegistrationStatus(); },
                  " getRegistrationStatus"},
        TraceCase{"RegisterNoLineEnd",
                  [] { VQPathweave::registerVQPathweave("P", "42", "K", "SUBSCRIBER", nullptr,
                                                        nullptr, nullptr, 0); },
                  " registerVQPathweave"},
        TraceCase{"PlayerInfoNullTexts",
                  [] { VQPathweave::reportPlayerInfo(nullptr, "m", nullptr); },
                  " reportPlayerInfo - brand=, model=m, version=\n"},
        TraceCase{"SubPropertyWithoutBlank", [] { VQPathweave::reportSubPropertyID("s"); },
                  "reportSubPropertyId - subPropertyId=s\n"},
        TraceCase{"ManifestSwitch", [] { VQPathweave::disableManifestsFetch(true); },
                  " disableManifestsFetch = [1] \n"},
        TraceCase{"DeviceInfoThreeLines",
                  [] {
                    // The unknown width -1 is traced as the number given, although the metrics
                    // store keeps it as an empty text.
                    VQPathweave::reportDeviceInfo("B", "M", "iOS", "17.5", "O", -1, 1080, "t");
                  },
                  " reportDeviceInfo - brand=B, deviceModel=M, os=iOS, osVersion=17.5, "
                  "telecomOperator=O, screenWidth=-1, screenHeight=1080\n" +
                      kTag + "reportDeviceInfo In\n" + kTag +
                      "reportDeviceInfo In - Logged to logfile(if possible)\n"},
        TraceCase{"AdError", [] { api()->reportAdError("boom", 12); },
                  " reportAdError = [boom, 12] \n"}),
    [](const ::testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

// Equality on the whole capture means the call may write nothing else, so the logger has to be at
// a level that prints no timing line.
TEST(ApiTraceForms, VersionTraceHasNoLineEnd) {
  VQPathweave::enableLogTrace(true);
  CapturedStderr err;
  EXPECT_STREQ(VQPathweave::getVersion(), "2");
  EXPECT_EQ(err.release(), kTag + " getVersion");
}

// Covers the path where no line end marks the end of the message: the tag and the text must still
// arrive as one write, not as two.
TEST(ApiTraceForms, ATraceWithoutLineEndLeavesInOneWriteToo) {
  VQPathweave::enableLogTrace(true);
  CapturedWrites writes(STDERR_FILENO);
  VQPathweave::getVersion();
  EXPECT_EQ(writes.release(), std::vector<std::string>{kTag + " getVersion"});
}

// With no line end the second trace follows directly on the first, so the expected text is the two
// joined in call order. The equality also shows that none of the registration arguments are
// written.
TEST(ApiTraceForms, StatusAndRegistrationTracesHaveNoLineEndAndNoArguments) {
  VQPathweave::enableLogTrace(true);
  CapturedStderr err;
  VQPathweave::getRegistrationStatus();
  EXPECT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "SUBSCRIBER", nullptr, nullptr,
                                               nullptr, 0));
  EXPECT_EQ(err.release(), kTag + " getRegistrationStatus" + kTag + " registerVQPathweave");
}

TEST(ApiTraceForms, HashedSubscriberIdIsTracedHashed) {
  // The last argument 1 turns on hashing of subscriber ids and still applies to the later
  // updateSubscriber call. Registering before tracing is enabled keeps this call's own trace out
  // of the capture.
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "alice", nullptr, nullptr, nullptr, 1));
  VQPathweave::enableLogTrace(true);
  CapturedStderr err;
  VQPathweave::updateSubscriber("bob@example.com", "premium", "tag");
  const std::string text = err.release();
  // The subscriber type follows the hash with no separator; that is the exact trace format, not a
  // slip in this test.
  EXPECT_NE(text.find(" updateSubscriberID - subscriberID= " + md5("bob@example.com") +
                      "subscriberType=premium"),
            std::string::npos)
      << text;
  // Finding the hash is not enough: the plain id must not appear anywhere in the output either.
  EXPECT_EQ(text.find("bob@example.com"), std::string::npos);
}

// Counterpart of the hashed case: with the last registration argument 0 the id passes through
// unchanged, and it runs straight into the next label as "bobsubscriberType".
TEST(ApiTraceForms, UnhashedSubscriberIdIsTracedAsGiven) {
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "alice", nullptr, nullptr, nullptr, 0));
  VQPathweave::enableLogTrace(true);
  CapturedStderr err;
  VQPathweave::updateSubscriber("bob", "premium", "tag");
  EXPECT_NE(err.release().find(" updateSubscriberID - subscriberID= bobsubscriberType=premium"),
            std::string::npos);
}

// Tracing and debug logging are both on, so that the most talkative setting used in these tests is
// the one searched for the two key texts.
TEST(ApiTraceForms, EndpointSecretsNeverReachTheLogs) {
  VQPathweave::enableLogTrace(true);
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr err;
  CapturedStdout out;
  EXPECT_EQ(VQPathweave::setPelloraEndpoint("http://127.0.0.1:1/p", "SECRET-KEY", "s", "c"), 1);
  EXPECT_EQ(VQPathweave::setQuaymarkEndpoint("http://127.0.0.1:1/q", "SECRET-JWT", "p", "c"), 1);
  // Both streams are joined, because a text that is absent from one could still have been printed
  // on the other.
  const std::string text = err.release() + out.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  EXPECT_EQ(text.find("SECRET-KEY"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET-JWT"), std::string::npos) << text;
}

// Only the text up to the arrow is matched, since the elapsed time after it differs from run to
// run.
TEST(ApiTiming, EachCallLogsItsElapsedTimeAtDebugLevel) {
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr err;
  api()->reportChunkRequest(VQChunkInformation());
  const std::string text = err.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  EXPECT_NE(text.find("/D/Instrumentation]reportChunkRequest => "), std::string::npos) << text;
}

// The switches are static calls that need no session, yet each must log its time like the session
// calls. All three are set to false here.
TEST(ApiTiming, EachSwitchLogsItsElapsedTimeAtDebugLevel) {
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr err;
  VQPathweave::enableLogTrace(false);
  VQPathweave::disableManifestsFetch(false);
  VQPathweave::disableVRTBuffering(false);
  const std::string text = err.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  for (const char* name : {"enableLogTrace", "disableManifestsFetch", "disableVRTBuffering"}) {
    EXPECT_NE(text.find(std::string("/D/Instrumentation]") + name + " => "), std::string::npos)
        << name << "\n" << text;
  }
}

// Sets no level itself, so it depends on the level being below debug at the start; the tests that
// raise it put it back to the error level.
TEST(ApiTiming, NothingBelowDebugLevel) {
  CapturedStderr err;
  api()->reportChunkRequest(VQChunkInformation());
  EXPECT_EQ(err.release().find("Instrumentation"), std::string::npos);
}

// ---- registration

struct RefusalCase {
  // Each case empties exactly one of the three required texts and leaves the other two filled, so
  // a refusal can be traced to that one field.
  const char* name;
  const char* playerName;
  const char* customerID;
  const char* component;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RegistrationRefusal : public ::testing::TestWithParam<RefusalCase> {};

// The optional texts are all filled in, so they cannot be the reason for the refusal. The status
// is read afterwards to show that the refused call did not mark the SDK as registered.
TEST_P(RegistrationRefusal, EmptyRequiredTextRefuses) {
  const RefusalCase& c = GetParam();
  EXPECT_FALSE(VQPathweave::registerVQPathweave(c.playerName, c.customerID, c.component, "s",
                                                "d", "t", "g", 0));
  EXPECT_FALSE(VQPathweave::getRegistrationStatus());
}

INSTANTIATE_TEST_SUITE_P(Fields, RegistrationRefusal,
                         ::testing::Values(RefusalCase{"NoPlayerName", "", "42", "K"},
                                           RefusalCase{"NoCustomerId", "P", "", "K"},
                                           RefusalCase{"NoComponent", "P", "42", ""}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.name;
                         });

// The status is checked before the call as well, so the later true can only come from this
// registration. That needs a process in which nothing has registered yet.
TEST(Registration, NullOptionalTextsCountAsEmpty) {
  EXPECT_FALSE(VQPathweave::getRegistrationStatus());
  EXPECT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_TRUE(VQPathweave::getRegistrationStatus());
}

TEST(DeviceInfo, UnknownScreenWidthIsPassedOnUnsetAndHeightAsDecimalText) {
  // Width and height take different paths: -1 means unknown and is stored as an empty text, while
  // 1080 is stored as "1080". Null texts are stored as empty.
  VQPathweave::reportDeviceInfo(nullptr, "M", "iOS", nullptr, nullptr, -1, 1080, nullptr);
  std::string brand, model, os, osVersion, netOperator, width, height;
  MetricsStorage::getDeviceInfo(brand, model, os, osVersion, netOperator, width, height);
  EXPECT_EQ(brand, "");
  EXPECT_EQ(model, "M");
  EXPECT_EQ(os, "iOS");
  EXPECT_EQ(width, "");
  EXPECT_EQ(height, "1080");
}

// ---- helpers

struct ResolutionCase {
  const char* text;
  int width;
  int height;
};

// The quotes make a leading blank, as in " 640x 360", visible in failure output.
void PrintTo(const ResolutionCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ResolutionParams : public ::testing::TestWithParam<ResolutionCase> {};

// Both outputs start at 7, a value no case reads from its text, so an expected 7 means the parser
// left them alone, while -1 means that it tried a side and could not read it.
TEST_P(ResolutionParams, ReadsBothSidesAndNeverThrows) {
  int width = 7;
  int height = 7;
  VQPathweave::parseResolutionParams(GetParam().text, width, height);
  EXPECT_EQ(width, GetParam().width);
  EXPECT_EQ(height, GetParam().height);
}

// With no "x", or nothing after it, both outputs stay untouched. Otherwise each side is read on
// its own: "abcx720" gives -1 and 720. Leading blanks are skipped, and 99999999999, which is above
// the int maximum of 2147483647, gives -1 instead of an exception.
INSTANTIATE_TEST_SUITE_P(Texts, ResolutionParams,
                         ::testing::Values(ResolutionCase{"1280x720", 1280, 720},
                                           ResolutionCase{" 640x 360", 640, 360},
                                           ResolutionCase{"1280", 7, 7},
                                           ResolutionCase{"1280x", 7, 7},
                                           ResolutionCase{"abcx720", -1, 720},
                                           ResolutionCase{"1280xabc", 1280, -1},
                                           ResolutionCase{"xx", -1, -1},
                                           ResolutionCase{"99999999999x2", -1, 2}));

TEST(Codecs, LastMatchingPieceWinsAndBlanksAreKept) {
  std::string codecs = "avc1.4d401f,mp4a.40.2";
  EXPECT_EQ(VQPathweave::getAcodec(codecs), "mp4a.40.2");
  EXPECT_EQ(VQPathweave::getVcodec(codecs), "avc1.4d401f");
  // The blank after the comma stays part of the piece " mp4a.40.2", which then no longer starts
  // with a known codec name, so no audio codec is found.
  std::string blank = "avc1.4d401f, mp4a.40.2";
  EXPECT_EQ(VQPathweave::getAcodec(blank), "");
  // Two audio and two video pieces are mixed here: the later one of each kind is returned,
  // mp4a.40.5 over ec-3 and avc3.1 over hvc1.1.
  std::string two = "ec-3,hvc1.1,mp4a.40.5,avc3.1";
  EXPECT_EQ(VQPathweave::getAcodec(two), "mp4a.40.5");
  EXPECT_EQ(VQPathweave::getVcodec(two), "avc3.1");
}

// The frame rate is rounded to two decimals, 29.976 to 29.98. A resolution text needs both sides,
// so width 0 leaves it empty even though the height is 720.
TEST(Renditions, SegmentInfoFromRenditionRoundsFpsAndSkipsUnset) {
  VQRenditionInfo rendition;
  rendition.frameRate = 29.976;
  rendition.width = 0;
  rendition.height = 720;
  const SegmentInfo segment = getSegmentInfoFromRendition(rendition);
  EXPECT_DOUBLE_EQ(segment.fps, 29.98);
  // The bitrate was never set on the rendition, so it is compared with a fresh SegmentInfo; the
  // test keeps holding if that default changes.
  EXPECT_EQ(segment.cbrBitrate, SegmentInfo().cbrBitrate);
  EXPECT_EQ(segment.res, "");
}

// ---- session road (loopback back end)

TEST(MediaTracks, OnlyChangedTracksAreReported) {
  vqtest::LoopbackServer server;
  recordEvents();
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "s", "d", "t", "g", 0));
  VQContentMetadata metadata;
  // No device is reported in this test, so registration does not succeed. The track calls need
  // only a started session, which is why the result and the observer are left out.
  startSession(server, metadata, nullptr);

  // Subtitles are off at the start, so reporting them off again is no change even with a language
  // given, and an empty audio language is not reported as a change.
  VQPathweave::reportMediaTrackInfo(0, "English", "", 0);
  EXPECT_TRUE(eventsNamed("SUBTITLE_CHANGE").empty());
  EXPECT_TRUE(eventsNamed("AUDIO_CHANGE").empty());

  // The previous values show the starting state: subtitles count as "OFF" and audio as "NA" until
  // a first report replaces them.
  VQPathweave::reportMediaTrackInfo(1, "English", "Spanish", 0);
  EXPECT_EQ(eventsNamed("SUBTITLE_CHANGE"),
            (std::vector<std::string>{"SUBTITLE_CHANGE|Prev: OFF, New: English"}));
  EXPECT_EQ(eventsNamed("AUDIO_CHANGE"),
            (std::vector<std::string>{"AUDIO_CHANGE|Prev: NA, New: Spanish"}));

  // The recorded events add up over the test, so a count still at 1 after the same report shows
  // that the repeat produced nothing.
  VQPathweave::reportMediaTrackInfo(1, "English", "Spanish", 0);
  EXPECT_EQ(eventsNamed("SUBTITLE_CHANGE").size(), 1u);
  EXPECT_EQ(eventsNamed("AUDIO_CHANGE").size(), 1u);
}

// The start still returns index 1, because the missing platform is noticed only during
// registration and reaches the caller through the observer.
TEST(SessionStart, WithoutDeviceReportFailsWithoutSending) {
  vqtest::LoopbackServer server;
  ASSERT_TRUE(VQPathweave::registerVQPathweave("P", "42", "K", "s", "d", "t", "g", 0));
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;
  // Capturing starts before the session and ends after the notification, so the message about
  // missing parameters has to be written before the observer is told.
  CapturedStderr err;
  EXPECT_EQ(startSession(server, metadata, &observer), 1);
  ASSERT_TRUE(observer.waitFor(1));
  const std::string text = err.release();
  EXPECT_EQ(observer.seen()[0].status, REGISTRATION_FAILED);
  EXPECT_EQ(observer.seen()[0].description, "Registration of VQPathweaver SDK Failed.");
  EXPECT_NE(text.find("Required params missing. Platform - , Component - K, PlayerName - P"),
            std::string::npos);
  // The check on required parameters comes before any network use, so the server must not have
  // seen even one request.
  EXPECT_EQ(server.requestCount(), 0u);
}

namespace {

// The variants are deliberately not in bitrate order, and the last has neither resolution nor
// codecs. This exercises the sorting and the handling of an entry with missing attributes.
const char* kMaster =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
    "high/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=96000\n"
    "audio/index.m3u8\n";
// Three segments of 9.9 s and an end marker, so the stream is not live. The expected total is
// 27000 ms, which is each length cut to 9 whole seconds, and not 29700.
const char* kMedia =
    "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:100\n"
    "#EXTINF:9.9,\na.ts\n#EXTINF:9.9,\nb.ts\n#EXTINF:9.9,\nc.ts\n#EXT-X-ENDLIST\n";

// Only the media playlist of the 2000000 variant is scripted, because that is the one the SDK goes
// on to read after the master. It is both the first listed and the highest, so these tests do not
// tell which of the two decides.
void servePlaylists(vqtest::LoopbackServer& server) {
  server.script("/master.m3u8", vqtest::playlistAnswer(kMaster));
  server.script("/high/index.m3u8", vqtest::playlistAnswer(kMedia));
}

}  // namespace

TEST(SessionRoad, RegisteredSessionStartsPostmanAndConcludesPlaylist) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, registrationAnswer(server)));
  servePlaylists(server);
  registerCustomerAndDevice();
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;
  metadata.setAssetInfo("a1", "Asset", "v1");

  // An empty metaURL is passed here where the other session tests pass null; the session must
  // register with it all the same.
  const int index = startSession(server, metadata, &observer, "");
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(observer.waitFor(1));
  const Notification done = observer.seen()[0];
  EXPECT_EQ(done.cmdIdx, 1);
  EXPECT_EQ(done.status, REGISTERED);
  EXPECT_EQ(done.description, "Registration of VQPathweaver SDK Successfull.");
  EXPECT_TRUE(EPMsgPostman::instance(256)->isStarted());

  // Nothing waits for the playlists separately: the requests and the stored figures are read right
  // after the notification, so the notification has to come once the playlists have been read.
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, kRegisterPath + "42");
  EXPECT_EQ(requests[0].params.at("platform"), "iOS");
  EXPECT_EQ(requests[0].params.at("scrnRes"), "1920x1080");
  const std::string sdkVersion = MetricsStorage::instance()->getSDKVersion();
  // Built from player name, customer id, SDK version, platform, component, platform with OS
  // version, and model. The SDK version is read from the store so that a new version does not
  // break the test.
  EXPECT_EQ(requests[0].header("User-Agent"),
            "P/42/VQPathweave" + sdkVersion + "/iOS/K/iOSv17.5/M");
  EXPECT_EQ(requests[1].path, "/master.m3u8");
  EXPECT_EQ(requests[2].path, "/high/index.m3u8");

  std::string maxRes, minRes, format;
  double maxFps = 0, minFps = 0;
  uint32_t count = 0;
  MetricsStorage* store = MetricsStorage::instance();
  store->getStreamMediaInfo(maxRes, minRes, format, maxFps, minFps, count);
  // The largest and smallest resolution come from the two variants that have one, while the count
  // of 3 includes the audio entry without a resolution.
  EXPECT_EQ(maxRes, "1280x720");
  EXPECT_EQ(minRes, "640x360");
  EXPECT_EQ(count, 3u);
  EXPECT_FALSE(store->getIsLive());
  EXPECT_EQ(store->getTotalDuration(), 27000);

  // Sorted by bitrate: 96000 (0), 800000 (1), 2000000 (2).
  recordEvents();
  // The call gives only the old and new bitrate. Resolution and audio codec are looked up from the
  // playlist variants with those bitrates, and each pair is written as old@new.
  api()->reportABRSwitch(800000, 2000000);
  const auto changes = eventsNamed("RENDITION_CHANGE");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_NE(changes[0].find("\"B\":\"800000@2000000\""), std::string::npos) << changes[0];
  EXPECT_NE(changes[0].find("\"R\":\"640x360@1280x720\""), std::string::npos) << changes[0];
  EXPECT_NE(changes[0].find("\"A\":\"mp4a.40.5@mp4a.40.2\""), std::string::npos) << changes[0];
}

TEST(SessionRoad, RegisteredSessionSkipsPlaylistWhenFetchDisabled) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, registrationAnswer(server)));
  servePlaylists(server);
  registerCustomerAndDevice();
  // Must be set before the session starts. The playlists are scripted nonetheless, so a request
  // for one would be answered and would raise the count above the single registration request.
  VQPathweave::disableManifestsFetch(true);
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;
  startSession(server, metadata, &observer);
  ASSERT_TRUE(observer.waitFor(1));
  EXPECT_EQ(observer.seen()[0].status, REGISTERED);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(SessionRoad, FailedRegistrationNotifiesStatusTwo) {
  vqtest::LoopbackServer server;
  // The HTTP status is a success on purpose: registration must fail on the unreadable body alone,
  // and the postman must then stay stopped.
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, "not json"));
  registerCustomerAndDevice();
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;
  startSession(server, metadata, &observer);
  ASSERT_TRUE(observer.waitFor(1));
  EXPECT_EQ(observer.seen()[0].status, REGISTRATION_FAILED);
  EXPECT_FALSE(EPMsgPostman::instance(256)->isStarted());
}

TEST(SessionRoad, OlderSessionCompletesAsOlderAndMakesNoFurtherAttempt) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(500);
  held.hold = true;
  // The answers are given in order of arrival: the first session's request is held open and the
  // second session's is answered with a valid registration.
  server.scriptSequence(kRegisterPath + "42",
                        {held, vqtest::LoopbackAnswer::with(200, registrationAnswer(server))});
  registerCustomerAndDevice();
  // Keeps playlist requests out of the server's count, so the total at the end is made of
  // registration attempts alone.
  VQPathweave::disableManifestsFetch(true);
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;

  EXPECT_EQ(startSession(server, metadata, &observer), 1);
  // Makes sure the first request is in flight before the second start. Without this the second
  // session could replace the first before it had sent anything, and the held answer would go to
  // the wrong session.
  ASSERT_TRUE(server.waitForHeld(1));
  EXPECT_EQ(startSession(server, metadata, &observer), 2);
  ASSERT_TRUE(observer.waitFor(2));
  const auto seen = observer.seen();
  // The order matters too: the replaced session is told first, and each notification carries the
  // index that its own start returned.
  EXPECT_EQ(seen[0].cmdIdx, 1);
  EXPECT_EQ(seen[0].status, OLDER_SESSION);
  EXPECT_EQ(seen[0].description, "Completion belongs to older session");
  EXPECT_EQ(seen[1].cmdIdx, 2);
  EXPECT_EQ(seen[1].status, REGISTERED);
  // One cut-short attempt for the first session, one for the second.
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST(SessionRoad, SessionSupersededDuringPlaylistIsToldOlderAndNotFinalised) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, registrationAnswer(server)));
  servePlaylists(server);
  vqtest::LoopbackAnswer heldMaster = vqtest::playlistAnswer(kMaster);
  heldMaster.hold = true;
  const vqtest::LoopbackAnswer master = vqtest::playlistAnswer(kMaster);
  // The first download of the master playlist is held and the second is answered, so the second
  // session can finish while the first is stuck after its registration.
  server.scriptSequence("/master.m3u8", {heldMaster, master});
  registerCustomerAndDevice();
  RecordingObserver& observer = gObserver;
  VQContentMetadata metadata;

  startSession(server, metadata, &observer);
  ASSERT_TRUE(server.waitForHeld(1));  // registered, reading the first session's playlist
  startSession(server, metadata, &observer);
  ASSERT_TRUE(observer.waitFor(2));
  const auto seen = observer.seen();
  EXPECT_EQ(seen[0].cmdIdx, 1);
  EXPECT_EQ(seen[0].status, OLDER_SESSION);
  EXPECT_EQ(seen[1].cmdIdx, 2);
  EXPECT_EQ(seen[1].status, REGISTERED);
  size_t masterRequests = 0;
  // The comparison yields 0 or 1, so this sums the requests for the master playlist and leaves out
  // registrations and media playlists.
  for (const auto& request : server.requests()) masterRequests += request.path == "/master.m3u8";
  EXPECT_EQ(masterRequests, 2u);  // the cut-short download was not tried again
}

TEST(SessionRoad, DiscardedEntryIsToldOlderOnTheCallingThread) {
  RecordingObserver& observer = gObserver;
  // The callback is given an entry made by hand with index 5, so the discard path is tested
  // without a session, a server or a registrar thread.
  AsyncSDKInitialisationEntry entry(5);
  entry.observer = &observer;
  VQPathweave::sdkSessionRegistrationCallback(SESSION_DISCARDED, entry);
  // No wait is needed: the notification is delivered inside the call above, which the thread check
  // below confirms.
  const auto seen = observer.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cmdIdx, 5);
  EXPECT_EQ(seen[0].status, OLDER_SESSION);
  EXPECT_EQ(seen[0].description, "Completion belongs to older session");
  EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
}

// ---- an observer calling back into the session API

TEST(SessionObserver, CallsNeedingTheSessionLockAreRefusedInsideTheNotificationAndTheProcessEnds) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::registrationAnswer("http://127.0.0.1:1/producer"));
  // Runs in a child process because a call that waits for a lock its own thread holds would hang
  // for good. The time limit turns such a hang into a failure of this test alone.
  const vqtest::ChildOutcome child = vqtest::runTestProgram(
      "observer_calls_back", {server.url(kRegisterPath)}, vqtest::scaledBound(std::chrono::seconds(15)));
  ASSERT_TRUE(child.started);
  ASSERT_FALSE(child.timedOut) << "the registrar waited for its own lock: " << child.err.substr(0, 2000);
  ASSERT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);
  // All five calls made from inside the notification must come back, and the nested start must
  // give -1. The later start gets index 2, which shows that the refused one used up no index.
  EXPECT_EQ(vqtest::valueAfter(child.out, "calls_returned"), 5) << child.out;
  EXPECT_EQ(vqtest::valueAfter(child.out, "inner_start"), -1) << child.out;
  EXPECT_EQ(vqtest::valueAfter(child.out, "second_start"), 2) << child.out;
  EXPECT_EQ(vqtest::valueAfter(child.out, "second_status"), REGISTERED) << child.out;
  for (const char* operation : {"setPresentationInformation", "reportRenditionInformation",
                                "reportABRSwitch", "reportMediaTrackInfo", "initializeSession"}) {
    const std::string line = std::string("/W/") + kTag + "]" + operation +
                             " refused: called from inside a session-start notification";
    const std::size_t first = child.err.find(line);
    EXPECT_NE(first, std::string::npos) << operation << "\n" << child.err.substr(0, 2000);
    // Searching again past the first match makes sure each refused operation is reported once and
    // not repeated.
    EXPECT_EQ(child.err.find(line, first + 1), std::string::npos) << operation << ": one line";
  }
}

// Calls initializeSession from inside its own notification, as an application might.
class StartingAgainObserver : public VQPathweaveObserver {
 public:
  // The nested start passes a null observer, so it could not call back into this method even if it
  // were accepted.
  void sessionInitializationCompleted(int, VQPathweaveInitializationStatus, const char*,
                                      bool) override {
    VQContentMetadata metadata;
    innerResult = api()->initializeSession(KDX_MODE_DISABLED, "http://127.0.0.1:1/", "", "",
                                           metadata, nullptr);
  }
  // Starts at 0, so a notification that never came cannot be mistaken for the refusal value -1.
  int innerResult = 0;
};

TEST(SessionObserver, StartFromInsideADiscardNotificationIsRefusedOnThatThreadOnly) {
  // A local observer is enough here because the discard notification is delivered before the
  // callback returns, unlike those that may arrive later from another thread.
  StartingAgainObserver observer;
  AsyncSDKInitialisationEntry entry(5);
  entry.observer = &observer;
  VQContentMetadata metadata;
  // An ordinary start made first, to learn the current index; the last check compares against it
  // instead of assuming a fixed number.
  const int before = api()->initializeSession(KDX_MODE_DISABLED, "http://127.0.0.1:1/", "", "",
                                              metadata, nullptr);
  // The refusal is logged as a warning, which the usual error level would hide.
  VQLogger::logLevel = VQLogger::kWarningLevel;
  CapturedStderr err;
  VQPathweave::sdkSessionRegistrationCallback(SESSION_DISCARDED, entry);
  const std::string text = err.release();
  VQLogger::logLevel = VQLogger::kErrorLevel;
  EXPECT_EQ(observer.innerResult, -1);
  EXPECT_NE(text.find("initializeSession refused: called from inside a session-start notification"),
            std::string::npos)
      << text;
  // Outside a notification the same call is a session start as always, and the next index
  // shows that the refused one opened no session.
  EXPECT_EQ(api()->initializeSession(KDX_MODE_DISABLED, "http://127.0.0.1:1/", "", "", metadata,
                                     nullptr),
            before + 1)
      << "the refused start opened a session";
}

// The port and path have to be stripped before the lookup. The host is already a numeric address,
// so the result does not depend on a name server.
TEST(Helpers, ManifestHostIsResolvedIntoTheStore) {
  api()->getIpAddressByHostName("http://127.0.0.1:8080/live/master.m3u8");
  EXPECT_EQ(MetricsStorage::instance()->getIPAddress(), "127.0.0.1");
}

// Expects the stored address to be empty afterwards, so nothing may have stored one before in the
// same process. The message has no separator after "MetricStorage", and that exact text is what is
// matched.
TEST(Helpers, EmptyManifestUrlStoresNothingAndSaysWhy) {
  CapturedStderr err;
  api()->getIpAddressByHostName("");
  EXPECT_NE(err.release().find("MetricStorageInvalid Manifest\n"), std::string::npos);
  EXPECT_EQ(MetricsStorage::instance()->getIPAddress(), "");
}
