// The platform class VQPathweavePlatform::VQPathweave with its model classes and observers: the
// mappers and the reports they drop, what each conversion hands the core (player states, codec
// texts, presentations, ad info, saturated integers), the observers of session starts (their
// own completions, early ones, unknown ones, throwing ones, ones that report from inside) and one
// whole measured session against a loopback back end driven through the platform class alone.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "JsonParse.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "PostedPayloads.h"
#include "MetricsStorage.h"
#include "ProbeRecorder.h"
#include "RecordedCalls.h"
#include "VQClock.h"
#include "api/SessionCompletion.h"
#include "api/VQPathweave.h"

using namespace VQPathweavePlatform;

namespace {

// The value a 64-bit integer must become when it is too large for the core's 32-bit fields; the
// saturation tests compare against it.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Equals 4294967296, whose low 32 bits are all zero. Adding n gives a number that a plain
// narrowing would turn into n: kBeyond32Bits + 1 would pass for 1. The tests use it to show that a
// range check looks at the full 64-bit value.
constexpr int64_t kBeyond32Bits = int64_t{1} << 32;
// An upper limit for waits on work done by other threads, not a pause. It is generous so that a
// slow machine does not fail a test that would have succeeded a little later.
constexpr auto kLongWait = std::chrono::seconds(30);
// Ends with a slash because the customer id comes straight after it: a session start is given this
// path without the id, and the request arrives at "/vq-apis/register/42".
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kCustomerId = "42";
const std::string kProducePath = "/produce";
// Compared whole with the description an observer receives, so it has to match the core's text
// letter for letter.
const std::string kRegisteredText = "Registration of VQPathweaver SDK Successfull.";

VQPathweave& api() { return *VQPathweave::getInstance(); }

// The search resumes one character after the start of a match, not after its end, so overlapping
// matches count separately: "aa" occurs twice in "aaa". The tests also pass a newline to count
// output lines.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Puts the 30 second default in front of the shared helper. The result tells whether the condition
// came true in time, so a caller has to check it: running out of time raises no failure by itself.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = kLongWait) {
  return vqtest::waitUntil(condition, timeout);
}

// ---- observers

struct Notification {
  VQPathweaveInitializationStatus status;
  std::string description;
  int64_t cmdId;
  bool fernwickPermission;
  // Kept because a completion can be delivered on the starting thread or on another one, and one
  // test has to tell the two apart.
  std::thread::id thread;
};

// Notifications may come on a thread other than the test's, so they go through the shared call
// recorder, on which tests can wait. The onNotified member has no lock of its own: set it before
// handing the observer to a session start.
class RecordingObserver : public VQPathweaveObserver {
 public:
  // Runs inside the notification, before it is recorded.
  std::function<void()> onNotified;

  void sessionInitializationCompleted(VQPathweaveInitializationStatus status,
                                      const std::string& description, int64_t cmdId,
                                      bool fernwickPermission) override {
    // The hook comes before the recording on purpose. Once waitFor(1) succeeds, the hook is known
    // to have returned, and a hook that throws leaves no record at all.
    if (onNotified) onNotified();
    calls_.add({status, description, cmdId, fernwickPermission, std::this_thread::get_id()});
  }

  bool waitFor(std::size_t n) { return calls_.waitFor(n, kLongWait); }
  // Gives the list by value, so a test can go on reading its copy while further notifications are
  // being added.
  std::vector<Notification> seen() { return calls_.all(); }

 private:
  vqtest::RecordedCalls<Notification> calls_;
};

// ---- the loopback back end

class Backend {
 public:
  // Scripts both ends of a session on one server: the registration answer names this same server's
  // produce URL, so the payloads of a registered session come back here to be read. The interval
  // in that answer sets how often statistics are due; 30 seconds keeps them out of short tests.
  explicit Backend(int statsIntervalSec = 30, bool holdRegistration = false) {
    vqtest::LoopbackAnswer registration = vqtest::registrationAnswer(
        server_.url(kProducePath), statsIntervalSec, R"("vqVideo":true,"vqAd":true)");
    // A held answer leaves the session start without its completion, so its observer stays
    // recorded until the test calls releaseHeld or sends a completion itself.
    registration.hold = holdRegistration;
    server_.script(kRegisterPath + kCustomerId, registration);
    server_.script(kProducePath, vqtest::LoopbackAnswer::with(200, "OK"));
  }

  vqtest::LoopbackServer& server() { return server_; }
  // Leaves out the customer id that the scripted path carries. The core has to append it,
  // otherwise the request misses the script.
  std::string registrationUri() const { return server_.url(kRegisterPath); }

 private:
  vqtest::LoopbackServer server_;
};

// Both calls are static and fill state shared by the whole process, not by one session. The
// session starts in these tests make them first, and several tests check the exact values given
// here, such as "sub-1", "premium", "Linux" and 1920.
void registerCustomerAndDevice() {
  VQPathweave::registerVQPathweave("PlatformPlayer", kCustomerId, "PlatformComponent", "sub-1",
                                   "example.com", "premium", "tag-1", false);
  VQPathweave::reportDeviceInfo("Brand", "Model", "Linux", "6.1", "Carrier", 1920, 1080,
                                "desktop");
}

// A session start without playlist download; returns its index.
int64_t startSession(Backend& backend, std::shared_ptr<VQPathweaveObserver> observer) {
  registerCustomerAndDevice();
  // Backend scripts no answer for the stream URL used here, so the playlist download is turned off
  // to leave registration as the start's business with the server.
  VQPathweave::disableManifestsFetch(true);
  return api().initializeSession(KDX_MODE_DISABLED, backend.registrationUri(),
                                 backend.server().url("/stream/master.m3u8"), std::nullopt,
                                 std::nullopt, std::move(observer));
}

// Sets no chunk list, so chunkInfos() stays absent unless the caller adds one. A codec text of
// std::nullopt stays absent too and does not become an empty string.
VQRepresentation representation(int64_t trackIdx, int64_t bitrate, int64_t width, int64_t height,
                                OptionalText codecs) {
  VQRepresentation rep;
  rep.setTrackIdx(trackIdx);
  rep.setBitrate(bitrate);
  rep.setWidth(width);
  rep.setHeight(height);
  rep.setCodecIdentifier(std::move(codecs));
  return rep;
}

// The probe's first use resets the metrics store; tests that read the store make it first.
class PlatformPresentation : public ::testing::Test {
 protected:
  void SetUp() override { ExperienceProbe::getInstance(); }
};

