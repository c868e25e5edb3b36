// The exported flat API: value mappings, structure conversions, the observer adapter, and a
// table that drives every function with null pointers, counts of 0 or less, out-of-range
// enumerations and 1 MB texts inside a registered session, checking that nothing crashes and
// that every record and every posted payload is valid JSON.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "ExperienceProbe.h"
#include "JSONifyPWMetricsRecord.h"
#include "JsonParse.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "MetricsStorage.h"
#include "VQCImplPathweaveObserver.h"
#include "VQCStructsMapping.h"
#include "VQPathweave.h"
#include "vqpathweave_c.h"

using namespace VQPathweaveSDK;

namespace {

constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 1 << 20 is 1,048,576 bytes, the 1 MB used for the huge texts.
constexpr size_t kHugeTextBytes = 1 << 20;
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kProducePath = "/produce";
// Backend scripts its registration answer under kRegisterPath followed by this id, so a session
// registered with another id would ask for a path that has no scripted answer.
const std::string kCustomerId = "42";

// ---- completions reaching the C callback

struct Completion {
  int cmdIdx;
  int status;
  // An owned copy, so a test can read the text after the callback has returned, whatever becomes
  // of the pointer it was given.
  std::string description;
  bool fernwick;
};

// Guards gCompletions, which the callback may fill from another thread while the test reads it.
// Tests count completions from an empty list and expect the first session index to be 1, so each
// one needs fresh globals, as when every test runs in its own process.
std::mutex gCompletionMutex;
std::condition_variable gCompletionChanged;
std::vector<Completion> gCompletions;

// Plain function with the C callback's signature, so it has no object to store into and uses the
// globals. The inner block releases the mutex before notify_all, so a woken waiter does not block
// on it at once.
void onCompleted(int cmdIdx, int status, const char* description, bool fernwick) {
  {
    std::lock_guard<std::mutex> guard(gCompletionMutex);
    // Building a std::string from a null pointer is undefined, so null is replaced. The marker
    // also lets a test tell a null description from an empty one.
    gCompletions.push_back({cmdIdx, status, description != nullptr ? description : "<null>",
                            fernwick});
  }
  gCompletionChanged.notify_all();
}

// Waits for at least n completions in total, not n new ones. The predicate is tested before
// sleeping, so completions that arrived earlier count, and the result is false if the timeout
// passes first.
bool waitForCompletions(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::unique_lock<std::mutex> lock(gCompletionMutex);
  return gCompletionChanged.wait_for(lock, timeout, [&] { return gCompletions.size() >= n; });
}

// Returns a copy made under the lock, so the caller can index it freely while later completions
// are still being added.
std::vector<Completion> completions() {
  std::lock_guard<std::mutex> guard(gCompletionMutex);
  return gCompletions;
}

// ---- records the probe produced

std::mutex gRecordMutex;
std::vector<MetricBundle> gRecords;

// Installs an observer that appends every record to gRecords, whatever the sender role. Records
// made before this call are not seen, so tests call it ahead of the reports they check.
void captureRecords() {
  ExperienceProbe::setRecordObserver([](ExperienceProbe::SenderRole, const MetricBundle& record) {
    std::lock_guard<std::mutex> guard(gRecordMutex);
    gRecords.push_back(record);
  });
}

std::vector<MetricBundle> records() {
  std::lock_guard<std::mutex> guard(gRecordMutex);
  return gRecords;
}

// Lists the events in the order the observer received them, so comparing with a literal vector
// checks order and repetitions as well as presence.
std::vector<std::string> eventNames() {
  std::vector<std::string> names;
  for (const MetricBundle& record : records()) names.push_back(record.metrics.pbEventInfo.event);
  return names;
}

using vqtest::tryParseStrictJson;

// ---- the loopback back end

class Backend {
 public:
  // Scripts two answers: the registration reply and a plain 200 for posted payloads. The reply
  // sends the payloads back to this same server; with an interval of 1 it reads
  // {"producerURL":"<server>/produce","statsInterval":1}. The raw string pieces leave the quotes
  // around the URL open and closed across the concatenation, so edit them together.
  explicit Backend(int statsIntervalSec) {
    server_.script(kRegisterPath + kCustomerId,
                   vqtest::jsonAnswer(R"({"producerURL":")" + server_.url(kProducePath) +
                                      R"(","statsInterval":)" +
                                      std::to_string(statsIntervalSec) + "}"));
    server_.script(kProducePath, vqtest::LoopbackAnswer::with(200, "OK"));
  }

  vqtest::LoopbackServer& server() { return server_; }
  // Ends in a slash and lacks the customer id, while the scripted path includes it; the library is
  // expected to append the id to reach the answer.
  std::string registrationURI() const { return server_.url(kRegisterPath); }

  // Keeps only POST requests, since the registration and any other fetches carry no payload to
  // validate. The bodies come back in the order the server lists the requests.
  std::vector<std::string> postedBodies() const {
    std::vector<std::string> bodies;
    for (const vqtest::RecordedRequest& request : server_.requests()) {
      if (request.method == "POST") bodies.push_back(request.body);
    }
    return bodies;
  }

  // Waits until no request has arrived for a while (bounded), so the sending thread is idle.
  void waitUntilQuiet() const {
    // Quiet means that two counts taken 400 ms apart are equal. Counts of 3, 5 and 5 return after
    // the second sleep. Traffic that goes on past five seconds ends the wait too, without failing
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t seen = server_.requestCount();
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      const size_t now = server_.requestCount();
      if (now == seen) return;
      seen = now;
    }
  }

 private:
  vqtest::LoopbackServer server_;
};

// Returns void because gtest's ASSERT macros need that. The subscriber values "sub", "paid" and
// "tag" given here are the ones NullSubscriberIdChangesNothingAndNullTypeAndTagStoreEmpty reads
// back, so change both together.
void registerCustomerAndDevice() {
  ASSERT_TRUE(c_registerVQPathweave("FlatPlayer", kCustomerId.c_str(), "FlatComponent", "sub",
                                    "example.com", "paid", "tag", 0));
  c_reportDeviceInfo("Brand", "Model", "Linux", "6.1", "Carrier", 1920, 1080, "desktop");
}

// A registered session through the flat API; fails the test when it does not register.
void startRegisteredSession(Backend& backend) {
  // A failed ASSERT inside the helper returns from the helper only and execution goes on here, so
  // the caller has to look at HasFatalFailure after this function.
  registerCustomerAndDevice();
  c_disableManifestsFetch(1);
  const std::string manifest = backend.server().url("/master.m3u8");
  _VQCContentMetadata metadata = {"asset-1", "Asset", "video-1", "vod", nullptr,
                                  nullptr,   nullptr, nullptr,   nullptr};
  // The start returns an index at once, while the outcome comes through onCompleted, so both are
  // checked: first a positive index, then a completion, then its status. Indexing completions()[0]
  // is valid only after the wait has succeeded.
  const int index = c_initializeSession2(0, backend.registrationURI().c_str(), manifest.c_str(),
                                         "", &metadata, onCompleted);
  ASSERT_GT(index, 0);
  ASSERT_TRUE(waitForCompletions(1));
  ASSERT_EQ(completions()[0].status, REGISTERED);
}

}  // namespace

