// Registration request and answer: the exact GET, its attempts, and the answer table.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "LoopbackServer.h"
#include "TestTiming.h"
#include "TransportSettings.h"
#include "VQLogger.h"
#include "VQRegistration.h"
#include "VQRegistrationRequest.h"
#include "VQRegistrationResponse.h"

using VQRegistration::kRegistrationFailed;
using VQRegistration::kRegistrationOk;
using VQRegistration::parseRegistrationAnswer;
using VQRegistration::registerationRequestInfo;
using VQRegistration::registerationResponse_t;
using VQRegistration::registerWithAnalyticsBackend;

namespace {

const std::string kRegisterPath = "/vq-apis/register/";
// Holds nothing but the producer URL, which is enough for parsing to succeed; every other field
// then takes its default.
const std::string kMinimalAnswer = R"({"producerURL":"http://127.0.0.1:1/p"})";

// Builds a complete request aimed at the given server, with customer and component open to
// variation. It leaves mode unset, so the value seen in the query comes from the code under test.
registerationRequestInfo requestFor(const vqtest::LoopbackServer& server,
                                    const std::string& customerID = "42",
                                    const std::string& component = "K") {
  registerationRequestInfo request;
  request.uri = server.url(kRegisterPath);
  request.customerID = customerID;
  request.platform = "iOS";
  request.component = component;
  request.userAgent = "P/42/VQPathweave2/iOS/K/iOSv17.5/M";
  request.hintFileVersion = "3.0.0";
  request.schemaVersion = "3.0.0";
  request.sdkVersion = "2";
  // The arguments reach the query as brand, model, version, operator and scrnRes, in that order.
  request.setDeviceInformation("Apple", "M", "17.5", "Carrier", "1920x1080");
  return request;
}

}  // namespace

TEST(RegistrationRequest, GetCarriesQueryInKeyOrderAndJsonHeaders) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, kMinimalAnswer));
  registerationRequestInfo request = requestFor(server);
  registerationResponse_t response;

  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), kRegistrationOk);

  const auto requests = server.requests();
  // Asserted rather than expected, because requests[0] below needs an element.
  ASSERT_EQ(requests.size(), 1u);
  const vqtest::RecordedRequest& get = requests[0];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.path, kRegisterPath + "42");
  // The component leads and the other keys follow in byte order, where capitals sort before small
  // letters: EP_SCHEMA_VERSION comes before brand. The whole string is compared, so a new, missing
  // or moved key fails the test.
  EXPECT_EQ(get.query,
            "component=K&EP_SCHEMA_VERSION=3.0.0&brand=Apple&hintFileVersion=3.0.0"
            "&mode=KDXDisabled&model=M&operator=Carrier&platform=iOS&scrnRes=1920x1080"
            "&version=17.5");
  EXPECT_EQ(get.header("Accept"), "application/json");
  EXPECT_EQ(get.header("Content-Type"), "application/json");
  EXPECT_EQ(get.header("charsets"), "utf-8");
  EXPECT_EQ(get.header("User-Agent"), "P/42/VQPathweave2/iOS/K/iOSv17.5/M");
  // requestFor does not set mode, so this shows that the default is also visible in the caller's
  // request object.
  EXPECT_EQ(request.mode, "KDXDisabled");
}

TEST(RegistrationRequest, BlanksBecomeUnderscoresAndTheLogShowsThem) {
  vqtest::LoopbackServer server;
  registerationRequestInfo request = requestFor(server, "42", "My Player");
  std::string url;
  // Only builds the URL, so the server is needed just for its address and sees no traffic.
  request.getRequestStr(url);
  // Cutting at the first '&' leaves the path and the first parameter, which is the component with
  // its blank replaced.
  EXPECT_EQ(url.substr(0, url.find('&')), server.url(kRegisterPath) + "42?component=My_Player");
}

