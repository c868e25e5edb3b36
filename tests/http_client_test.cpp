// VQiOSHttpCurl against a real server on loopback: what counts as an answer for Send and for
// GetResponse, the header map, escaping and cancellation of downloads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <string>

#include "CapturedOutput.h"
#include "LoopbackServer.h"
#include "TransportSettings.h"
#include "VQLogger.h"
#include "VQiOSHttpCurl.h"

namespace {

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;

constexpr const char* kUntouched = "untouched";
// Nothing listens on port 1 of loopback (a privileged port tests never bind).
constexpr const char* kRefusedUrl = "http://127.0.0.1:1/nothing";

// Owns the body that GetResponse stores through the pointer and frees it at the end of the scope.
// Pass it by reference only: a copy would share the pointer and free it twice. Without a body the
// pointer stays null, which free accepts.
struct Answer {
  url_data data{0, nullptr};
  ~Answer() { std::free(data.data); }
};

class HttpClientTest : public ::testing::Test {
 protected:
  void TearDown() override { vqtransport::resetTransportSettings(); }

  // Runs the whole sequence on a client that the caller owns, so State can be read afterwards.
  // With withHeader false no header is set, and Send is then expected not to contact the server.
  void sendTo(VQiOSHttpCurl& http, const std::string& url, std::string& code,
              bool withHeader = true) {
    http.Init();
    http.Open("POST", url);
    if (withHeader) http.SetMimeType("application/json");
    std::string body = "{\"k\":1}";
    http.Send(body, code);
  }

  void getFrom(VQiOSHttpCurl& http, const std::string& url, Answer& answer, std::string& code,
               long long& maxSize) {
    http.Init();
    http.Open("GET", url);
    http.SetRequestHeader("Accept", "application/json");
    std::string text = "kept";
    http.GetResponse(&answer.data, code, nullptr, 0, text, maxSize);
    EXPECT_EQ(text, "kept");
  }

  // GoogleTest builds a new fixture for each test, so scripted paths and recorded requests start
  // fresh and the first request is the test's own.
  LoopbackServer server;
};

TEST_F(HttpClientTest, SendCountsEveryHttpStatusAsAnAnswer) {
  // Each status gets its own path, such as /s404, and a new client, so nothing left by the
  // previous round can make a check pass.
  for (int status : {200, 201, 404, 500, 503}) {
    const std::string path = "/s" + std::to_string(status);
    server.script(path, LoopbackAnswer::with(status));
    VQiOSHttpCurl http;
    std::string code = kUntouched;
    sendTo(http, server.url(path), code);
    EXPECT_EQ(http.State(), VQHTTP_STATE_COMPLETED) << status;
    EXPECT_EQ(code, std::to_string(status));
  }
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"k\":1}");
}

TEST_F(HttpClientTest, SendWithoutAnswerFailsAndKeepsTheCode) {
  VQiOSHttpCurl http;
  std::string code = kUntouched;
  CapturedStderr captured;
  sendTo(http, kRefusedUrl, code);
  captured.release();
  EXPECT_EQ(http.State(), VQHTTP_STATE_FAILED);
  EXPECT_EQ(code, kUntouched);
}

TEST_F(HttpClientTest, SendWithoutHeadersSendsNothing) {
  VQiOSHttpCurl http;
  std::string code = kUntouched;
  sendTo(http, server.url("/quiet"), code, false);
  EXPECT_EQ(http.State(), VQHTTP_STATE_OPENED);
  EXPECT_EQ(code, kUntouched);
  // Waits up to 100 ms for one request, so a passing run spends that time here; a shorter wait
  // could miss a request still on its way.
  EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(100)));
}

TEST_F(HttpClientTest, GetResponseCompletesOnlyForTwoHundreds) {
  // Only the state separates success from failure: 299 still completes and 404 fails, yet in all
  // six cases the status text and the body must be delivered.
  struct Case {
    int status;
    VQHttpState state;
  } cases[] = {{200, VQHTTP_STATE_COMPLETED},
               {201, VQHTTP_STATE_COMPLETED},
               {299, VQHTTP_STATE_COMPLETED},
               {404, VQHTTP_STATE_FAILED},
               {500, VQHTTP_STATE_FAILED},
               {503, VQHTTP_STATE_FAILED}};
  for (const Case& c : cases) {
    server.script("/g", LoopbackAnswer::with(c.status, "body"));
    VQiOSHttpCurl http;
    Answer answer;
    std::string code;
    // Starts at 0 and must end as 4, the length of the body, so the 0 does not cut the body. The
    // terminator that EXPECT_STREQ relies on is not counted.
    long long maxSize = 0;
    getFrom(http, server.url("/g"), answer, code, maxSize);
    EXPECT_EQ(http.State(), c.state) << c.status;
    EXPECT_EQ(code, std::to_string(c.status));
    ASSERT_NE(answer.data.data, nullptr);
    EXPECT_STREQ(answer.data.data, "body");
    EXPECT_EQ(answer.data.size, 4);
    EXPECT_EQ(maxSize, 4);
  }
}