// ---- value mappings

struct MappingCase {
  // The plain integer a C caller would pass; expected holds the C++ enumerator it must become,
  // converted to int so that one struct serves all four mappings.
  int given;
  int expected;
};

// Makes gtest print a failing parameter as two readable numbers instead of raw bytes. gtest finds
// it by argument-dependent lookup, so it has to stay in the same namespace as MappingCase.
void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.given << "->" << c.expected; }

class PlayerStateMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(PlayerStateMapping, UnknownValuesMeanPlaying) {
  EXPECT_EQ(CStructsToCPPStructsMapping::getPlayerState(GetParam().given), GetParam().expected);
}

// 0 to 2 are the defined states. 3 is the first value past them, and with -1 and both integer
// limits it must fall back to PLAYING.
INSTANTIATE_TEST_SUITE_P(Values, PlayerStateMapping,
                         ::testing::Values(MappingCase{0, PLAYING}, MappingCase{1, PAUSED},
                                           MappingCase{2, STOPPED}, MappingCase{3, PLAYING},
                                           MappingCase{-1, PLAYING},
                                           MappingCase{kIntMin, PLAYING},
                                           MappingCase{kIntMax, PLAYING}));

class AdStateMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(AdStateMapping, UnknownValuesMeanAdRequest) {
  EXPECT_EQ(CStructsToCPPStructsMapping::getAdState(GetParam().given), GetParam().expected);
}

// The ad states count from 1, so 0 is already out of range. 15 is the last defined value and 16
// the first beyond it, which falls back to AD_REQUEST like the negative and the maximum input.
INSTANTIATE_TEST_SUITE_P(Values, AdStateMapping,
                         ::testing::Values(MappingCase{1, AD_REQUEST}, MappingCase{2, AD_PLAYING},
                                           MappingCase{15, AD_ENDED}, MappingCase{16, AD_REQUEST},
                                           MappingCase{0, AD_REQUEST},
                                           MappingCase{-3, AD_REQUEST},
                                           MappingCase{kIntMax, AD_REQUEST}));

class NetworkTypeMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(NetworkTypeMapping, UnknownValuesMeanCellular) {
  EXPECT_EQ(CStructsToCPPStructsMapping::getConnectionInfo(GetParam().given),
            GetParam().expected);
}

// The defined range runs from 0 to 8 here, so 8 and 9 test both sides of its upper edge. Because 0
// itself means CELLULAR, the fallback for unknown values gives the same result as a valid 0.
INSTANTIATE_TEST_SUITE_P(Values, NetworkTypeMapping,
                         ::testing::Values(MappingCase{0, CELLULAR}, MappingCase{1, CELLULAR_2G},
                                           MappingCase{7, WIFI}, MappingCase{8, WIRED_NETWORK},
                                           MappingCase{9, CELLULAR}, MappingCase{-1, CELLULAR},
                                           MappingCase{kIntMin, CELLULAR}));

class MetricMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MetricMapping, UnknownValuesMeanLatency) {
  EXPECT_EQ(CStructsToCPPStructsMapping::getOverridableMetric(GetParam().given),
            GetParam().expected);
}

// 1 maps to its own enumerator, UNSUPPORTED_METRIC, and is not folded into the fallback. Values
// outside the defined ones, here 7 and -1, are treated as LATENCY.
INSTANTIATE_TEST_SUITE_P(Values, MetricMapping,
                         ::testing::Values(MappingCase{0, LATENCY},
                                           MappingCase{1, UNSUPPORTED_METRIC},
                                           MappingCase{2, MANIFEST_URL},
                                           MappingCase{3, DRM_PROTECTION}, MappingCase{7, LATENCY},
                                           MappingCase{-1, LATENCY}));

// The mappings as the core sees them, through the exported functions.

TEST(FlatReports, PlayerStateThreeStartsPlaybackAndOneThenTwoPauseAndEnd) {
  // Traces the fallback through the core: 3 is taken as playing and gives START, 1 gives PAUSE, -1
  // is taken as playing again and so gives RESUME, and 2 gives ENDED. ONLOAD comes from the
  // user-initiated playback call before them.
  captureRecords();
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(3);
  c_reportPlayerState(1);
  c_reportPlayerState(-1);
  c_reportPlayerState(2);
  EXPECT_EQ(eventNames(),
            (std::vector<std::string>{"ONLOAD", "START", "PAUSE", "RESUME", "ENDED"}));
}

TEST(FlatReports, NetworkTypeNineIsRecordedAsCellular) {
  // Storing "Wifi" first makes the next check meaningful: "Cellular" after 9 must then result from
  // that call and cannot be a value left from before.
  c_reportNetworkType(7);
  EXPECT_EQ(MetricsStorage::instance()->getNetworkType(), "Wifi");
  c_reportNetworkType(9);
  EXPECT_EQ(MetricsStorage::instance()->getNetworkType(), "Cellular");
  c_reportNetworkType(8);
  EXPECT_EQ(MetricsStorage::instance()->getNetworkType(), "WiredNetwork");
}

TEST(FlatReports, MetricSevenOverridesTheLatency) {
  // 7 is not a defined metric and so falls back to latency, and the text is parsed as a number.
  // The value is reported before playback starts, so the check also shows that starting playback
  // does not replace it with a measured latency.
  c_reportMetricValue(7, "1234");
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);
  EXPECT_EQ(MetricsStorage::instance()->getLatency(), 1234);
}

TEST(FlatReports, MetricTwoSetsTheManifestURL) {
  c_reportMetricValue(2, "http://127.0.0.1/other.m3u8");
  std::string url;
  MetricsStorage::instance()->getManifestURL(url);
  EXPECT_EQ(url, "http://127.0.0.1/other.m3u8");
}

TEST(FlatReports, AnyDimensionReportsTheCDN) {
  captureRecords();
  // The dimension number does not select anything: 5 is simply passed along with the CDN name. The
  // playback call that follows makes a record in which the stored name can be observed.
  c_reportDimensionString(5, "cdn.example");
  c_reportUserInitiatedPlayback();
  const std::vector<MetricBundle> seen = records();
  // Must be fatal, because back() on an empty vector is undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().metrics.clientInfo.cdn, "cdn.example");
}