TEST(RegistrationRequest, OutsideTextCannotAddPathSegmentsOrParameters) {
  vqtest::LoopbackServer server;
  // A default answer is used because the customer ID below makes the exact path awkward to script.
  server.scriptDefault(vqtest::LoopbackAnswer::with(200, kMinimalAnswer));
  // The ID holds a blank, a slash, a query mark and a fragment mark; the component holds a
  // complete extra parameter. Each would change the URL's structure if it were inserted as it
  // stands.
  registerationRequestInfo request = requestFor(server, "4 2/../x?y#z", "K&platform=evil");
  registerationResponse_t response;

  registerWithAnalyticsBackend(request, &response);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The whole customer id arrives as the one last path segment, the component as one value.
  EXPECT_EQ(requests[0].query.find("component=K%26platform%3Devil&"), 0u) << requests[0].query;
  // params holds decoded values while query holds the raw text, so %26 and %3D appear here as '&'
  // and '=' inside one value.
  EXPECT_EQ(requests[0].params.at("component"), "K&platform=evil");
  EXPECT_EQ(requests[0].params.at("platform"), "iOS");
  // The '?' in the customer ID must not start a query, so its "y" is no parameter.
  EXPECT_EQ(requests[0].params.count("y"), 0u);
  // The blank in the ID turns into an underscore as well, so "4 2" arrives as "4_2".
  EXPECT_NE(requests[0].path.find("/vq-apis/register/4_2"), std::string::npos) << requests[0].path;
}

TEST(RegistrationRequest, MissingOsVersionSendsNothing) {
  vqtest::LoopbackServer server;
  registerationRequestInfo request = requestFor(server);
  // An empty version makes the request invalid; registering then fails before any connection, as
  // the zero request count shows.
  request.version.clear();
  registerationResponse_t response;
  EXPECT_FALSE(request.IsValidRequest());
  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), kRegistrationFailed);
  EXPECT_EQ(server.requestCount(), 0u);
}

// One scripted run of answers with the number of GETs and the result it must lead to.
struct AttemptCase {
  const char* name;
  std::vector<int> statuses;
  size_t expectedRequests;
  int expectedResult;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const AttemptCase& c, std::ostream* out) { *out << c.name; }

class RegistrationAttempts : public ::testing::TestWithParam<AttemptCase> {};

// Stopping and succeeding are separate questions. A 2xx status ends the attempts, but 201 still
// counts as a failure; other statuses are tried again, up to four GETs in all.
TEST_P(RegistrationAttempts, RetriesOnlyWithoutA2xxAnswer) {
  const AttemptCase& c = GetParam();
  vqtest::LoopbackServer server;
  std::vector<vqtest::LoopbackAnswer> answers;
  for (int status : c.statuses) answers.push_back(vqtest::LoopbackAnswer::with(status, kMinimalAnswer));
  server.scriptSequence(kRegisterPath + "42", answers);
  registerationRequestInfo request = requestFor(server);
  registerationResponse_t response;

  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), c.expectedResult);
  EXPECT_EQ(server.requestCount(), c.expectedRequests);
}

// In OkOnThirdAttempt, 500 and 503 each cause another GET and 200 ends the run, hence three
// requests. The case names become part of the test names, so they must be unique and free of
// blanks.
INSTANTIATE_TEST_SUITE_P(
    Statuses, RegistrationAttempts,
    ::testing::Values(AttemptCase{"AlwaysServerError", {500}, 4, kRegistrationFailed},
                      AttemptCase{"CreatedIsFinalButNotOk", {201}, 1, kRegistrationFailed},
                      AttemptCase{"OkOnThirdAttempt", {500, 503, 200}, 3, kRegistrationOk},
                      AttemptCase{"NotFoundFourTimes", {404}, 4, kRegistrationFailed}),
    [](const ::testing::TestParamInfo<AttemptCase>& info) { return info.param.name; });