// The description of a RENDITION_CHANGE event is itself JSON text and needs a second parse. Its
// members A, V, B and R hold audio codec, video codec, bitrate and resolution as "before@after",
// for example "800000@2000000".
Json::Value renditionChange(ProbeRecorder& recorder) {
  return vqtest::parseStrictJson(recorder.last("RENDITION_CHANGE").record.metrics.pbEventInfo.desc);
}

}  // namespace

// ---- model classes

TEST(PlatformModels, NewObjectsHoldZeroesFalseAndAbsentTextsAndArrays) {
  // The objects are const and read straight after construction, so each value seen comes from the
  // constructor and cannot have been set on the way.
  const VQChunkInformation chunk;
  EXPECT_EQ(chunk.sequence(), 0);
  EXPECT_FALSE(chunk.resourceURL().has_value());
  const VQRepresentation rep;
  EXPECT_FALSE(rep.codecIdentifier().has_value());
  EXPECT_FALSE(rep.chunkInfos().has_value());
  const VQPresentationInfo presentation;
  EXPECT_FALSE(presentation.isLive());
  EXPECT_FALSE(presentation.representations().has_value());
  const VQContentMetadata metadata;
  EXPECT_FALSE(metadata.seriesTitle().has_value());
  const VQAdInfo ad;
  EXPECT_EQ(ad.adType(), 0);
  EXPECT_FALSE(ad.isBumper());
  EXPECT_FALSE(ad.adTitle().has_value());
  const VQRenditionInfo rendition;
  EXPECT_EQ(rendition.frameRate(), 0.0);
  EXPECT_FALSE(rendition.aCodec().has_value());

  VQRepresentation empty;
  empty.setChunkInfos(VQRepresentation::ChunkList{});
  empty.setCodecIdentifier("");
  EXPECT_TRUE(empty.chunkInfos().has_value());  // set but empty differs from never set
  // Comparing the optional with a string checks two things at once: an absent text is not equal to
  // an empty one, so this passes only if the text is present and empty.
  EXPECT_EQ(empty.codecIdentifier(), std::string());
}

TEST(PlatformModels, CodecTextsSetFromTemporariesOutliveThem) {
  VQRenditionInfo rendition;
  {
    std::string audio = "mp4a.40.2";
    std::string video = "avc1.4d401f";
    rendition.setACodec(audio);
    rendition.setVCodec(video);
    // The sources are changed before they go out of scope, so a setter that kept a pointer or view
    // would show different text here, instead of perhaps still finding the old characters in
    // released memory.
    audio.assign("overwritten");
    video.clear();
  }
  EXPECT_EQ(rendition.aCodec(), std::string("mp4a.40.2"));
  EXPECT_EQ(rendition.vCodec(), std::string("avc1.4d401f"));
}

// ---- mappers

struct MapperCase {
  const char* mapper;
  // Takes int64_t so that a case's value arrives at the mapper whole. A narrower parameter would
  // cut off the high bits before the mapper could refuse them.
  std::function<std::optional<int32_t>(int64_t)> map;
  int64_t given;
  std::optional<int32_t> expected;
};

// GoogleTest finds this function through the namespace of its argument, so it must stay in the
// same one as MapperCase. Failures then read like "getCAdType(5)" instead of a dump of the
// struct's bytes.
void PrintTo(const MapperCase& c, std::ostream* out) { *out << c.mapper << "(" << c.given << ")"; }

class PlatformMappers : public ::testing::TestWithParam<MapperCase> {};

TEST_P(PlatformMappers, AcceptTheirRangeOnTheFullValueAndRefuseTheRest) {
  EXPECT_EQ(GetParam().map(GetParam().given), GetParam().expected);
}

// Lambdas bring the mappers to the one signature that the case table holds.
const auto kPlayerState = [](int64_t v) { return VQPathweave::getCPlayerState(v); };
const auto kAdState = [](int64_t v) { return VQPathweave::getCAdState(v); };
const auto kConnection = [](int64_t v) { return VQPathweave::getCConnectionInfo(v); };
const auto kMetric = [](int64_t v) { return VQPathweave::getCOverridableMetric(v); };
const auto kDimension = [](int64_t v) { return VQPathweave::getCStringDimension(v); };
const auto kMode = [](int64_t v) { return VQPathweave::getCKDXMode(v); };
// This mapper has no refusal to report, unlike the others, so its plain result is wrapped in an
// optional to fit the table; its cases expect a value for every input.
const auto kAdType = [](int64_t v) { return std::optional<int32_t>(VQPathweave::getCAdType(v)); };

// The cases sit at the ends of the ranges and just outside them. Player states are shifted,
// PLAYING going from 1 to the core's 0, while ad states keep their number. Inputs built on
// kBeyond32Bits would be accepted after narrowing: 4294967297 would look like PLAYING, and as an
// ad type like LINEAR, yet it must give no value in the first case and 2 in the second.
INSTANTIATE_TEST_SUITE_P(
    Values, PlatformMappers,
    ::testing::Values(
        MapperCase{"getCPlayerState", kPlayerState, PLAYING, 0},
        MapperCase{"getCPlayerState", kPlayerState, PAUSED, 1},
        MapperCase{"getCPlayerState", kPlayerState, STOPPED, 2},
        MapperCase{"getCPlayerState", kPlayerState, 0, std::nullopt},
        MapperCase{"getCPlayerState", kPlayerState, 4, std::nullopt},
        MapperCase{"getCPlayerState", kPlayerState, kBeyond32Bits + 1, std::nullopt},
        MapperCase{"getCAdState", kAdState, AD_REQUEST, 1},
        MapperCase{"getCAdState", kAdState, AD_ENDED, 15},
        MapperCase{"getCAdState", kAdState, 0, std::nullopt},
        MapperCase{"getCAdState", kAdState, 16, std::nullopt},
        MapperCase{"getCAdState", kAdState, kBeyond32Bits + 2, std::nullopt},
        MapperCase{"getCConnectionInfo", kConnection, CELLULAR, 0},
        MapperCase{"getCConnectionInfo", kConnection, WIRED_NETWORK, 8},
        MapperCase{"getCConnectionInfo", kConnection, 9, std::nullopt},
        MapperCase{"getCConnectionInfo", kConnection, -1, std::nullopt},
        MapperCase{"getCOverridableMetric", kMetric, DRM_PROTECTION, 3},
        MapperCase{"getCOverridableMetric", kMetric, 4, std::nullopt},
        MapperCase{"getCOverridableMetric", kMetric, kBeyond32Bits + 2, std::nullopt},
        MapperCase{"getCStringDimension", kDimension, CDN, 0},
        MapperCase{"getCStringDimension", kDimension, 1, std::nullopt},
        MapperCase{"getCStringDimension", kDimension, kBeyond32Bits, std::nullopt},
        MapperCase{"getCKDXMode", kMode, KDX_MODE_DISABLED, 0},
        MapperCase{"getCKDXMode", kMode, 5, std::nullopt},
        MapperCase{"getCAdType", kAdType, LINEAR, 1},
        MapperCase{"getCAdType", kAdType, NON_LINEAR, 2},
        MapperCase{"getCAdType", kAdType, 0, 2}, MapperCase{"getCAdType", kAdType, 5, 2},
        MapperCase{"getCAdType", kAdType, kBeyond32Bits + 1, 2}));