TEST(FlatReports, AdStatesOneAndSixteenRequestAndFifteenEnds) {
  captureRecords();
  c_reportAdState(1);
  // 16 falls back to a request, so two AD_REQUEST events are expected in a row; a repeated state
  // is recorded again and not merged with the first.
  c_reportAdState(16);
  c_reportAdState(15);
  EXPECT_EQ(eventNames(), (std::vector<std::string>{"AD_REQUEST", "AD_REQUEST", "AD_ENDED"}));
}

TEST(FlatReports, NullSubscriberIdChangesNothingAndNullTypeAndTagStoreEmpty) {
  registerCustomerAndDevice();
  std::string customer, id, type, tag;
  // A null id makes the whole update void: the type and tag "other" are dropped too, and the three
  // values from registration remain.
  c_updateSubscriber(nullptr, "other", "other");
  MetricsStorage::getCustomerInfo(customer, id, type, tag);
  EXPECT_EQ(id, "sub");
  EXPECT_EQ(type, "paid");
  EXPECT_EQ(tag, "tag");

  // With an id present all three values are replaced. Null type and tag are stored as empty texts
  // and do not keep "paid" and "tag".
  c_updateSubscriber("new", nullptr, nullptr);
  MetricsStorage::getCustomerInfo(customer, id, type, tag);
  EXPECT_EQ(id, "new");
  EXPECT_EQ(type, "");
  EXPECT_EQ(tag, "");
}

TEST(FlatReports, RenditionLeavesTheCallersCodecTextsIntact) {
  // Writable arrays and not string literals, so a conversion that wrote through these pointers
  // would change the text and fail the comparison below instead of causing undefined behaviour.
  char audio[] = "mp4a.40.2";
  char video[] = "avc1.4d401f";
  const _VQCRenditionInfo rendition = {2000000, 1280, 720, 29.97, audio, video};
  captureRecords();
  c_reportRenditionInformation(&rendition);
  c_reportRenditionInformation(nullptr);
  EXPECT_STREQ(rendition.aCodec, "mp4a.40.2");
  EXPECT_STREQ(rendition.vCodec, "avc1.4d401f");
  // Compares addresses, not characters: the pointer in the caller's struct must still refer to the
  // caller's own array.
  EXPECT_EQ(rendition.aCodec, audio);
}

TEST(FlatReports, VersionIsTwoAndStaysValid) {
  const char* first = c_getVersion();
  EXPECT_STREQ(first, "2");
  // EXPECT_EQ on two char pointers compares the addresses. Both calls must return the same
  // storage, so a C caller can hold on to the pointer across calls.
  EXPECT_EQ(first, c_getVersion());
}

TEST(FlatReports, EndpointsReturnOneAndSwitchCustomerRoutingOn) {
  // Both setters run before the routing flag is read, so this shows the state after the pair and
  // does not tell which of the two switched it on.
  EXPECT_EQ(c_setPelloraEndpoint("http://127.0.0.1:1/p", "k", "s", "c"), 1);
  EXPECT_EQ(c_setQuaymarkEndpoint("http://127.0.0.1:1/q", "t", "p", "c"), 1);
  EXPECT_TRUE(MetricsStorage::instance()->isCustomerRoutingEnabled());
}

// ---- initialisers and structure conversions

TEST(Initialisers, SetUnsetValuesAndIgnoreNull) {
  // Every member starts with a value other than its unset one, so a member that the initialiser
  // skipped would show up in the checks.
  _VQCChunkInfo chunk = {1, 2, 3, 4, 5, 6, 7, "x"};
  c_initChunkInfo(&chunk);
  EXPECT_EQ(chunk.trackIdx, -1);
  EXPECT_EQ(chunk.duration, -1);
  EXPECT_EQ(chunk.resourceURL, nullptr);

  _VQCChunkInfo* chunks[1] = {&chunk};
  // The count and the array must be reset together. A count of -1 with a null array is what the
  // conversion treats as having no chunks.
  _VQCRepresentation representation = {1, 2, 3, 4, "c", chunks, 1};
  c_initRepresentationInfo(&representation);
  EXPECT_EQ(representation.bitrate, -1);
  EXPECT_EQ(representation.height, -1);
  EXPECT_EQ(representation.codecIdentifier, nullptr);
  EXPECT_EQ(representation.chunks, nullptr);
  EXPECT_EQ(representation.chunkCount, -1);

  _VQCRepresentation* list[1] = {&representation};
  _VQCPresentationInfo presentation = {1, 5000, 1, list};
  c_initPresentationInfo(&presentation);
  EXPECT_EQ(presentation.isLive, 0);
  EXPECT_EQ(presentation.duration, -1);
  EXPECT_EQ(presentation.representationCount, -1);
  EXPECT_EQ(presentation.representations, nullptr);

  c_initChunkInfo(nullptr);
  c_initRepresentationInfo(nullptr);
  c_initPresentationInfo(nullptr);
}

TEST(PresentationConversion, CopiesRepresentationsAndChunksUpToTheirCounts) {
  _VQCChunkInfo first = {0, 800000, 7, 0, 0, 99, 6, "seg7.ts"};
  _VQCChunkInfo second = {0, 800000, 8, 6, 100, 199, 6, nullptr};
  // A null entry in the middle still takes up a place in the count: a count of 3 covers first,
  // null and second, so two chunks are copied and second becomes index 1.
  _VQCChunkInfo* chunks[3] = {&first, nullptr, &second};
  _VQCRepresentation low = {0, 800000, 640, 360, "avc1", chunks, 3};
  _VQCRepresentation bare = {1, 2000000, 1280, 720, nullptr, nullptr, 0};
  _VQCRepresentation ignored = {2, 1, 1, 1, "beyond the count", nullptr, 0};
  _VQCRepresentation* list[3] = {&low, &bare, &ignored};
  // 7 checks that any non-zero isLive means live, and the count of 2 must keep the third entry out
  // although the array holds it. The negative duration must keep its sign when it is widened to
  // the C++ type.
  const _VQCPresentationInfo plain = {7, -2000000000, 2, list};

  VQPresentationInfo info;
  CStructsToCPPStructsMapping::getPresentation(plain, info);
  EXPECT_TRUE(info.isLive);
  EXPECT_EQ(info.duration, -2000000000LL);
  ASSERT_EQ(info.representations.size(), 2u);
  const VQRepresentation& copied = *info.representations[0];
  EXPECT_EQ(copied.bitrate, 800000);
  EXPECT_STREQ(copied.codecIdentifier, "avc1");
  // Compares the addresses: the copy must own its text, because a C caller may release its
  // structures once the call is over.
  EXPECT_NE(copied.codecIdentifier, low.codecIdentifier);
  ASSERT_EQ(copied.chunkInfos.size(), 2u);  // the null entry is skipped
  EXPECT_EQ(copied.chunkInfos[0]->sequence, 7);
  EXPECT_STREQ(copied.chunkInfos[0]->resourceURL, "seg7.ts");
  EXPECT_EQ(copied.chunkInfos[1]->endByte, 199);
  EXPECT_EQ(copied.chunkInfos[1]->resourceURL, nullptr);
  EXPECT_TRUE(info.representations[1]->chunkInfos.empty());
  // A null codec stays null in the copy and does not turn into an empty text, as opposed to the
  // texts of the ad conversion.
  EXPECT_EQ(info.representations[1]->codecIdentifier, nullptr);
}