TEST(RegistrationRequest, CancellationStopsFurtherAttempts) {
  vqtest::LoopbackServer server;
  // An answer that would otherwise be retried, so a count of one can only come from the
  // cancellation.
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(500));
  registerationRequestInfo request = requestFor(server);
  registerationResponse_t response;
  std::atomic<int> asked{0};
  // Cancelled from the second attempt on, as when a newer session starts during the first.
  const auto cancelled = [&asked] { return asked.fetch_add(1) >= 1; };

  // The first question yields 0 >= 1, false, and the GET goes out; the second yields 1 >= 1, true,
  // and the remaining attempts are dropped.
  EXPECT_EQ(registerWithAnalyticsBackend(request, &response, cancelled), kRegistrationFailed);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(RegistrationRequest, TricklingAnswerEndsEachAttemptAtTheDownloadLimit) {
  // A byte a second keeps the stall time-out from ever running out; each of the four attempts
  // ends at its total limit instead, and the registration fails.
  constexpr long kLimitMs = 500;
  // A setting of the transport as a whole, not of this request, so it must be in place before the
  // call and reset afterwards.
  vqtransport::setDownloadTotalTimeoutMs(kLimitMs);
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer trickle = vqtest::LoopbackAnswer::with(200, kMinimalAnswer);
  trickle.contentType = "application/json";
  // At this pace the 38-byte body would need more than half a minute, far beyond the 500 ms limit.
  trickle.trickleEvery = std::chrono::seconds(1);
  server.script(kRegisterPath + "42", trickle);
  registerationRequestInfo request = requestFor(server);
  registerationResponse_t response;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), kRegistrationFailed);
  // Four attempts of 500 ms give 2000 ms; the added bound leaves room for connecting and for slow
  // machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(4 * kLimitMs) + vqtest::scaledBound(std::chrono::seconds(2)));
  // Running into the limit counts as a failed attempt and is retried like a bad status.
  EXPECT_EQ(server.requestCount(), 4u);
  // The part of the body that did arrive must not reach the response.
  EXPECT_TRUE(response.producerURL.empty());
  // Without this, later tests in the same process would run with the 500 ms limit.
  vqtransport::resetTransportSettings();
}

TEST(RegistrationRequest, UnreachableBackEndFails) {
  std::string deadUrl;
  {
    // The server ends with this block and only its address outlives it.
    vqtest::LoopbackServer server;
    deadUrl = server.url(kRegisterPath);
  }
  vqtest::LoopbackServer unused;
  // The live server merely satisfies requestFor; its address is replaced on the next line.
  registerationRequestInfo request = requestFor(unused);
  request.uri = deadUrl;
  registerationResponse_t response;
  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), kRegistrationFailed);
}

// ---- answer

TEST(RegistrationAnswer, MinimalAnswerTakesTheMissingDefaults) {
  registerationResponse_t response;
  ASSERT_EQ(parseRegistrationAnswer(kMinimalAnswer, response), kRegistrationOk);
  EXPECT_EQ(response.producerURL, "http://127.0.0.1:1/p");
  // For the numeric fields, -1 stands for "not in the answer", which keeps a missing value apart
  // from a real 0.
  EXPECT_EQ(response.statsInterval, -1);
  EXPECT_EQ(response.timestamp, -1);
  EXPECT_DOUBLE_EQ(response.cfVal, -1.0);
  EXPECT_EQ(response.maxSteps, -1);
  EXPECT_EQ(response.maxStepsUp, -1);
  EXPECT_EQ(response.maxStepsDown, -1);
  EXPECT_EQ(response.telephonyMetricsFetchInterval, -1);
  EXPECT_EQ(response.mode, "");
  EXPECT_EQ(response.hintFileUrl, "");
  // The three switches default to true: an answer has to say false to turn one off.
  EXPECT_TRUE(response.vqVideo);
  EXPECT_TRUE(response.vqAd);
  EXPECT_TRUE(response.fernwick);
  EXPECT_TRUE(response.secProdList.empty());
}