// This conversion runs the other way, from the core's number to the platform's status. The
// neighbours of the range, -1 and 4, give no value; what a completion with such a status leads to
// is tested with status 7 in the session tests.
TEST(PlatformMappers, InitialisationStatusZeroToThreeComesBackUnchanged) {
  EXPECT_EQ(VQPathweave::getObjCInitialisationStatus(0), STATUS_NONE);
  EXPECT_EQ(VQPathweave::getObjCInitialisationStatus(1), REGISTERED);
  EXPECT_EQ(VQPathweave::getObjCInitialisationStatus(3), OLDER_SESSION);
  EXPECT_EQ(VQPathweave::getObjCInitialisationStatus(4), std::nullopt);
  EXPECT_EQ(VQPathweave::getObjCInitialisationStatus(-1), std::nullopt);
}

// ---- reports as the core sees them

TEST(PlatformReports, PlayerStatesCountFromOneAndReachTheCoreAsItsOwn) {
  ProbeRecorder recorder;
  recorder.install();
  api().reportUserInitiatedPlayback();
  api().reportPlayerState(PLAYING);
  api().reportPlayerState(PAUSED);
  // The same value gives START the first time and RESUME after a pause. If the numbers were passed
  // on without the shift by one, PLAYING, which is 1 here, would arrive as the core's paused state
  // and the sequence would differ.
  api().reportPlayerState(PLAYING);
  api().reportPlayerState(STOPPED);
  recorder.uninstall();
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"ONLOAD", "START", "PAUSE", "RESUME", "ENDED"}));
}

// A value its mapper refuses drops the whole report, with one warning line, and the core keeps
// what it had; a value that only its low 32 bits would bring into range is refused as well.
struct DroppedCase {
  // Also serves as the test's name suffix, so it may hold only letters, digits and underscores and
  // must be unique within the table.
  const char* name;
  std::function<void()> report;
  const char* warning;
  // Runs after the recorder has been removed and looks for traces that the list of events cannot
  // show, such as a stored value that was overwritten.
  std::function<void()> expectUnchanged;
};

void PrintTo(const DroppedCase& c, std::ostream* out) { *out << c.name; }

class PlatformDroppedReports : public ::testing::TestWithParam<DroppedCase> {};

TEST_P(PlatformDroppedReports, WarnOnceAndChangeNothingInTheCore) {
  ProbeRecorder recorder;
  recorder.install();
  // Capturing starts after the recorder is installed and ends before it is removed, so the text
  // holds what the report itself printed.
  CapturedStderr err;
  GetParam().report();
  const std::string text = err.release();
  recorder.uninstall();
  // One newline in the whole output means one line and nothing else. The next check then ties that
  // line to the expected warning.
  EXPECT_EQ(countOf(text, "\n"), 1u) << text;
  EXPECT_EQ(countOf(text, GetParam().warning), 1u) << text;
  EXPECT_TRUE(recorder.names().empty());
  GetParam().expectUnchanged();
}

// For reports whose effect would show up as an event: the empty list of names already proves that
// nothing happened.
const auto kNothingElse = [] {};

INSTANTIATE_TEST_SUITE_P(
    Values, PlatformDroppedReports,
    ::testing::Values(
        DroppedCase{"PlayerStateZero",
                    [] { api().reportPlayerState(static_cast<VQPlayerState>(0)); },
                    "reportPlayerState dropped: player state 0 is outside 1 to 3", kNothingElse},
        DroppedCase{"PlayerStateBeyond32Bits",
                    [] { api().reportPlayerState(static_cast<VQPlayerState>(kBeyond32Bits + 1)); },
                    "reportPlayerState dropped", kNothingElse},
        DroppedCase{"AdStateSixteen", [] { api().reportAdState(static_cast<VQAdState>(16)); },
                    "reportAdState dropped: ad state 16 is outside 1 to 15", kNothingElse},
        DroppedCase{"NetworkTypeNine",
                    [] {
                      // An accepted value goes in first so that there is something to lose: "Wifi"
                      // must still be stored after 9 is refused. Output is already being captured,
                      // so this first report has to stay silent for the count of one line to hold.
                      api().reportNetworkType(WIFI);
                      api().reportNetworkType(static_cast<VQConnectionInfo>(9));
                    },
                    "reportNetworkType dropped: network type 9 is outside 0 to 8",
                    [] { EXPECT_EQ(MetricsStorage::instance()->getNetworkType(), "Wifi"); }},
        DroppedCase{"MetricBeyond32Bits",
                    [] {
                      // After narrowing this would be exactly MANIFEST_URL and the address would
                      // be stored. The empty text read back shows that it was not, provided that
                      // nothing stored an address earlier in the process.
                      api().reportMetricValue(
                          static_cast<VQOverridableMetric>(kBeyond32Bits + MANIFEST_URL),
                          "http://127.0.0.1/other.m3u8");
                    },
                    "reportMetricValue dropped",
                    [] {
                      std::string url;
                      MetricsStorage::instance()->getManifestURL(url);
                      EXPECT_EQ(url, "");
                    }},
        DroppedCase{"DimensionOne",
                    [] {
                      api().reportStringDimension(static_cast<VQStringDimension>(1),
                                                  "cdn.example");
                    },
                    "reportStringDimension dropped: dimension 1 is outside 0",
                    [] {
                      // The value is checked through the next event: an ONLOAD record carries the
                      // cdn in its client information. It needs a recorder of its own because the
                      // test body has already removed the first one.
                      ProbeRecorder after;
                      after.install();
                      api().reportUserInitiatedPlayback();
                      after.uninstall();
                      EXPECT_EQ(after.last("ONLOAD").record.metrics.clientInfo.cdn, "");
                    }}),
    [](const ::testing::TestParamInfo<DroppedCase>& info) { return std::string(info.param.name); });