TEST(PresentationConversion, CountsOfZeroOrLessAndNullArraysGiveNothing) {
  _VQCRepresentation rep = {0, 1, 1, 1, "c", nullptr, 5};  // null chunks despite the count
  _VQCRepresentation* list[1] = {&rep};
  // The array holds a valid entry each time, so only the count can keep the result empty.
  // Converted to an unsigned size without a check, kIntMin would turn into an enormous loop bound.
  for (int count : {0, -1, kIntMin}) {
    const _VQCPresentationInfo plain = {0, 1000, count, list};
    VQPresentationInfo info;
    CStructsToCPPStructsMapping::getPresentation(plain, info);
    EXPECT_TRUE(info.representations.empty()) << count;
    EXPECT_FALSE(info.isLive);
  }
  const _VQCPresentationInfo nullList = {0, 1000, 3, nullptr};
  VQPresentationInfo info;
  CStructsToCPPStructsMapping::getPresentation(nullList, info);
  EXPECT_TRUE(info.representations.empty());

  // A representation whose chunk array is null is itself kept, and only its chunk list is empty,
  // even though it claims five chunks. The info object is reused from the null-list case, which
  // has just been shown to leave it empty.
  const _VQCPresentationInfo one = {0, 1000, 1, list};
  CStructsToCPPStructsMapping::getPresentation(one, info);
  ASSERT_EQ(info.representations.size(), 1u);
  EXPECT_TRUE(info.representations[0]->chunkInfos.empty());
}

TEST(ContentMetadataConversion, NullAndEmptyTextsStayUnset) {
  // Covers both ways a text can be missing: the empty asset name and the null video id must each
  // end up as a null pointer, while texts with content are copied.
  const _VQCContentMetadata plain = {"a", "", nullptr, "vod", "widevine", "3", "drama", "1",
                                     "Series"};
  VQContentMetadata metadata;
  CStructsToCPPStructsMapping::getContentMetadata(plain, metadata);
  EXPECT_STREQ(metadata.assetID, "a");
  EXPECT_EQ(metadata.assetName, nullptr);
  EXPECT_EQ(metadata.videoId, nullptr);
  EXPECT_STREQ(metadata.drmProtection, "widevine");
  EXPECT_STREQ(metadata.episodeNumber, "3");
  EXPECT_STREQ(metadata.seriesTitle, "Series");
}

TEST(AdInfoConversion, NullTextsStayEmptyDurationTruncatesAndTypeThreeIsNonLinear) {
  _VQCAdInfo plain = {};
  plain.adClient = "client";
  plain.adId = "ad-1";
  plain.adTitle = nullptr;
  // 3 in the C struct becomes 2 in the C++ one, whereas 1 stays 1, as the second conversion below
  // shows, so the number is translated and not merely copied.
  plain.adType = 3;
  plain.adDuration = 29.9;
  plain.adPositionInPod = 2;
  plain.adPodIndex = 1;
  plain.adPodLendth = 4;
  plain.isBumper = true;
  plain.adBitrate = 500000;
  plain.adScheduleTime = 30;
  VQAdInfo info;
  CStructsToCPPStructsMapping::getAdInfo(plain, info);
  EXPECT_EQ(info.adClient, "client");
  EXPECT_EQ(info.adId, "ad-1");
  EXPECT_EQ(info.adTitle, "");
  EXPECT_EQ(info.adType, 2);
  EXPECT_EQ(info.adDuration, 29);
  EXPECT_EQ(info.adPositionInPod, 2);
  EXPECT_EQ(info.adPodIndex, 1);
  EXPECT_EQ(info.adPodLength, 4);
  EXPECT_TRUE(info.isBumper);
  EXPECT_EQ(info.adBitrate, 500000);
  EXPECT_EQ(info.adScheduleTime, 30);

  plain.adType = 1;
  // Converts into the same info object again, so the new type has to overwrite the 2 left by the
  // first conversion.
  CStructsToCPPStructsMapping::getAdInfo(plain, info);
  EXPECT_EQ(info.adType, 1);
}

struct DurationCase {
  double seconds;
  int32_t expected;
};

// Prints only the input, which is enough to identify the case, as gtest already shows the expected
// and actual values on a failure.
void PrintTo(const DurationCase& c, std::ostream* out) { *out << c.seconds; }

class AdDurationTruncation : public ::testing::TestWithParam<DurationCase> {};

TEST_P(AdDurationTruncation, TowardZeroAndBoundedForValuesBeyondThirtyTwoBits) {
  EXPECT_EQ(CStructsToCPPStructsMapping::truncateAdDuration(GetParam().seconds),
            GetParam().expected);
}

// Converting a double that does not fit into an int is undefined in C++, so such values must be
// bounded first: 1e300 and infinity give the largest int, their negatives the smallest. NaN
// compares false with everything, so range checks alone would miss it, and it gives -1. Truncation
// goes toward zero, so -29.9 becomes -29 and not -30.
INSTANTIATE_TEST_SUITE_P(
    Values, AdDurationTruncation,
    ::testing::Values(DurationCase{29.9, 29}, DurationCase{-29.9, -29}, DurationCase{0.0, 0},
                      DurationCase{kNaN, -1}, DurationCase{kInf, kIntMax},
                      DurationCase{-kInf, kIntMin}, DurationCase{1e300, kIntMax},
                      DurationCase{-1e300, kIntMin}));

// ---- observer adapter

TEST(ObserverAdapter, StatusOutsideZeroToThreeIsHandedOnAsOne) {
  VQCImplPathweaveObserver adapter;
  adapter.setCallback(onCompleted);
  // The cast forces a status that the enumeration does not define. The callback must receive 1 for
  // it, while the in-range 3 and 0 of the next two calls pass unchanged.
  adapter.sessionInitializationCompleted(4, static_cast<VQPathweaveInitializationStatus>(7),
                                         "seven", true);
  adapter.sessionInitializationCompleted(5, OLDER_SESSION, "older", false);
  adapter.sessionInitializationCompleted(6, STATUS_NONE, nullptr, false);
  const std::vector<Completion> seen = completions();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].cmdIdx, 4);
  EXPECT_EQ(seen[0].status, 1);
  EXPECT_EQ(seen[0].description, "seven");
  EXPECT_TRUE(seen[0].fernwick);
  EXPECT_EQ(seen[1].status, 3);
  EXPECT_EQ(seen[2].status, 0);
  // onCompleted would have stored "<null>" for a null pointer, so an empty text proves that the
  // adapter replaced the null description before calling the C callback.
  EXPECT_EQ(seen[2].description, "");
  EXPECT_EQ(VQCImplPathweaveObserver::statusHandedOn(-1), 1);
  EXPECT_EQ(VQCImplPathweaveObserver::statusHandedOn(2), 2);
}