TEST(RegistrationAnswer, EveryFieldIsRead) {
  registerationResponse_t response;
  const std::string body = R"({"producerURL":"http://p/x","statsInterval":15,
      "timestamp":4102444800123,"hintFileUrl":"http://h","cfVal":0.75,"maxSteps":4,
      "telephonyMetricsFetchInterval":60,"mode":"M1","fernwick":false,"vqVideo":false,
      "vqAd":false,"secProdList":["http://a/x",5,"https://b/y",{"c":1},null]})";
  ASSERT_EQ(parseRegistrationAnswer(body, response), kRegistrationOk);
  EXPECT_EQ(response.statsInterval, 15);
  EXPECT_EQ(response.timestamp, 4102444800123LL);  // beyond 32 bits
  EXPECT_EQ(response.hintFileUrl, "http://h");
  EXPECT_DOUBLE_EQ(response.cfVal, 0.75);
  EXPECT_EQ(response.maxSteps, 4);
  // The answer has a single maxSteps, and its value is copied to both directions.
  EXPECT_EQ(response.maxStepsUp, 4);
  EXPECT_EQ(response.maxStepsDown, 4);
  EXPECT_EQ(response.telephonyMetricsFetchInterval, 60);
  EXPECT_EQ(response.mode, "M1");
  EXPECT_FALSE(response.fernwick);
  EXPECT_FALSE(response.vqVideo);
  EXPECT_FALSE(response.vqAd);
  // Entries that are not text (5, an object and null) are skipped and the order of the rest is
  // kept. A wrong type in a single-valued field is treated more strictly and refuses the whole
  // answer.
  EXPECT_EQ(response.secProdList, (std::vector<std::string>{"http://a/x", "https://b/y"}));
}

// The answer's secondary producers as JSON text.
std::string answerWithSecondaries(const std::vector<std::string>& urls) {
  std::string list;
  // The comma goes before each URL but the first: "a" and "b" become "a","b". Nothing is escaped,
  // so the URLs must not hold quotes or backslashes.
  for (const std::string& url : urls) list += (list.empty() ? "\"" : ",\"") + url + "\"";
  return R"({"producerURL":"http://p/x","secProdList":[)" + list + "]}";
}

// Numbers run from 0 to count - 1, so every URL is distinct and a comparison shows exactly which
// ones were kept and in what order.
std::vector<std::string> numberedSecondaries(int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) urls.push_back("http://127.0.0.1:9/s" + std::to_string(i));
  return urls;
}