TEST(PlatformReports, AcceptedEnumerationsReachTheCore) {
  api().reportNetworkType(WIRED_NETWORK);
  EXPECT_EQ(MetricsStorage::instance()->getNetworkType(), "WiredNetwork");
  api().reportMetricValue(MANIFEST_URL, "http://127.0.0.1/other.m3u8");
  std::string url;
  MetricsStorage::instance()->getManifestURL(url);
  EXPECT_EQ(url, "http://127.0.0.1/other.m3u8");

  ProbeRecorder recorder;
  recorder.install();
  // The dimension produces no event of its own, as the list of names below shows. It has to be
  // reported before the playback start, whose ONLOAD record then carries it. The two ad states are
  // the lowest and highest accepted, 1 and 15.
  api().reportStringDimension(CDN, "cdn.example");
  api().reportAdState(AD_REQUEST);
  api().reportAdState(AD_ENDED);
  api().reportUserInitiatedPlayback();
  recorder.uninstall();
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"AD_REQUEST", "AD_ENDED", "ONLOAD"}));
  EXPECT_EQ(recorder.last("ONLOAD").record.metrics.clientInfo.cdn, "cdn.example");
}

struct CodecCase {
  const char* name;
  OptionalText audio;
  OptionalText video;
  const char* expectedA;  // the change description's "A", "NA@" + what the core received
  const char* expectedV;
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.name; }

// Audio and video are tested in all four combinations of set and absent, so a fallback applied to
// the wrong one of the two would be noticed.
class PlatformRenditionCodecs : public ::testing::TestWithParam<CodecCase> {};

TEST_P(PlatformRenditionCodecs, AnUnsetCodecReachesTheCoreAsNA) {
  VQRenditionInfo rendition;
  rendition.setBitrate(kBeyond32Bits + 5);  // the flat API takes the bitrate whole
  rendition.setWidth(1280);
  rendition.setHeight(720);
  rendition.setACodec(GetParam().audio);
  rendition.setVCodec(GetParam().video);
  ProbeRecorder recorder;
  recorder.install();
  api().reportRenditionInformation(rendition);
  recorder.uninstall();
  const Json::Value change = renditionChange(recorder);
  EXPECT_EQ(change["A"].asString(), GetParam().expectedA);
  EXPECT_EQ(change["V"].asString(), GetParam().expectedV);
  // Nothing was reported before this rendition, so the left side holds the core's starting values:
  // 0 for the bitrate, 0x0 for the resolution and NA for the codecs. The right side is 4294967301
  // in full.
  EXPECT_EQ(change["B"].asString(), "0@" + std::to_string(kBeyond32Bits + 5));
  EXPECT_EQ(change["R"].asString(), "0x0@1280x720");
}

// In "NA@NA" the two halves have different causes: the first is the lack of an earlier rendition,
// the second is the absent codec of the one just reported.
INSTANTIATE_TEST_SUITE_P(
    Values, PlatformRenditionCodecs,
    ::testing::Values(CodecCase{"AudioOnly", "mp4a.40.2", std::nullopt, "NA@mp4a.40.2", "NA@NA"},
                      CodecCase{"Neither", std::nullopt, std::nullopt, "NA@NA", "NA@NA"},
                      CodecCase{"VideoOnly", std::nullopt, "avc1.4d401f", "NA@NA",
                                "NA@avc1.4d401f"},
                      CodecCase{"Both", "mp4a.40.2", "avc1.4d401f", "NA@mp4a.40.2",
                                "NA@avc1.4d401f"}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return std::string(info.param.name); });

TEST_F(PlatformPresentation, RepresentationsReachTheCoreWithTheirSizesAndCodecs) {
  VQChunkInformation chunk;
  chunk.setSequence(kBeyond32Bits + 7);
  chunk.setResourceURL("seg7.ts");
  // Without a codec (a null text), with two chunks.
  VQRepresentation low = representation(0, 800000, 640, 360, std::nullopt);
  // One chunk is filled in, with a sequence number above 32 bits, and the other is left as
  // constructed, without an address. The conversion has to cope with both, and with a
  // representation that has no list at all.
  low.setChunkInfos(VQRepresentation::ChunkList{chunk, VQChunkInformation()});
  // Never given chunks: reported with a null chunk array.
  const VQRepresentation high = representation(1, 2000000, 1280, 720, "avc1.4d401f,mp4a.40.2");
  VQPresentationInfo presentation;
  presentation.setDuration(60000);
  presentation.setRepresentations(VQPresentationInfo::RepresentationList{high, low});

  api().setPresentationInformation(presentation);
  std::string maxRes, minRes, format;
  double maxFps = 0.0, minFps = 0.0;
  uint32_t count = 0;
  // Fills its arguments by reference. The largest and smallest sizes and the count are worked out
  // from the list, in which the larger representation stands first.
  MetricsStorage::instance()->getStreamMediaInfo(maxRes, minRes, format, maxFps, minFps, count);
  EXPECT_EQ(maxRes, "1280x720");
  EXPECT_EQ(minRes, "640x360");
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(MetricsStorage::instance()->getTotalDuration(), 60000);

  // The switch is looked up in the presentation the core concluded from what it received.
  ProbeRecorder recorder;
  recorder.install();
  // The switch names nothing but two bitrates. Resolutions and codecs in the resulting change can
  // therefore come only from the representations stored above, found by 800000 and 2000000.
  api().reportABRSwitch(800000, 2000000);
  recorder.uninstall();
  const Json::Value change = renditionChange(recorder);
  EXPECT_EQ(change["B"].asString(), "800000@2000000");
  EXPECT_EQ(change["R"].asString(), "640x360@1280x720");
  // The combined text "avc1.4d401f,mp4a.40.2" has been split by kind: its second part ends up
  // under A and its first under V. The representation without a codec text gives NA on the left of
  // both.
  EXPECT_EQ(change["A"].asString(), "NA@mp4a.40.2");
  EXPECT_EQ(change["V"].asString(), "NA@avc1.4d401f");
}