TEST(ObserverAdapter, NullCallbackDoesNothing) {
  VQCImplPathweaveObserver adapter;
  // Covers an adapter that was never given a callback; the last call covers one whose callback was
  // set and then cleared. Neither may reach onCompleted.
  adapter.sessionInitializationCompleted(1, REGISTERED, "x", true);
  adapter.setCallback(onCompleted);
  adapter.setCallback(nullptr);
  adapter.sessionInitializationCompleted(1, REGISTERED, "x", true);
  EXPECT_TRUE(completions().empty());
}

TEST(ObserverAdapter, CreatedOnceWhenThreadsRace) {
  // Sized before the threads start, so the vector never reallocates and every thread writes only
  // its own element. No lock is needed for that, provided all threads are joined before the
  // elements are read.
  std::vector<VQCImplPathweaveObserver*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = vqsdkObserver(); });
  }
  for (std::thread& thread : threads) thread.join();
  // A set keeps one copy of equal pointers, so a size of 1 means that all eight threads received
  // the same adapter.
  EXPECT_EQ(std::set<VQCImplPathweaveObserver*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(g_vqsdkObserver.load(), seen[0]);
}

// ---- session start through the flat API

TEST(FlatSessionStart, ModeFiveStartsExactlyAsModeZeroAndEachStartReplacesTheCallback) {
  // With a short interval, payload posts could satisfy the wait for two requests at the end in
  // place of the second registration.
  Backend backend(30);
  registerCustomerAndDevice();
  c_disableManifestsFetch(1);
  // Tracing has to be on before the start and stderr captured around it, because the mode the core
  // was given is read from the trace text. The capture is released before tracing is switched off.
  c_enableLogTrace(1);
  CapturedStderr err;
  const int index = c_initializeSession2(5, backend.registrationURI().c_str(), "", nullptr,
                                         nullptr, onCompleted);
  const std::string trace = err.release();
  c_enableLogTrace(0);
  EXPECT_EQ(index, 1);
  // 5 was passed, yet the core must log 0. The comma after the digit is part of the match, so a
  // longer number that begins with 0 would not pass.
  EXPECT_NE(trace.find(" initializeSession mode=0,"), std::string::npos) << trace;
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(completions()[0].cmdIdx, 1);
  EXPECT_EQ(completions()[0].status, REGISTERED);
  EXPECT_EQ(completions()[0].description, "Registration of VQPathweaver SDK Successfull.");
  ASSERT_TRUE(backend.server().waitForRequests(1));
  // The mode is checked a second time in the request the server received, which does not depend on
  // the trace format.
  EXPECT_EQ(backend.server().requests()[0].params.at("mode"), "KDXDisabled");
  EXPECT_EQ(g_vqsdkObserver.load()->callback(), &onCompleted);

  // A second start with no callback: the adapter stays, its callback is gone.
  VQCImplPathweaveObserver* adapter = g_vqsdkObserver.load();
  // The index counts the starts, so the second one gives 2. Passing no callback must clear the old
  // one, otherwise the first caller would be notified about a session it did not start.
  EXPECT_EQ(c_initializeSession2(0, backend.registrationURI().c_str(), "", "", nullptr, nullptr),
            2);
  EXPECT_EQ(g_vqsdkObserver.load(), adapter);
  EXPECT_EQ(adapter->callback(), nullptr);
  // Lets the second registration reach the server before the backend is destroyed at the end of
  // the test.
  ASSERT_TRUE(backend.server().waitForRequests(2));
}

TEST(FlatSessionStart, MissingRegistrationURIReachesTheCallbackAsFailed) {
  registerCustomerAndDevice();
  // The call itself still returns a normal index, 1, for a start that cannot succeed. The failure
  // is visible only through the callback, so a caller must not take a positive index as success.
  EXPECT_EQ(c_initializeSession2(0, nullptr, nullptr, nullptr, nullptr, onCompleted), 1);
  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(completions()[0].status, REGISTRATION_FAILED);
}

// ---- bad input: every function, inside a registered session

struct BadInputCase {
  // Also used as the gtest name of the case, so it must be unique in the table and made of
  // letters, digits and underscores only.
  const char* function;
  // Runs twice in each test, once before playback and once during it, so it must not depend on
  // being the first call.
  std::function<void(const std::string& huge, Backend& backend)> call;
  // Set to false only for a case that replaces the registered session with failing ones; for such
  // a case the test does not insist that any payload was posted.
  bool keepsTheSessionRegistered = true;
};

void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.function; }

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

// Runs one table entry within a complete view and then validates everything it produced. Crashes
// need no explicit check, since they end the test program. Records are captured before the session
// starts, so those made during the start are validated too.
TEST_P(BadInput, NeverCrashesAndEveryRecordAndPayloadIsValidJson) {
  const std::string huge(kHugeTextBytes, 'x');
  // An interval of 1 lets payloads go out while the test is running, which the non-empty check on
  // the posted bodies depends on.
  Backend backend(1);
  captureRecords();
  startRegisteredSession(backend);
  // The ASSERT macros in the helper only leave the helper, so the test has to stop itself here
  // when no session was registered.
  if (HasFatalFailure()) return;

  // Once before playback starts and once while it plays, then a view that ends.
  GetParam().call(huge, backend);
  c_reportUserInitiatedPlayback();
  c_reportPlayerState(0);
  GetParam().call(huge, backend);
  // Ordinary reports after the bad ones: they show that the session still works and produce
  // further records that carry any odd values stored earlier.
  c_reportBufferingStarted();
  c_reportBufferingCompleted();
  c_reportPlayerState(2);
  // Undoes whatever the c_enableLogTrace case left switched on before the test waits for the
  // remaining requests.
  c_enableLogTrace(0);
  backend.waitUntilQuiet();

  for (const MetricBundle& record : records()) {
    std::string text, error;
    // A record may be declined by the converter, and this is not a failure; the parser judges only
    // text that was really produced.
    if (JSONifyPWMetricsRecord::getJsonifiedString(record, text)) {
      EXPECT_TRUE(tryParseStrictJson(text, &error))
          << record.metrics.pbEventInfo.event << ": " << error;
    }
  }
  const std::vector<std::string> bodies = backend.postedBodies();
  // Without this check the loop below would pass without looking at anything if no payload had
  // been sent.
  if (GetParam().keepsTheSessionRegistered) {
    EXPECT_FALSE(bodies.empty());
  }
  for (const std::string& body : bodies) {
    std::string error;
    // Bodies can contain texts of 1 MB, so the failure message shows only the first 200
    // characters.
    EXPECT_TRUE(tryParseStrictJson(body, &error)) << error << " in " << body.substr(0, 200);
  }
}