TEST_F(HttpClientTest, GetResponseWithoutAnswerGivesMinusOneAndNoBody) {
  LoopbackAnswer drop;
  drop.closeWithoutAnswer = true;
  server.script("/drop", drop);
  CapturedStderr captured;
  for (const std::string& url : {std::string(kRefusedUrl), server.url("/drop")}) {
    VQiOSHttpCurl http;
    Answer answer;
    std::string code;
    long long maxSize = 4000000;
    getFrom(http, url, answer, code, maxSize);
    EXPECT_EQ(http.State(), VQHTTP_STATE_FAILED) << url;
    EXPECT_EQ(code, "-1");
    EXPECT_EQ(answer.data.data, nullptr);
    EXPECT_EQ(answer.data.size, 0);
  }
}

// SetMimeType and SetRequestHeader write the same Content-Type entry, so the later call wins and
// one header line goes out, not two. A second SetUserAgent replaces the first in the same way.
TEST_F(HttpClientTest, LaterHeaderValueReplacesTheEarlierOne) {
  server.script("/h", LoopbackAnswer::with(200));
  VQiOSHttpCurl http;
  http.Open("POST", server.url("/h"));
  http.SetMimeType("text/plain");
  http.SetRequestHeader("Content-Type", "application/json");
  http.SetUserAgent("first");
  http.SetUserAgent("VQ/2");
  std::string body = "{}";
  std::string code;
  http.Send(body, code);
  ASSERT_EQ(code, "200");
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.headerCount("Content-Type"), 1u);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("User-Agent"), "VQ/2");
}

// Upper case sorts first: 'A' is 0x41, 'C' is 0x43 and 'c' is 0x63, so charsets comes last
// although it was set first. Before a header is set the result is null.
TEST_F(HttpClientTest, HeaderFieldsComeInByteOrderOfTheirNames) {
  VQiOSHttpCurl http;
  EXPECT_EQ(http.GetHeaderFields(), nullptr);
  http.SetRequestHeader("charsets", "utf-8");
  http.SetRequestHeader("Content-Type", "application/json");
  http.SetRequestHeader("Accept", "application/json");
  _HTTPHeaderVal* fields = http.GetHeaderFields();
  ASSERT_NE(fields, nullptr);
  EXPECT_STREQ(fields[0].name, "Accept");
  EXPECT_STREQ(fields[1].name, "Content-Type");
  EXPECT_STREQ(fields[2].name, "charsets");
  EXPECT_STREQ(fields[2].value, "utf-8");
  VQiOSHttpCurl::ReleaseHeaderFields(fields, 3);
  VQiOSHttpCurl::ReleaseHeaderFields(nullptr, 0);
}

// Values are replaced in place: & becomes %26, = becomes %3D and a space becomes %20, while the
// key "a b" keeps its space. An empty map counts as success.
TEST_F(HttpClientTest, EscapedKvpsChangeValuesButNotKeys) {
  VQiOSHttpCurl http;
  std::map<std::string, std::string> kvps = {{"a b", "x&y=z"}, {"plain", "v 1"}};
  EXPECT_TRUE(http.getEscapedKvps(kvps));
  EXPECT_EQ(kvps.at("a b"), "x%26y%3Dz");
  EXPECT_EQ(kvps.at("plain"), "v%201");
  std::map<std::string, std::string> empty;
  EXPECT_TRUE(http.getEscapedKvps(empty));
  EXPECT_TRUE(empty.empty());
}

TEST_F(HttpClientTest, CancelFromAnotherThreadEndsRunningDownloads) {
  LoopbackAnswer held = LoopbackAnswer::with(200, "late");
  held.hold = true;
  server.script("/held", held);
  auto download = std::async(std::launch::async, [&] {
    VQiOSHttpCurl http;
    Answer answer;
    std::string code;
    long long maxSize = 4000000;
    getFrom(http, server.url("/held"), answer, code, maxSize);
    return std::make_pair(http.State(), code);
  });
  // The cancel must not come before the request is under way, or there would be nothing to end;
  // this waits until the server holds it.
  ASSERT_TRUE(server.waitForHeld(1));
  CapturedStderr captured;
  VQiOSHttpCurl::cancelNetworkGetReqs();
  // The server keeps holding its answer, so a finish within two seconds points to the cancel and
  // not to a normal completion.
  ASSERT_EQ(download.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  const auto outcome = download.get();
  captured.release();
  EXPECT_EQ(outcome.first, VQHTTP_STATE_FAILED);
  EXPECT_EQ(outcome.second, "-1");
}

TEST_F(HttpClientTest, GetResponseWritesItsDebugLine) {
  server.script("/g", LoopbackAnswer::with(200, "x"));
  // The level is shared by the whole process, so it is saved here and put back below; other tests
  // would otherwise run at debug level.
  const int savedLevel = VQLogger::logLevel;
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CapturedStderr captured;
  VQiOSHttpCurl http;
  Answer answer;
  std::string code;
  long long maxSize = 0;
  getFrom(http, server.url("/g"), answer, code, maxSize);
  const std::string log = captured.release();
  VQLogger::logLevel = savedLevel;
  // The search starts at the level letter because the time ahead of it changes between runs.
  EXPECT_NE(log.find("/D/VQiOSHttpCurl]VQiOSHttpCurlVQiOSHttpCurl::GetResponse"),
            std::string::npos)
      << log;
}

TEST_F(HttpClientTest, SetCertificateIsRefused) {
  VQiOSHttpCurl http;
  std::string certificate = "-----BEGIN CERTIFICATE-----";
  EXPECT_FALSE(http.SetCertificate(certificate));
}

}  // namespace