TEST_F(PlatformPresentation, WithoutRepresentationsTheCoreHasNone) {
  // The first pass never sets the list and the second sets an empty one. The model keeps these two
  // apart, but the core must see the same in both cases: no sizes, and a count of 4294967295,
  // which is -1 as an unsigned 32-bit number.
  for (const bool setButEmpty : {false, true}) {
    VQPresentationInfo presentation;
    presentation.setDuration(5000);
    if (setButEmpty) presentation.setRepresentations(VQPresentationInfo::RepresentationList{});
    api().setPresentationInformation(presentation);
    std::string maxRes, minRes, format;
    double maxFps = 0.0, minFps = 0.0;
    uint32_t count = 0;
    MetricsStorage::instance()->getStreamMediaInfo(maxRes, minRes, format, maxFps, minFps,
                                                   count);
    EXPECT_EQ(maxRes, "") << setButEmpty;
    EXPECT_EQ(count, static_cast<uint32_t>(-1)) << setButEmpty;  // the core's "no renditions"
    EXPECT_EQ(MetricsStorage::instance()->getTotalDuration(), 5000) << setButEmpty;
  }
}

TEST_F(PlatformPresentation, IntegersBeyondThirtyTwoBitsSaturateInsteadOfWrapping) {
  VQPresentationInfo presentation;
  // 4294972296 is above the 32-bit maximum, so 2147483647 is expected. Wrapping would leave a
  // believable 5000, which is why the excess was chosen this way.
  presentation.setDuration(kBeyond32Bits + 5000);  // its low 32 bits would say 5 seconds
  api().setPresentationInformation(presentation);
  EXPECT_EQ(MetricsStorage::instance()->getTotalDuration(), kInt32Max);

  ProbeRecorder recorder;
  recorder.install();
  // A switch limits its bitrates to 32 bits, whereas a reported rendition keeps its bitrate whole.
  // The presentation stored above has no representations to look up, and the change still records
  // both bitrates.
  api().reportABRSwitch(800000, kBeyond32Bits + 2000000);
  recorder.uninstall();
  EXPECT_EQ(renditionChange(recorder)["B"].asString(), "800000@" + std::to_string(kInt32Max));
}

TEST(PlatformAdInfo, TypeFiveIsNonLinearDurationArrivesAndAbsentTextsStayEmpty) {
  VQAdInfo ad;
  ad.setAdId("ad-1");
  ad.setAdClient("client");
  // Neither named type has this value. As in the mapper cases, everything there except LINEAR
  // becomes 2, so the report is kept and not dropped as an unknown player or ad state would be.
  ad.setAdType(5);
  ad.setAdDuration(30);
  ad.setAdPodLendth(4);
  ad.setAdPositionInPod(2);
  // 4295467296 does not fit the core's field and must be stored as 2147483647, not as the 500000
  // that its low 32 bits would give.
  ad.setAdBitrate(kBeyond32Bits + 500000);
  ad.setIsBumper(true);
  api().reportAdInfo(ad);
  VQAdvertisementInformation stored;
  ASSERT_TRUE(MetricsStorage::instance()->readAdInformation(stored));
  EXPECT_EQ(stored.adId, "ad-1");
  EXPECT_EQ(stored.adClient, "client");
  EXPECT_EQ(stored.adTitle, "");
  EXPECT_EQ(stored.adType, 2);
  EXPECT_EQ(stored.adDuration, 30);
  EXPECT_EQ(stored.adPodLength, 4);
  EXPECT_EQ(stored.adPositionInPod, 2);
  EXPECT_EQ(stored.adBitrate, kInt32Max);
  EXPECT_TRUE(stored.isBumper);

  // Storing type 1 in between matters for the last check: without it, the 2 expected at the end
  // could be left over from the first report.
  ad.setAdType(LINEAR);
  api().reportAdInfo(ad);
  ASSERT_TRUE(MetricsStorage::instance()->readAdInformation(stored));
  EXPECT_EQ(stored.adType, 1);
  api().reportAdInfo(VQAdInfo());  // a new object's type 0 counts as non-linear
  ASSERT_TRUE(MetricsStorage::instance()->readAdInformation(stored));
  EXPECT_EQ(stored.adType, 2);
}

TEST(PlatformReports, CellularInformationAndLocationChangeNothing) {
  // The first use of the probe resets the metrics store. Doing it now keeps that reset from
  // falling between the two readings of the location.
  ExperienceProbe::getInstance();
  double latitude = 0.0, longitude = 0.0;
  // The location is compared with what it was before and not with fixed numbers, so the test does
  // not depend on which location the store starts with.
  MetricsStorage::instance()->getLocation(latitude, longitude);
  ProbeRecorder recorder;
  recorder.install();
  api().reportCellularInformation(VQCellInfo());
  api().reportLocation(48.85, 2.35);
  recorder.uninstall();
  EXPECT_TRUE(recorder.names().empty());
  double latitudeAfter = 0.0, longitudeAfter = 0.0;
  MetricsStorage::instance()->getLocation(latitudeAfter, longitudeAfter);
  EXPECT_EQ(latitudeAfter, latitude);
  EXPECT_EQ(longitudeAfter, longitude);
}

TEST(PlatformClassMethods, VersionRegistrationAndSubscriber) {
  EXPECT_EQ(VQPathweave::getVersion(), std::string("2"));
  // Registration is state of the whole process, so this expects that no customer has been
  // registered in it yet.
  EXPECT_FALSE(VQPathweave::getRegistrationStatus());
  // An absent player name reaches the core as empty, which refuses the registration.
  VQPathweave::registerVQPathweave(std::nullopt, kCustomerId, "C", std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, false);
  EXPECT_FALSE(VQPathweave::getRegistrationStatus());
  registerCustomerAndDevice();
  EXPECT_TRUE(VQPathweave::getRegistrationStatus());

  std::string customer, id, type, tag;
  // The id decides whether anything is updated: the type and tag passed here are valid, and still
  // "sub-1" and "premium" stay as they were.
  VQPathweave::updateSubscriber(std::nullopt, "other", "other");  // an absent id: nothing
  MetricsStorage::getCustomerInfo(customer, id, type, tag);
  EXPECT_EQ(id, "sub-1");
  EXPECT_EQ(type, "premium");
  // With an id present, all three values are replaced. An absent type and an empty tag both end up
  // as empty text, so "premium" and "tag-1" are cleared and not kept.
  VQPathweave::updateSubscriber("sub-2", std::nullopt, "");
  MetricsStorage::getCustomerInfo(customer, id, type, tag);
  EXPECT_EQ(id, "sub-2");
  EXPECT_EQ(type, "");
  EXPECT_EQ(tag, "");

  std::string brand, model, os, osVersion, carrier, width, height;
  MetricsStorage::getDeviceInfo(brand, model, os, osVersion, carrier, width, height);
  EXPECT_EQ(os, "Linux");
  EXPECT_EQ(width, "1920");
  // The sizes lie beyond both ends of the 32-bit range. Wrapping would give 1920 and 0; saturation
  // gives 2147483647 and -2147483648, which the store returns as text.
  VQPathweave::reportDeviceInfo("B", "M", "Linux", "6.1", std::nullopt, kBeyond32Bits + 1920,
                                -kBeyond32Bits, std::nullopt);
  MetricsStorage::getDeviceInfo(brand, model, os, osVersion, carrier, width, height);
  EXPECT_EQ(width, std::to_string(kInt32Max));
  EXPECT_EQ(height, std::to_string(std::numeric_limits<int32_t>::min()));
}