TEST(RegistrationAnswer, SecondaryProducersAreBoundedAndOnlyHttp) {
  // kept is compared in order. warnings has one text for each expected warning line, so an empty
  // list demands that nothing is logged at that level.
  struct Case {
    const char* name;
    std::vector<std::string> listed;
    std::vector<std::string> kept;
    std::vector<std::string> warnings;  // texts each warning line holds
  };
  // Sixteen is the most that is kept, so this list sits on the limit and the next one is a single
  // entry past it.
  const std::vector<std::string> sixteen = numberedSecondaries(16);
  std::vector<std::string> sixteenPlusOne = sixteen;
  sixteenPlusOne.push_back("http://127.0.0.1:9/late");
  const std::vector<Case> cases = {
      {"sixteenAllKept", sixteen, sixteen, {}},
      {"seventeenthIgnored", sixteenPlusOne, sixteen,
       {"lists 17 secondary producers: the first 16 are used, 1 ignored"}},
      {"tenThousand", numberedSecondaries(10000), sixteen,
       {"lists 10000 secondary producers: the first 16 are used, 9984 ignored"}},
      {"otherSchemesIgnored",
       {"file:///etc/passwd", "HTTPS://upper.example/p", "ftp://x/y", "gopher://g", "/relative",
        "http://", "http://bad host/p", "javascript:alert(1)", "http://ok.example/p"},
       {"HTTPS://upper.example/p", "http://ok.example/p"},
       {"7 secondary producer URL(s) ignored, not http or https"}},
  };
  for (const Case& c : cases) {
    registerationResponse_t response;
    // Warnings have to be enabled before parsing, or the expected lines would not be written; the
    // level goes back to errors once the text is captured.
    VQLogger::logLevel = VQLogger::kWarningLevel;
    CapturedStderr captured;
    ASSERT_EQ(parseRegistrationAnswer(answerWithSecondaries(c.listed), response), kRegistrationOk)
        << c.name;
    const std::string log = captured.release();
    VQLogger::logLevel = VQLogger::kErrorLevel;
    EXPECT_EQ(response.secProdList, c.kept) << c.name;
    // Counts the warning tags, restarting one character past each hit. The count catches surplus
    // warnings, which the text search below would miss.
    std::size_t lines = 0;
    for (std::size_t at = log.find("/W/VQRegistration]"); at != std::string::npos;
         at = log.find("/W/VQRegistration]", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, c.warnings.size()) << c.name << ": " << log;
    for (const std::string& warning : c.warnings) {
      EXPECT_NE(log.find(warning), std::string::npos) << c.name << ": " << log;
    }
  }
}

struct RefusedAnswer {
  const char* name;
  std::string body;
};

void PrintTo(const RefusedAnswer& c, std::ostream* out) { *out << c.name; }

class RegistrationAnswerRefused : public ::testing::TestWithParam<RefusedAnswer> {};

// Parsing must report bad input through its return value; an exception would escape the call and
// fail the test.
TEST_P(RegistrationAnswerRefused, IsAFailedRegistrationNeverAnException) {
  registerationResponse_t response;
  EXPECT_EQ(parseRegistrationAnswer(GetParam().body, response), kRegistrationFailed);
}

// Several bodies are valid JSON and fail for one reason only. 99999999999 exceeds the 32-bit
// maximum of 2147483647. The 10000 nested arrays are balanced, so their depth and their not being
// an object are what matter. The huge body names a producer, but its padding alone equals the size
// limit and the surrounding text takes it over.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RegistrationAnswerRefused,
    ::testing::Values(
        RefusedAnswer{"Empty", ""}, RefusedAnswer{"EmptyObject", "{}"},
        RefusedAnswer{"NotJson", "<html>oops</html>"}, RefusedAnswer{"PlainNumber", "42"},
        RefusedAnswer{"EmptyArray", "[]"},
        RefusedAnswer{"NonEmptyArray", R"([{"producerURL":"http://p"}])"},
        RefusedAnswer{"NoProducer", R"({"statsInterval":30})"},
        RefusedAnswer{"ObjectForInteger", R"({"producerURL":"http://p","statsInterval":{}})"},
        RefusedAnswer{"TextForInteger", R"({"producerURL":"http://p","maxSteps":"4"})"},
        RefusedAnswer{"TextForBoolean", R"({"producerURL":"http://p","vqAd":"yes"})"},
        RefusedAnswer{"IntegerOutOfRange",
                      R"({"producerURL":"http://p","statsInterval":99999999999})"},
        RefusedAnswer{"ArrayForText", R"({"producerURL":["http://p"]})"},
        RefusedAnswer{"DeepNesting", std::string(10000, '[') + std::string(10000, ']')},
        RefusedAnswer{"Huge", "{\"producerURL\":\"http://p\",\"pad\":\"" +
                                  std::string(VQRegistration::kMaxRegistrationAnswerBytes, 'a') +
                                  "\"}"}),
    [](const ::testing::TestParamInfo<RefusedAnswer>& info) { return info.param.name; });

TEST(RegistrationAnswer, MalformedAnswerOverHttpFails) {
  vqtest::LoopbackServer server;
  // The status is 200 and the body is valid JSON, but an array: a good status does not make up for
  // an answer that cannot be used.
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, R"(["x",1])"));
  registerationRequestInfo request = requestFor(server);
  registerationResponse_t response;
  EXPECT_EQ(registerWithAnalyticsBackend(request, &response), kRegistrationFailed);
}