namespace {

// Every function of the flat API with null pointers, zero and negative counts, out-of-range
// values and 1 MB texts (the URLs point at the loopback server, so nothing leaves the host).
std::vector<BadInputCase> badInputCases() {
  using B = Backend;
  // Each entry pairs a function name with a call that gets the shared huge text and the backend.
  // Strings and structs built inside a lambda are gone when it returns, although the session goes
  // on, so a pointer that the library kept past the call would dangle. The second run and the
  // playback that follows make such use more likely to show.
  std::vector<BadInputCase> cases = {
      {"c_initChunkInfo", [](const std::string&, B&) { c_initChunkInfo(nullptr); }},
      {"c_initRepresentationInfo",
       [](const std::string&, B&) { c_initRepresentationInfo(nullptr); }},
      {"c_initPresentationInfo", [](const std::string&, B&) { c_initPresentationInfo(nullptr); }},
      {"c_getVersion", [](const std::string&, B&) { EXPECT_STREQ(c_getVersion(), "2"); }},
      {"c_getRegistrationStatus",
       [](const std::string&, B&) { EXPECT_TRUE(c_getRegistrationStatus()); }},
      {"c_registerVQPathweave",
       [](const std::string& huge, B&) {
         // The refused registration must leave the running session usable, since payloads are
         // still required afterwards.
         EXPECT_FALSE(c_registerVQPathweave(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, kIntMin));
         // The customer id stays "42" while the other texts are huge, so this call is accepted and
         // the id in use does not change.
         EXPECT_TRUE(c_registerVQPathweave(huge.c_str(), "42", huge.c_str(), huge.c_str(),
                                           huge.c_str(), huge.c_str(), huge.c_str(), -1));
       }},
      {"c_setPelloraEndpoint",
       [](const std::string& huge, B& backend) {
         c_setPelloraEndpoint(nullptr, nullptr, nullptr, nullptr);
         // The huge part is placed in the query, so the host and path remain valid and the size
         // alone is the unusual thing about the URL.
         const std::string url = backend.server().url("/pellora?") + huge;
         c_setPelloraEndpoint(url.c_str(), huge.c_str(), huge.c_str(), huge.c_str());
       }},
      {"c_setQuaymarkEndpoint",
       [](const std::string& huge, B& backend) {
         c_setQuaymarkEndpoint(nullptr, nullptr, nullptr, nullptr);
         const std::string url = backend.server().url("/quaymark?") + huge;
         c_setQuaymarkEndpoint(url.c_str(), huge.c_str(), huge.c_str(), huge.c_str());
       }},
      {"c_updateSubscriber",
       [](const std::string& huge, B&) {
         c_updateSubscriber(nullptr, nullptr, nullptr);
         // An empty id is a separate case from the null one above, which leaves the stored
         // subscriber as it was; the null type and tag come along with it.
         c_updateSubscriber("", nullptr, nullptr);
         c_updateSubscriber(huge.c_str(), huge.c_str(), huge.c_str());
       }},
      {"c_reportDeviceInfo",
       [](const std::string& huge, B&) {
         c_reportDeviceInfo(nullptr, nullptr, nullptr, nullptr, nullptr, kIntMin, kIntMax,
                            nullptr);
         c_reportDeviceInfo(huge.c_str(), huge.c_str(), huge.c_str(), huge.c_str(), huge.c_str(),
                            -1, -1, huge.c_str());
       }},
      {"c_reportExperimentName",
       [](const std::string& huge, B&) {
         c_reportExperimentName(nullptr);
         c_reportExperimentName(huge.c_str());
       }},
      {"c_reportSubPropertyID",
       [](const std::string& huge, B&) {
         c_reportSubPropertyID(nullptr);
         c_reportSubPropertyID(huge.c_str());
       }},
      {"c_reportViewSessionID",
       [](const std::string& huge, B&) {
         c_reportViewSessionID(nullptr);
         c_reportViewSessionID(huge.c_str());
       }},
      {"c_reportAppSessionID",
       [](const std::string& huge, B&) {
         c_reportAppSessionID(nullptr);
         c_reportAppSessionID(huge.c_str());
       }},
      {"c_reportPreload", [](const std::string&, B&) { c_reportPreload(true); }},
      {"c_reportBasePlayerInfo",
       [](const std::string& huge, B&) {
         c_reportBasePlayerInfo(nullptr, nullptr);
         c_reportBasePlayerInfo(huge.c_str(), huge.c_str());
       }},
      {"c_reportPlayerInfo",
       [](const std::string& huge, B&) {
         c_reportPlayerInfo(nullptr, nullptr, nullptr);
         c_reportPlayerInfo(huge.c_str(), huge.c_str(), huge.c_str());
       }},
      {"c_initializeSession2",
       [](const std::string& huge, B& backend) {
         // A start without any text fails its registration; one with huge texts is refused by
         // the server (its URL is far too long). Neither may crash.
         c_initializeSession2(kIntMin, nullptr, nullptr, nullptr, nullptr, nullptr);
         const _VQCContentMetadata metadata = {huge.c_str(), huge.c_str(), huge.c_str(),
                                               huge.c_str(), huge.c_str(), huge.c_str(),
                                               huge.c_str(), huge.c_str(), huge.c_str()};
         // Keeps the trailing slash of the normal registration URI, after which the customer id is
         // expected.
         const std::string uri = backend.registrationURI() + huge + "/";
         const std::string manifest = backend.server().url("/m.m3u8?") + huge;
         c_initializeSession2(-1, uri.c_str(), manifest.c_str(), huge.c_str(), &metadata,
                              onCompleted);
       },
       false},
      {"c_setPresentationInformation",
       [](const std::string& huge, B&) {
         c_setPresentationInformation(nullptr);
         // A negative count with a null array, followed by a positive count with a null array:
         // checking only one of the two would not cover both structures.
         const _VQCPresentationInfo none = {kIntMin, kIntMin, -5, nullptr};
         c_setPresentationInformation(&none);
         const _VQCPresentationInfo nullList = {1, 0, 3, nullptr};
         c_setPresentationInformation(&nullList);
         _VQCChunkInfo chunk = {kIntMin, kIntMax, -1, -1, kIntMax, kIntMin, 0, huge.c_str()};
         // The null entry lies within the count of 2, so it is really visited, as is the one
         // between the two representations in the list below.
         _VQCChunkInfo* chunks[2] = {&chunk, nullptr};
         _VQCRepresentation hugeCodec = {kIntMax, kIntMax, kIntMax, kIntMax, huge.c_str(), chunks,
                                         2};
         // Combines a negative chunk count with a null chunk array inside a representation that is
         // itself valid and has to be processed.
         _VQCRepresentation negative = {-1, kIntMin, -1, -1, nullptr, nullptr, kIntMin};
         _VQCRepresentation* list[3] = {&hugeCodec, nullptr, &negative};
         const _VQCPresentationInfo odd = {-1, kIntMax, 3, list};
         c_setPresentationInformation(&odd);
       }},
      {"c_reportRenditionInformation",
       [](const std::string& huge, B&) {
         c_reportRenditionInformation(nullptr);
         const _VQCRenditionInfo empty = {0, 0, 0, 0.0, nullptr, nullptr};
         c_reportRenditionInformation(&empty);
         // JSON has no notation for infinity or NaN. If the frame rate of this struct or of the
         // one below were written out unchanged, the strict parser would reject the record.
         const _VQCRenditionInfo odd = {std::numeric_limits<int64_t>::min(), kIntMin, kIntMax,
                                        kInf, huge.c_str(), huge.c_str()};
         c_reportRenditionInformation(&odd);
         const _VQCRenditionInfo nan = {std::numeric_limits<int64_t>::max(), kIntMax, kIntMax,
                                        kNaN, "", ""};
         c_reportRenditionInformation(&nan);
       }},
      {"c_reportChunkRequest",
       [](const std::string& huge, B&) {
         c_reportChunkRequest(nullptr);
         const _VQCChunkInfo odd = {kIntMin, kIntMin, kIntMin, kIntMin, kIntMin, kIntMin, kIntMin,
                                    huge.c_str()};
         c_reportChunkRequest(&odd);
       }},
      {"c_reportDownloadRate",
       [](const std::string&, B&) {
         c_reportDownloadRate(kIntMin);
         c_reportDownloadRate(kIntMax);
       }},
      {"c_reportCustomMetadata",
       [](const std::string& huge, B&) {
         c_reportCustomMetadata(nullptr, nullptr);
         c_reportCustomMetadata(huge.c_str(), huge.c_str());
         // Quotes, backslashes and control characters must be escaped inside a JSON string, and
         // the bytes FF and FE cannot occur in valid UTF-8. The space after \xfe also ends the
         // escape, as a hex digit in that place would be read as part of it.
         c_reportCustomMetadata("quote\"back\\slash\x01", "\xff\xfe not UTF-8");
       }},
      {"c_reportPlaybackPosition",
       [](const std::string&, B&) {
         c_reportPlaybackPosition(kIntMin);
         c_reportPlaybackPosition(kIntMax);
       }},
      {"c_reportNetworkType",
       [](const std::string&, B&) {
         c_reportNetworkType(kIntMin);
         c_reportNetworkType(kIntMax);
         c_reportNetworkType(-1);
       }},
      {"c_reportMetricValue",
       [](const std::string& huge, B&) {
         c_reportMetricValue(kIntMin, nullptr);
         // A text that is no number at all, followed by one with too many digits for a 64-bit
         // integer: the two ways in which parsing the latency can fail.
         c_reportMetricValue(0, huge.c_str());
         c_reportMetricValue(0, "99999999999999999999999");
         c_reportMetricValue(1, huge.c_str());
         c_reportMetricValue(2, nullptr);
         c_reportMetricValue(3, huge.c_str());
       }},
      {"c_reportDimensionString",
       [](const std::string& huge, B&) {
         c_reportDimensionString(kIntMin, nullptr);
         c_reportDimensionString(5, huge.c_str());
       }},
      {"c_reportPlayerState",
       [](const std::string&, B&) {
         // The first four values all mean playing, so this repeats one state several times, then
         // pauses and resumes. Ending on 0 leaves the player in the playing state.
         for (int state : {kIntMin, -1, 3, kIntMax, 1, 0}) c_reportPlayerState(state);
       }},
      {"c_reportBufferingStarted",
       [](const std::string&, B&) {
         // Two starts with no completion between them; the entry for c_reportBufferingCompleted
         // does the reverse and sends completions with no start.
         c_reportBufferingStarted();
         c_reportBufferingStarted();
       }},
      {"c_reportBufferingCompleted",
       [](const std::string&, B&) {
         c_reportBufferingCompleted();
         c_reportBufferingCompleted();
       }},
      {"c_reportAdBufferingStarted",
       [](const std::string&, B&) {
         c_reportAdBufferingStarted();
         c_reportAdBufferingStarted();
       }},
      {"c_reportAdBufferingCompleted",
       [](const std::string&, B&) {
         c_reportAdBufferingCompleted();
         c_reportAdBufferingCompleted();
       }},
      {"c_reportUserInitiatedPlayback",
       [](const std::string&, B&) {
         c_reportUserInitiatedPlayback();
         c_reportUserInitiatedPlayback();
       }},
      {"c_reportABRSwitch",
       [](const std::string&, B&) {
         c_reportABRSwitch(kIntMin, kIntMax);
         c_reportABRSwitch(-1, -1);
         c_reportABRSwitch(0, 0);
       }},
      {"c_reportFrameLoss",
       [](const std::string&, B&) {
         c_reportFrameLoss(kIntMin);
         c_reportFrameLoss(kIntMax);
         // Repeated on purpose: two maximum values one after the other would overflow a running
         // total held in an int.
         c_reportFrameLoss(kIntMax);
       }},
      {"c_reportPresentationSize",
       [](const std::string&, B&) {
         c_reportPresentationSize(kIntMin, kIntMax);
         c_reportPresentationSize(-1, 0);
       }},
      {"c_reportError",
       [](const std::string& huge, B&) {
         c_reportError(nullptr, kIntMin);
         c_reportError(huge.c_str(), kIntMax);
       }},
      {"c_reportPlayerSeekCompleted",
       [](const std::string&, B&) {
         c_reportPlayerSeekStarted();
         c_reportPlayerSeekCompleted(kIntMin);
         c_reportPlayerSeekStarted();
         c_reportPlayerSeekCompleted(kIntMax);
         // A completion without a matching start, after two proper pairs that use the extreme
         // positions.
         c_reportPlayerSeekCompleted(0);
       }},
      {"c_reportWifiSSID",
       [](const std::string& huge, B&) {
         c_reportWifiSSID(nullptr);
         c_reportWifiSSID(huge.c_str());
       }},
      {"c_reportAppData",
       [](const std::string& huge, B&) {
         c_reportAppData(nullptr, nullptr);
         c_reportAppData(huge.c_str(), huge.c_str());
       }},
      {"c_reportVideoQuality",
       [](const std::string& huge, B&) {
         c_reportVideoQuality(nullptr);
         c_reportVideoQuality(huge.c_str());
       }},
      {"c_reportDeviceCapabilities",
       [](const std::string& huge, B&) {
         c_reportDeviceCapabilities(nullptr);
         c_reportDeviceCapabilities(huge.c_str());
       }},
      {"c_reportSDKVersion",
       [](const std::string& huge, B&) {
         c_reportSDKVersion(nullptr);
         c_reportSDKVersion(huge.c_str());
       }},
      {"c_reportDeviceID",
       [](const std::string& huge, B&) {
         c_reportDeviceID(nullptr);
         c_reportDeviceID(huge.c_str());
       }},
      {"c_reportDeviceMarketingName",
       [](const std::string& huge, B&) {
         c_reportDeviceMarketingName(nullptr);
         c_reportDeviceMarketingName(huge.c_str());
       }},
      {"c_reportVolumeChange",
       [](const std::string& huge, B&) {
         c_reportVolumeChange(nullptr);
         c_reportVolumeChange(huge.c_str());
       }},
      {"c_reportPlaybackRateChange",
       [](const std::string&, B&) {
         c_reportPlaybackRateChange();
         c_reportPlaybackRateChange();
       }},
      {"c_reportPlayerSeekStarted",
       [](const std::string&, B&) {
         c_reportPlayerSeekStarted();
         c_reportPlayerSeekStarted();
       }},
      {"c_reportNetworkInfo",
       [](const std::string& huge, B&) {
         c_reportNetworkInfo(std::numeric_limits<int64_t>::min(), nullptr, nullptr, nullptr);
         c_reportNetworkInfo(std::numeric_limits<int64_t>::max(), huge.c_str(), huge.c_str(),
                             huge.c_str());
       }},
      {"c_reportStreamInfo",
       [](const std::string& huge, B&) {
         c_reportStreamInfo(nullptr, nullptr, nullptr);
         c_reportStreamInfo(huge.c_str(), huge.c_str(), huge.c_str());
       }},
      {"c_reportEventAndDescription",
       [](const std::string& huge, B&) {
         c_reportEventAndDescription(nullptr, nullptr);
         c_reportEventAndDescription(huge.c_str(), huge.c_str());
       }},
      {"c_reportPlayerResolution",
       [](const std::string&, B&) {
         c_reportPlayerResolution(kIntMin, kIntMin);
         c_reportPlayerResolution(kIntMax, kIntMax);
       }},
      {"c_reportWifiSignalStrenthPercentage",
       [](const std::string&, B&) {
         // Covers the values that JSON cannot express as well as finite ones outside the range of
         // a percentage, among them 1e308, which is close to the largest double.
         for (double percent : {kNaN, kInf, -kInf, -1.0, 1e308}) {
           c_reportWifiSignalStrenthPercentage(percent);
         }
       }},
      {"c_reportWifiDataRate",
       [](const std::string&, B&) {
         c_reportWifiDataRate(kIntMin);
         c_reportWifiDataRate(kIntMax);
       }},
      {"c_reportAdState",
       [](const std::string&, B&) {
         // The out-of-range values come first and each acts as AD_REQUEST. Defined states follow
         // in mixed order, and 15 comes last so that the ad is ended when the entry returns.
         for (int state : {kIntMin, -1, 0, 16, kIntMax, 8, 9, 3, 11, 2, 12, 13, 14, 5, 15}) {
           c_reportAdState(state);
         }
       }},
      {"c_reportAdInfo",
       [](const std::string& huge, B&) {
         c_reportAdInfo(nullptr);
         // Not the same as the null pointer above: the struct exists, but all its texts are null
         // and its numbers zero.
         const _VQCAdInfo empty = {};
         c_reportAdInfo(&empty);
         _VQCAdInfo odd = {};
         // All nine text members point at the same buffer, which is harmless because the struct
         // only borrows the pointers.
         odd.adClient = odd.adId = odd.adPosition = odd.adCreativeId = odd.adCreativeType =
             odd.adServer = odd.adResolution = odd.adUrl = odd.adTitle = huge.c_str();
         odd.adType = kIntMin;
         // Goes through the duration truncation and becomes -1; the negative infinity set further
         // down becomes the smallest int.
         odd.adDuration = kNaN;
         odd.adPositionInPod = odd.adPodIndex = odd.adPodLendth = kIntMin;
         odd.adBitrate = odd.adScheduleTime = kIntMax;
         c_reportAdInfo(&odd);
         odd.adDuration = -kInf;
         c_reportAdInfo(&odd);
         // Ad states are reported after the odd information, so that ad events occur while it is
         // the latest that was given.
         c_reportAdState(1);
         c_reportAdState(9);
       }},
      {"c_reportAdPlaybackTime",
       [](const std::string&, B&) {
         c_reportAdPlaybackTime(kIntMin);
         c_reportAdPlaybackTime(kIntMax);
       }},
      {"c_reportAdError",
       [](const std::string& huge, B&) {
         c_reportAdError(nullptr, kIntMin);
         c_reportAdError(huge.c_str(), kIntMax);
       }},
      {"c_disableManifestsFetch",
       [](const std::string&, B&) {
         // Both values replace the 1 set by startRegisteredSession, so the rest of the view runs
         // with the flag at 0.
         c_disableManifestsFetch(kIntMin);
         c_disableManifestsFetch(0);
       }},
      {"c_disableVRTBuffering",
       [](const std::string&, B&) {
         c_disableVRTBuffering(-1);
         c_disableVRTBuffering(kIntMax);
       }},
      {"c_enableLogTrace",
       [](const std::string& huge, B&) {
         // Followed by two reports made while tracing may be on, so the huge text and the extreme
         // position also pass through the logging path. The test switches tracing off again
         // afterwards.
         c_enableLogTrace(kIntMin);
         c_reportWifiSSID(huge.c_str());
         c_reportPlayerSeekCompleted(kIntMin);
       }},
      {"c_reportMediaTrackInfo",
       [](const std::string& huge, B&) {
         c_reportMediaTrackInfo(kIntMin, nullptr, nullptr, kIntMax);
         c_reportMediaTrackInfo(1, huge.c_str(), huge.c_str(), -1);
         // Mixes a null and an empty text in one call, next to the calls above that use only null
         // or only huge texts.
         c_reportMediaTrackInfo(0, nullptr, "", 0);
       }},
  };
  return cases;
}

}  // namespace

// One test per table entry, named after the function it drives, so a failure or a filter shows the
// function directly. gtest rejects duplicate names, so a second entry for the same function needs
// a different name.
INSTANTIATE_TEST_SUITE_P(EveryFunction, BadInput, ::testing::ValuesIn(badInputCases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) {
                           return std::string(info.param.function);
                         });