TEST(PlatformClassMethods, SharedInstanceIsMadeOnceAcrossThreads) {
  std::vector<VQPathweave*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector that already has its full size, so no lock is
    // needed. The elements are read after all the threads have been joined.
    threads.emplace_back([&seen, i] { seen[i] = VQPathweave::getInstance(); });
  }
  for (std::thread& thread : threads) thread.join();
  for (VQPathweave* instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

// ---- session starts and their observers

TEST(PlatformSession, TwoStartsWithTwoObserversEachGetTheirOwnCompletion) {
  Backend backend;
  auto first = std::make_shared<RecordingObserver>();
  auto second = std::make_shared<RecordingObserver>();
  const int64_t firstIndex = startSession(backend, first);
  const int64_t secondIndex = startSession(backend, second);
  ASSERT_GT(firstIndex, 0);
  // Indexes are handed out one after another, and a positive one means that the start was
  // accepted. The observers are told apart by this number when the completions come in.
  ASSERT_EQ(secondIndex, firstIndex + 1);

  ASSERT_TRUE(first->waitFor(1));
  ASSERT_TRUE(second->waitFor(1));
  // The first completes as registered or as older, depending on whether the registrar took it
  // before the second start; either way under its own index, and only once.
  const Notification older = first->seen().at(0);
  EXPECT_EQ(older.cmdId, firstIndex);
  EXPECT_TRUE(older.status == OLDER_SESSION || older.status == REGISTERED) << older.status;
  const Notification current = second->seen().at(0);
  EXPECT_EQ(current.cmdId, secondIndex);
  EXPECT_EQ(current.status, REGISTERED);
  EXPECT_EQ(current.description, kRegisteredText);
  // Checked after both completions have arrived, so a completion sent to the wrong observer would
  // show as a second entry here.
  EXPECT_EQ(first->seen().size(), 1u);
  EXPECT_EQ(second->seen().size(), 1u);
  // Delivered completions release their entries.
  EXPECT_TRUE(waitUntil([] { return recordedObserverCount() == 0; }));
}

TEST(PlatformSession, CompletionForAnUnknownIndexOrStatusIsDroppedWithoutError) {
  // Holding the registration answer keeps the start's own completion away. The observer then stays
  // recorded, and every completion in this test is one that the test sends itself.
  Backend backend(30, /*holdRegistration=*/true);
  auto observer = std::make_shared<RecordingObserver>();
  const int64_t index = startSession(backend, observer);
  ASSERT_GT(index, 0);
  ASSERT_EQ(recordedObserverCount(), 1u);

  // The status is a valid one, so the index alone is the reason for dropping it. The next call
  // tries the other neighbour and passes a null description, which must be tolerated.
  pwSessionInitializationCompletedCallback(static_cast<int>(index) + 1, 1, "stray", false);
  pwSessionInitializationCompletedCallback(static_cast<int>(index) - 1, 2, nullptr, false);
  EXPECT_EQ(heldCompletionCount(), 0u);  // no start in flight: not kept
  EXPECT_EQ(recordedObserverCount(), 1u);
  EXPECT_TRUE(observer->seen().empty());

  // A status the core never gives is dropped with one line; its entry goes with it.
  CapturedStderr err;
  // The index now belongs to a recorded observer, but the status cannot be converted. The entry is
  // removed although the observer is never told, so it does not linger for a completion that has
  // already been used up.
  pwSessionInitializationCompletedCallback(static_cast<int>(index), 7, "seven", false);
  const std::string text = err.release();
  EXPECT_EQ(countOf(text, "sessionInitializationCompleted dropped: status 7 is outside 0 to 3"),
            1u)
      << text;
  EXPECT_EQ(recordedObserverCount(), 0u);
  EXPECT_TRUE(observer->seen().empty());
  // The answer is let go after the last check, so the real completion of this start cannot
  // interfere with the counts above.
  backend.server().releaseHeld();
}

// Test hooks run on the starting thread between the flat API's return and the recording.
std::atomic<bool> gEarlyCompletionHeld{false};

// Blocks the starting thread until the completion has come in, which forces the order that is
// otherwise a rare race: completion first, observer recorded second. A hook returns nothing, so
// the outcome goes into the global flag for the test to check.
void waitForTheCompletionToBeHeld(int64_t) {
  gEarlyCompletionHeld = waitUntil([] { return heldCompletionCount() == 1; });
}

TEST(PlatformSession, CompletionBeforeTheObserverIsRecordedIsDeliveredOnTheStartingThread) {
  Backend backend;
  auto observer = std::make_shared<RecordingObserver>();
  setSessionStartReturnedHook(waitForTheCompletionToBeHeld);
  const int64_t index = startSession(backend, observer);
  // Removed before the first assertion, because a failing ASSERT leaves the test at once and the
  // hook would then act on the session starts of later tests.
  setSessionStartReturnedHook(nullptr);
  ASSERT_TRUE(gEarlyCompletionHeld.load()) << "the registrar never completed the start";

  // Delivered before initializeSession returned, on this thread, and nothing left behind.
  const std::vector<Notification> seen = observer->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cmdId, index);
  EXPECT_EQ(seen[0].status, REGISTERED);
  EXPECT_EQ(seen[0].description, kRegisteredText);
  // The registrar's thread found no observer and could just keep the completion. The starting
  // thread picked it up after recording the observer, and so it is the one that makes the call.
  EXPECT_EQ(seen[0].thread, std::this_thread::get_id());
  EXPECT_EQ(recordedObserverCount(), 0u);
  EXPECT_EQ(heldCompletionCount(), 0u);
}

TEST(PlatformSession, EarlyCompletionWithoutAnObserverIsDropped) {
  Backend backend;
  setSessionStartReturnedHook(waitForTheCompletionToBeHeld);
  // Without an observer there is nothing to record, but the completion held during the start must
  // still be cleared away; otherwise it would remain after the start has returned.
  const int64_t index = startSession(backend, nullptr);
  setSessionStartReturnedHook(nullptr);
  ASSERT_GT(index, 0);
  ASSERT_TRUE(gEarlyCompletionHeld.load());
  EXPECT_EQ(heldCompletionCount(), 0u);
  EXPECT_EQ(recordedObserverCount(), 0u);
}

// While a start is in flight its index is not yet known to the observer table, so even a
// completion for an index 50 higher has to be kept for the moment. The same kind of call without a
// start in flight is dropped at once.
void strayCompletionWhileInFlight(int64_t index) {
  pwSessionInitializationCompletedCallback(static_cast<int>(index) + 50, 1, "stray", false);
  gEarlyCompletionHeld = heldCompletionCount() == 1;
}

TEST(PlatformSession, HeldCompletionOfAnotherIndexIsDroppedWhenTheStartReturns) {
  Backend backend;
  auto observer = std::make_shared<RecordingObserver>();
  setSessionStartReturnedHook(strayCompletionWhileInFlight);
  const int64_t index = startSession(backend, observer);
  setSessionStartReturnedHook(nullptr);
  EXPECT_TRUE(gEarlyCompletionHeld.load()) << "held while the start was in flight";
  // When the start returns, its index is known and the held completion does not match it. It is
  // discarded then, not delivered to this observer and not kept for a later start.
  EXPECT_EQ(heldCompletionCount(), 0u);

  // The start's own completion still comes, to its observer, once.
  ASSERT_TRUE(observer->waitFor(1));
  const std::vector<Notification> seen = observer->seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cmdId, index);
  EXPECT_EQ(seen[0].status, REGISTERED);
}

TEST(PlatformSession, ObserverThatReportsFromInsideItsNotificationDoesNotDeadlock) {
  Backend backend;
  auto observer = std::make_shared<RecordingObserver>();
  std::atomic<bool> reported{false};
  // These calls enter the platform class again from within its own notification. If a lock that
  // they need were held while the observer is called, the notification would never return and the
  // wait below would run out.
  observer->onNotified = [&reported] {
    VQPathweave& instance = *VQPathweave::getInstance();
    instance.reportPlaybackPosition(5000);
    instance.reportBufferingStarted();
    instance.reportBufferingCompleted();
    VQPathweave::reportExperimentName("inside");
    reported = true;
  };
  const int64_t index = startSession(backend, observer);
  ASSERT_TRUE(observer->waitFor(1)) << "the notification did not return";
  EXPECT_TRUE(reported.load());
  EXPECT_EQ(observer->seen().at(0).cmdId, index);

  // The session lock was let go of: calls that take it still return.
  VQPresentationInfo presentation;
  // Repeats the check from outside: a lock left behind by the notification would block one of
  // these calls.
  presentation.setDuration(1000);
  api().setPresentationInformation(presentation);
  api().reportABRSwitch(1, 2);
}

TEST(PlatformSession, AnObserverThatThrowsIsReportedAndTheRegistrarGoesOn) {
  Backend backend;
  auto throwing = std::make_shared<RecordingObserver>();
  // The exception leaves the notification before it is recorded, so this observer's list stays
  // empty. The test therefore waits for the message on stderr instead of using waitFor.
  throwing->onNotified = [] { throw std::runtime_error("boom"); };
  CapturedStderr err;
  ASSERT_GT(startSession(backend, throwing), 0);
  // Uses peek, which reads the text so far and lets capturing go on, because the message is
  // printed by another thread at an unknown time.
  const bool reported = waitUntil(
      [&err] { return err.peek().find("the session observer threw: boom") != std::string::npos; });
  const std::string text = err.release();
  EXPECT_TRUE(reported) << text;

  // A second session shows that the registrar's thread survived. An exception that leaves a
  // thread's function ends the whole process in C++, so it must have been caught around the
  // observer.
  auto next = std::make_shared<RecordingObserver>();
  const int64_t index = startSession(backend, next);
  ASSERT_TRUE(next->waitFor(1));
  EXPECT_EQ(next->seen().at(0).cmdId, index);
  EXPECT_EQ(next->seen().at(0).status, REGISTERED);
}

TEST(PlatformSession, AnyModeStartsTheSessionAsModeZero) {
  Backend backend;
  registerCustomerAndDevice();
  VQPathweave::disableManifestsFetch(true);
  auto observer = std::make_shared<RecordingObserver>();
  // The mode mapper gives no value for 5, but a session start is not dropped for it as a report
  // would be. It goes ahead with mode 0, which the registration request shows as "KDXDisabled".
  const int64_t index =
      api().initializeSession(static_cast<VQKDXMode>(5), backend.registrationUri(), "",
                              std::nullopt, std::nullopt, observer);
  ASSERT_GT(index, 0);
  ASSERT_TRUE(observer->waitFor(1));
  EXPECT_EQ(observer->seen().at(0).status, REGISTERED);
  ASSERT_TRUE(backend.server().waitForRequests(1));
  EXPECT_EQ(backend.server().requests().at(0).params.at("mode"), "KDXDisabled");
}

// ---- one whole measured session through the platform class alone

namespace {

// The playlist addresses are relative, so they resolve against /stream/master.m3u8 to
// /stream/low/index.m3u8 and /stream/high/index.m3u8, the paths that the test scripts. The two
// bandwidths are those used in the switch it reports later.
const char* const kMasterPlaylist =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS=\"avc1.4d401e,mp4a.40.5\"\n"
    "low/index.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
    "high/index.m3u8\n";

// Three segments of 9 seconds and the end marker describe a finished recording of 27 seconds, not
// a live stream. The segments themselves have no scripted answers.
const char* const kMediaPlaylist =
    "#EXTM3U\n"
    "#EXT-X-TARGETDURATION:10\n"
    "#EXTINF:9.0,\nseg0.ts\n"
    "#EXTINF:9.0,\nseg1.ts\n"
    "#EXTINF:9.0,\nseg2.ts\n"
    "#EXT-X-ENDLIST\n";

using vqtest::eventOf;
using vqtest::isStatistics;

// Returns a reference, so callers pass payloads that stay alive in a list of their own while they
// read from it.
const Json::Value& record(const Json::Value& payload) { return vqtest::payloadRecord(payload); }

std::vector<Json::Value> postedPayloads(const vqtest::LoopbackServer& server) {
  return vqtest::postedPayloads(server, kProducePath);
}

// Reads the posts anew on each call, so it can serve as the condition of a wait and notice
// payloads that arrived since the last look.
bool posted(const vqtest::LoopbackServer& server,
            const std::function<bool(const Json::Value&)>& wanted) {
  const std::vector<Json::Value> payloads = postedPayloads(server);
  return std::any_of(payloads.begin(), payloads.end(), wanted);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(PlatformEndToEnd, WholeMeasuredSessionThroughThePlatformClassReachesTheBackEnd) {
  // The interval of one second makes a statistics record fall due within the test; the default of
  // 30 would use up the whole waiting limit.
  Backend backend(/*statsIntervalSec=*/1);
  vqtest::LoopbackServer& server = backend.server();
  // The scripts must be in place before the session starts, because this test leaves playlist
  // downloads on and the core asks for them during the start.
  server.script("/stream/master.m3u8", vqtest::playlistAnswer(kMasterPlaylist));
  server.script("/stream/low/index.m3u8", vqtest::playlistAnswer(kMediaPlaylist));
  server.script("/stream/high/index.m3u8", vqtest::playlistAnswer(kMediaPlaylist));

  registerCustomerAndDevice();
  VQPathweave::reportPlayerInfo("PlatformBrand", "PlatformModel", "1.0");
  VQPathweave::reportBasePlayerInfo("BasePlayer", "2.0");
  // Registering and describing the device and player sends nothing. This makes the registration
  // the first request the server sees, which the checks on requests[0] rely on.
  EXPECT_EQ(server.requestCount(), 0u);

  VQContentMetadata metadata;
  metadata.setAssetId("asset-1");
  metadata.setAssetName("Asset One");
  metadata.setVideoId("video-1");
  metadata.setSeriesTitle("Series");
  auto observer = std::make_shared<RecordingObserver>();
  // A weak pointer does not keep the observer alive. Once the test gives up its own reference, the
  // pointer expires as soon as the last one inside the platform is gone.
  std::weak_ptr<RecordingObserver> held = observer;
  const int64_t index = api().initializeSession(
      KDX_MODE_DISABLED, backend.registrationUri(), server.url("/stream/master.m3u8"),
      std::nullopt, metadata, observer);
  // Expects the first index of the count, so no other session may have been started before it.
  ASSERT_EQ(index, 1);
  ASSERT_TRUE(observer->waitFor(1));
  const Notification completion = observer->seen().at(0);
  EXPECT_EQ(completion.status, REGISTERED);
  EXPECT_EQ(completion.description, kRegisteredText);
  EXPECT_EQ(completion.cmdId, 1);
  // The table let go of the observer once its one completion was delivered.
  observer.reset();
  EXPECT_TRUE(waitUntil([&held] { return held.expired(); }));

  VQPathweave& instance = api();
  instance.reportUserInitiatedPlayback();
  pause(50);
  instance.reportPlayerState(PLAYING);
  instance.reportPlaybackPosition(1000);
  instance.reportABRSwitch(800000, 2000000);
  instance.reportBufferingStarted();
  pause(100);
  instance.reportBufferingCompleted();
  instance.reportPlayerState(PAUSED);
  pause(100);
  instance.reportPlayerState(PLAYING);
  instance.reportPlaybackPosition(11000);
  // Waiting here, before playback is stopped, makes sure that a statistics record is taken while
  // the player is still playing.
  ASSERT_TRUE(waitUntil([&] { return posted(server, isStatistics); }))
      << "no statistics record while playing";
  instance.reportPlayerState(STOPPED);
  // ENDED is the last event reported, so the full list of events is read only after it has
  // arrived. Reading sooner could miss posts still on their way.
  ASSERT_TRUE(waitUntil([&] {
    return posted(server, [](const Json::Value& p) { return eventOf(p) == "ENDED"; });
  }));

  const std::vector<vqtest::RecordedRequest> requests = server.requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, kRegisterPath + kCustomerId);
  EXPECT_EQ(requests[0].params.at("component"), "PlatformComponent");
  EXPECT_EQ(requests[0].params.at("platform"), "Linux");
  EXPECT_EQ(requests[0].params.at("scrnRes"), "1920x1080");
  EXPECT_EQ(requests[1].path, "/stream/master.m3u8");

  std::vector<std::string> events;
  const std::vector<Json::Value> payloads = postedPayloads(server);
  for (const Json::Value& payload : payloads) {
    // Statistics records come by the clock and their number varies from run to run. They are left
    // out so that the order of the reported events can be compared exactly.
    if (!isStatistics(payload)) events.push_back(eventOf(payload));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"ONLOAD", "START", "RENDITION_CHANGE",
                                              "BUFFERING_START", "BUFFERING_COMPLETE", "PAUSE",
                                              "RESUME", "ENDED"}));
  // Covers the statistics records as well as the events: each payload must carry the customer,
  // player and content details. The customer id was registered as text and arrives as the number
  // 42.
  for (const Json::Value& payload : payloads) {
    const Json::Value& part = record(payload);
    EXPECT_EQ(part["sd"]["ci"].asInt(), 42);
    EXPECT_EQ(part["sd"]["pn"].asString(), "PlatformPlayer");
    EXPECT_EQ(part["sd"]["bpn"].asString(), "BasePlayer");
    EXPECT_EQ(part["cif"]["p"].asString(), "Linux");
    EXPECT_EQ(part["cm"]["ai"].asString(), "asset-1");
    EXPECT_EQ(part["cm"]["st"].asString(), "Series");
    // The two variants of the master playlist and the larger of their sizes. No presentation was
    // reported in this test, so these values show that the downloaded playlist was used.
    EXPECT_EQ(part["sif"]["np"].asInt(), 2);
    EXPECT_EQ(part["sif"]["xr"].asString(), "1280x720");
  }
  for (const Json::Value& payload : payloads) {
    if (eventOf(payload) != "RENDITION_CHANGE") continue;
    const Json::Value change = vqtest::parseStrictJson(record(payload)["pe"]["dsc"].asString());
    EXPECT_EQ(change["B"].asString(), "800000@2000000");
    EXPECT_EQ(change["R"].asString(), "640x360@1280x720");
  }
  for (const Json::Value& payload : payloads) {
    if (eventOf(payload) == "ENDED") {
      // The last position was reported as 11000 milliseconds and is sent in seconds.
      EXPECT_DOUBLE_EQ(record(payload)["pe"]["pt"].asDouble(), 11.0);
    }
  }
}
