// The transport functions against a real server on loopback: status semantics, headers, the
// size limit and the hard cap, time-outs, cancellation, encoding and connection reuse.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "BodyCollector.h"
#include "CancelToken.h"
#include "CapturedOutput.h"
#include "GetTaskRegistry.h"
#include "HttpSession.h"
#include "LoopbackServer.h"
#include "TestCertificateAuthority.h"
#include "TransportSettings.h"
#include "VQExitSequence.h"
#include "VQLogOutput.h"
#include "VQTransport.h"

namespace {

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;
using Clock = std::chrono::steady_clock;

// A limit short enough to wait out in a test, used both for the stall time-out and for total
// limits, whose defaults would take far longer.
constexpr long kShortStallMs = 300;
// How soon a cancelled request has to return. It is far below the one-minute stall time-out, so a
// request ended by that time-out cannot pass for a cancelled one.
constexpr auto kPromptly = std::chrono::seconds(2);
constexpr const char* kPlaylistTypes[] = {"application/vnd.apple.mpegurl", "audio/mpegurl"};

// A port on loopback that nothing listens on (bound, read, closed again).
int unusedPort() {
  // The address is zeroed, so bind sees port 0 and the kernel picks a free port; getsockname then
  // tells which one. Once the socket is closed, a connection to that port is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Each call picks a new port, so a test that compares several requests to one refused address has
// to keep the string.
std::string refusedUrl() { return "http://127.0.0.1:" + std::to_string(unusedPort()) + "/x"; }

// Returns what the transport returns: the HTTP status of any answer, or -1 when none came.
int post(const std::string& url, const std::string& body = "{}",
         std::vector<_HTTPHeaderVal> headers = {{"Content-Type", "application/json"}}) {
  return c_sendPOSTRequest(url.c_str(), body.data(), static_cast<int>(body.size()),
                           headers.data(), static_cast<int>(headers.size()));
}

// Everything one GET hands back. The maxSize field goes both ways: it carries the limit in and
// holds whatever the transport left there afterwards.
struct GetResult {
  int status = 0;
  std::string body;
  bool hasBody = false;
  bool nulTerminated = false;
  long length = 0;
  long long maxSize = 0;
};

// Runs a GET through the C interface and copies the result out, so tests need not handle the raw
// buffer. After an accepted answer maxSize holds the announced length, or -1 if none was
// announced; after a failure it still holds the limit passed in.
GetResult get(const std::string& url, long long limit = 0, bool playlistExempt = false,
              std::vector<_HTTPHeaderVal> headers = {}) {
  GetResult result;
  result.maxSize = limit;
  char* body = reinterpret_cast<char*>(0x1);  // the transport must clear it first
  const char** exempt = playlistExempt ? const_cast<const char**>(kPlaylistTypes) : nullptr;
  // The 2 is the number of entries in kPlaylistTypes and has to change with that array. Without
  // headers a null pointer goes in with a count of 0.
  result.status = c_sendSendRequest(url.c_str(), headers.empty() ? nullptr : headers.data(),
                                    static_cast<int>(headers.size()), exempt,
                                    playlistExempt ? 2 : 0, &result.maxSize, &body, &result.length);
  // Recorded before the buffer is freed, so tests can tell a missing body from an empty one.
  result.hasBody = body != nullptr;
  if (body != nullptr) {
    result.body.assign(body, static_cast<size_t>(result.length));
    // The reported length leaves out the terminating NUL, so the byte just after the body is still
    // part of the buffer.
    result.nulTerminated = body[result.length] == '\0';
    // The body comes from malloc and belongs to the caller.
    std::free(body);
  }
  return result;
}

// A plain GET with the caller's cancel switch; the status.
int getWith(VQPostCancel* cancel, const std::string& url) {
  // Nothing but the status matters here, so the limit is 0, meaning none, and the exempt list is
  // empty.
  long long maxSize = 0;
  char* body = nullptr;
  long length = 0;
  const int status = c_sendCancellableSendRequest(url.c_str(), nullptr, 0, nullptr, 0, &maxSize,
                                                  &body, &length, cancel);
  // The pointer stays null when a cancelled GET brings no body, and freeing null does nothing.
  std::free(body);
  return status;
}

// Sets the two things the size rules depend on: the content type, and whether the length is
// announced up front or the body comes in chunks without one.
LoopbackAnswer typed(int status, std::string body, std::string type, bool chunked = false) {
  LoopbackAnswer answer = LoopbackAnswer::with(status, std::move(body));
  answer.contentType = std::move(type);
  answer.chunked = chunked;
  return answer;
}

// Every test gets its own server, so request and connection counts start at zero. The transport's
// settings outlive a test, so they are put back afterwards or a shortened time-out would leak into
// the next one.
class TransportTest : public ::testing::Test {
 protected:
  void TearDown() override { vqtransport::resetTransportSettings(); }
  LoopbackServer server;
};

TEST_F(TransportTest, PostReturnsEveryHttpStatusAsAnAnswer) {
  // An error status such as 404 or 503 is still an answer and must come back as itself, since -1
  // is kept for no answer at all.
  for (int status : {200, 201, 404, 500, 503}) {
    server.script("/p" + std::to_string(status), LoopbackAnswer::with(status, "answer"));
    EXPECT_EQ(post(server.url("/p" + std::to_string(status)), "{\"a\":1}"), status);
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // An Expect header would make the client hold back the body until the server agrees, costing a
  // round trip.
  EXPECT_EQ(requests[0].headerCount("Expect"), 0u);
}

TEST_F(TransportTest, PostWithoutAnswerReturnsMinusOneAndLogs) {
  LoopbackAnswer drop;
  drop.closeWithoutAnswer = true;
  server.script("/drop", drop);
  CapturedStderr captured;
  // Two ways of getting no answer: the connection is refused, or it is accepted and then closed
  // without a reply.
  EXPECT_EQ(post(refusedUrl()), -1);
  EXPECT_EQ(post(server.url("/drop")), -1);
  const std::string log = captured.release();
  EXPECT_NE(log.find("Could not do POST request for url http://127.0.0.1:"), std::string::npos);
}

TEST_F(TransportTest, PostCutOnAReusedConnectionReachesTheServerOnce) {
  // libcurl would quietly send the same POST again on a fresh connection; a payload must not
  // arrive twice from one attempt, while the connection stays reusable for later posts.
  LoopbackAnswer drop;
  drop.closeWithoutAnswer = true;
  server.script("/drop", drop);
  server.script("/ok", LoopbackAnswer::with(200));
  // This post leaves an open connection behind, so the next one travels on a reused connection,
  // the case in which libcurl would resend.
  EXPECT_EQ(post(server.url("/ok")), 200);
  EXPECT_EQ(post(server.url("/drop")), -1);
  size_t drops = 0;
  // The server's own record is counted, because the caller sees a single -1 whether the payload
  // arrived once or twice.
  for (const auto& request : server.requests()) drops += request.path == "/drop" ? 1 : 0;
  EXPECT_EQ(drops, 1u);
  EXPECT_EQ(post(server.url("/ok")), 200);
  EXPECT_EQ(post(server.url("/ok")), 200);
  // The first connection carried one good post and the dropped one and was closed with it; the
  // second carried the last two, which shows that reuse still works.
  EXPECT_EQ(server.connectionCount(), 2u);
}

TEST_F(TransportTest, StalledAnswerFailsAfterTheStallTimeout) {
  // Applies to the POST and the GET below, so together they need about 600 ms, well inside the
  // five-second bound.
  vqtransport::setStallTimeoutMs(kShortStallMs);
  LoopbackAnswer held;
  held.hold = true;
  server.script("/stall", held);
  const auto start = Clock::now();
  EXPECT_EQ(post(server.url("/stall")), -1);
  EXPECT_EQ(get(server.url("/stall")).status, -1);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  server.releaseHeld();
}

TEST_F(TransportTest, GetReturnsStatusAndBodyOrMinusOne) {
  server.script("/ok", LoopbackAnswer::with(200, "hello"));
  server.script("/missing", LoopbackAnswer::with(404, "nope"));
  server.script("/broken", LoopbackAnswer::with(500));
  LoopbackAnswer drop;
  drop.closeWithoutAnswer = true;
  server.script("/drop", drop);

  const GetResult ok = get(server.url("/ok"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "hello");
  EXPECT_TRUE(ok.nulTerminated);
  // The limit went in as 0 and comes back as 5, the announced length of "hello".
  EXPECT_EQ(ok.maxSize, 5);
  EXPECT_EQ(get(server.url("/missing")).status, 404);
  EXPECT_EQ(get(server.url("/broken")).status, 500);

  CapturedStderr captured;
  // The limit of 123 is an arbitrary marker: on failure the transport must not overwrite it, nor
  // leave a body or a length.
  for (const std::string& url : {refusedUrl(), server.url("/drop")}) {
    const GetResult none = get(url, 123);
    EXPECT_EQ(none.status, -1) << url;
    EXPECT_FALSE(none.hasBody);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.maxSize, 123) << "left as it was";
  }
  EXPECT_NE(captured.release().find("Could not do SEND request for url http://127.0.0.1:"),
            std::string::npos);
}

// Names are compared without regard to case, so "X-Case" replaces "x-case". The unrelated Accept
// header between the two X-Twice entries has to survive.
TEST_F(TransportTest, LaterHeaderWithTheSameNameReplacesTheEarlier) {
  server.script("/h", LoopbackAnswer::with(200));
  EXPECT_EQ(post(server.url("/h"), "{}",
                 {{"X-Twice", "first"}, {"Accept", "a/b"}, {"X-Twice", "second"}}),
            200);
  EXPECT_EQ(get(server.url("/h"), 0, false, {{"x-case", "one"}, {"X-Case", "two"}}).status, 200);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headerCount("X-Twice"), 1u);
  EXPECT_EQ(requests[0].header("X-Twice"), "second");
  EXPECT_EQ(requests[0].header("Accept"), "a/b");
  EXPECT_EQ(requests[1].headerCount("X-Case"), 1u);
  EXPECT_EQ(requests[1].header("X-Case"), "two");
}

TEST_F(TransportTest, HeaderWithLineBreakIsNotSent) {
  server.script("/h", LoopbackAnswer::with(200));
  CapturedStderr captured;
  // The line break in X-Bad would end that header and start a second one called X-Injected. Only
  // the unusable header is left out: the request still goes and X-Good arrives.
  EXPECT_EQ(get(server.url("/h"), 0, false,
                {{"X-Good", "yes"}, {"X-Bad", "v\r\nX-Injected: 1"}, {"Bad Name", "v"}})
                .status,
            200);
  captured.release();
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("X-Good"), "yes");
  EXPECT_EQ(requests[0].headerCount("X-Bad"), 0u);
  EXPECT_EQ(requests[0].headerCount("X-Injected"), 0u);
}

// One row of the size table: the scripted answer and the limit, then the expected status, body
// length and final maxSize. An expected length of 0 also means that no body pointer may come back.
struct SizeCase {
  const char* name;
  LoopbackAnswer answer;
  long long limit;
  bool playlistExempt;
  int status;
  long length;
  long long maxSizeAfter;
};

TEST_F(TransportTest, SizeLimitTable) {
  // Five million bytes exceed the limit of 4000000 used in several rows, while the 1200-byte text
  // allows limits exactly at its size and one byte below.
  const std::string big(5000000, 'x');
  const std::string small(1200, 's');
  // The limit is inclusive: 1200 bytes pass at 1200 and fail at 1199. An announced length can be
  // refused from the headers, while a chunked answer can only be judged by counting, so 1200
  // chunked bytes against 1000 fail part way. An exempt type lifts the limit, and it is matched
  // without regard to case or to parameters such as a charset. Zero and -1 both mean no limit.
  const SizeCase cases[] = {
      {"announced over the limit", typed(200, big, "text/plain"), 4000000, true, -1, 0, 4000000},
      {"announced over, exempt type", typed(200, big, "audio/mpegurl"), 4000000, true, 200, 5000000,
       5000000},
      {"exempt type with parameters", typed(200, big, "Audio/MPEGURL; charset=utf-8"), 4000000,
       true, 200, 5000000, 5000000},
      {"no announced length", typed(200, small, "text/plain", true), 4000000, true, 200, 1200, -1},
      {"exactly at the limit", typed(200, small, "text/plain"), 1200, false, 200, 1200, 1200},
      {"one byte over the limit", typed(200, small, "text/plain"), 1199, false, -1, 0, 1199},
      {"chunked past the limit", typed(200, small, "text/plain", true), 1000, false, -1, 0, 1000},
      {"chunked exactly at the limit", typed(200, small, "text/plain", true), 1200, false, 200,
       1200, -1},
      {"chunked over the limit, exempt type", typed(200, big, "audio/mpegurl", true), 4000000,
       true, 200, 5000000, -1},
      {"limit 0 is no limit", typed(200, big, "text/plain"), 0, false, 200, 5000000, 5000000},
      {"limit -1 is no limit", typed(200, big, "text/plain", true), -1, false, 200, 5000000, -1},
  };
  // The line with announced length and type is written at debug level only, so the level is raised
  // for this table.
  vqlog::level = vqlog::kDebugLevel;
  CapturedStderr captured;
  for (const SizeCase& c : cases) {
    // Scripting the same path again replaces the former answer, so each row sees its own.
    server.script("/size", c.answer);
    const GetResult result = get(server.url("/size"), c.limit, c.playlistExempt);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.length, c.length) << c.name;
    EXPECT_EQ(result.hasBody, c.length > 0) << c.name;
    if (result.hasBody) {
      EXPECT_TRUE(result.nulTerminated) << c.name;
    }
    EXPECT_EQ(result.maxSize, c.maxSizeAfter) << c.name;
  }
  // The level is a global of the library, so it goes back to the error level the other tests
  // expect.
  vqlog::level = vqlog::kErrorLevel;
  EXPECT_NE(captured.release().find("VQTransport: ContentLen 5000000, Mime text/plain \n"),
            std::string::npos);
}

TEST_F(TransportTest, LinesFollowTheLibrarysLogLevel) {
  server.script("/size", LoopbackAnswer::with(200, "small"));
  // Taken once, so all three rows ask for the same refused address.
  const std::string refused = refusedUrl();
  const auto logged = [&] {
    CapturedStderr captured;
    get(server.url("/size"), 1000);  // a size-limited GET: a debug line
    get(refused);                    // no answer: an error line
    return captured.release();
  };
  struct Row {
    int level;
    bool debugLine;
    bool errorLine;
  };
  // Level 0 silences both lines, the error level lets only the failure through, and the debug
  // level shows both.
  for (const Row row : {Row{0, false, false}, Row{vqlog::kErrorLevel, false, true},
                        Row{vqlog::kDebugLevel, true, true}}) {
    vqlog::level = row.level;
    const std::string log = logged();
    EXPECT_EQ(log.find("VQTransport: ContentLen ") != std::string::npos, row.debugLine)
        << row.level << ": " << log;
    EXPECT_EQ(log.find("VQTransport: Could not do SEND request for url ") != std::string::npos,
              row.errorLine)
        << row.level << ": " << log;
  }
  vqlog::level = vqlog::kErrorLevel;
}

TEST_F(TransportTest, EveryGetIsBoundedByTheHardCap) {
  // The cap is 65536 bytes. The larger text has 102400 and must be refused, the smaller has 61440
  // and must pass.
  vqtransport::setBodyCapBytes(64 * 1024);
  const std::string over(100 * 1024, 'o');
  const std::string under(60 * 1024, 'u');
  struct CapCase {
    const char* name;
    LoopbackAnswer answer;
    long long limit;
    int status;
  } cases[] = {
      {"no limit, announced", typed(200, over, "text/plain"), 0, -1},
      {"no limit, chunked", typed(200, over, "text/plain", true), -1, -1},
      {"exempt type, announced", typed(200, over, "audio/mpegurl"), 4000000, -1},
      {"exempt type, chunked", typed(200, over, "audio/mpegurl", true), 4000000, -1},
      {"limit above the cap, chunked", typed(200, over, "text/plain", true), 4000000, -1},
      {"under the cap, chunked", typed(200, under, "text/plain", true), 0, 200},
  };
  CapturedStderr captured;
  // The cap stands above the caller's limit: no limit, an exempt type and a limit of 4000000 all
  // fail to lift it, with the length announced or not.
  for (const CapCase& c : cases) {
    server.script("/cap", c.answer);
    // The exempt list is passed for each row but matters only for those typed audio/mpegurl; the
    // text/plain rows do not match it.
    const GetResult result = get(server.url("/cap"), c.limit, true);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.hasBody, c.status == 200) << c.name;
  }
}

TEST_F(TransportTest, CancelEndsHeldGetsPromptlyButNotAPost) {
  LoopbackAnswer held = LoopbackAnswer::with(200, "late");
  held.hold = true;
  server.script("/held", held);
  // Each request blocks its caller until it ends, so it runs on its own thread while the test does
  // the cancelling.
  auto firstGet = std::async(std::launch::async, [&] { return get(server.url("/held")).status; });
  auto secondGet =
      std::async(std::launch::async, [&] { return get(server.url("/held"), 4000000).status; });
  auto heldPost = std::async(std::launch::async, [&] { return post(server.url("/held")); });
  // Cancelling before all three have reached the server could miss a GET that has not begun,
  // because this cancel does not affect later ones.
  ASSERT_TRUE(server.waitForHeld(3));

  CapturedStderr captured;
  const auto start = Clock::now();
  c_cancelGetReqs();
  // Waiting with a bound first makes a cancel that does not work fail the test here instead of
  // blocking in get().
  ASSERT_EQ(firstGet.wait_for(kPromptly), std::future_status::ready);
  ASSERT_EQ(secondGet.wait_for(kPromptly), std::future_status::ready);
  EXPECT_LT(Clock::now() - start, kPromptly);
  EXPECT_EQ(firstGet.get(), -1);
  EXPECT_EQ(secondGet.get(), -1);
  // Both GETs have to leave the registry once they end, or a later cancel would deal with requests
  // that no longer exist.
  EXPECT_EQ(vqtransport::GetTaskRegistry::runningCount(), 0);

  // Still waiting after 200 ms means the cancel passed the POST by; it then finishes normally with
  // 200 once the server lets go.
  EXPECT_EQ(heldPost.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  server.releaseHeld();
  EXPECT_EQ(heldPost.get(), 200);
  EXPECT_NE(captured.release().find("Could not do SEND request for url"), std::string::npos);
}

TEST_F(TransportTest, PostCancelSwitchEndsOnlyItsOwnPostsAndStaysCancelled) {
  LoopbackAnswer held = LoopbackAnswer::with(200);
  held.hold = true;
  server.script("/held", held);
  // The switch is made by the caller, who must release it, and it can serve several requests at
  // once.
  VQPostCancel* cancel = c_createPostCancel();
  ASSERT_NE(cancel, nullptr);
  const std::string body = "{}";
  _HTTPHeaderVal header{"Content-Type", "application/json"};
  // Captures by reference, so the body, the header and the switch have to stay alive until the
  // thread running it is done.
  const auto postWithSwitch = [&] {
    return c_sendCancellablePOSTRequest(server.url("/held").c_str(), body.data(),
                                        static_cast<int>(body.size()), &header, 1, cancel, 0);
  };
  auto switched = std::async(std::launch::async, postWithSwitch);
  auto plain = std::async(std::launch::async, [&] { return post(server.url("/held")); });
  // Both posts must be in flight, one with the switch and one without, so that each cancel has a
  // real chance to hit the wrong one.
  ASSERT_TRUE(server.waitForHeld(2));

  c_cancelGetReqs();  // never a post
  EXPECT_EQ(switched.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  CapturedStderr captured;
  const auto start = Clock::now();
  c_cancelPosts(cancel);
  ASSERT_EQ(switched.wait_for(kPromptly), std::future_status::ready);
  EXPECT_EQ(switched.get(), -1);
  EXPECT_LT(Clock::now() - start, kPromptly);
  // The plain post has no switch, so it has to stay on the wire until the server answers.
  EXPECT_EQ(plain.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  // Later posts with the switch end at once without reaching the server.
  const std::size_t before = server.requestCount();
  // The switch cannot be turned back on. The unchanged request count shows the post was refused
  // before anything was sent, not cut off afterwards.
  EXPECT_EQ(postWithSwitch(), -1);
  EXPECT_EQ(server.requestCount(), before);
  server.releaseHeld();
  EXPECT_EQ(plain.get(), 200);
  // Released only after the post that used it has returned, since a running request still looks at
  // the switch.
  c_releasePostCancel(cancel);
}

TEST_F(TransportTest, GetWithACancelSwitchEndsByEitherCancelAndOnceSwitchedOffAtOnce) {
  LoopbackAnswer held = LoopbackAnswer::with(200, "late");
  held.hold = true;
  server.script("/held", held);
  VQPostCancel* cancel = c_createPostCancel();
  ASSERT_NE(cancel, nullptr);
  // The registry's cancel first (the switch stays on), then the switch's own.
  const std::vector<std::function<void()>> cancels = {[] { c_cancelGetReqs(); },
                                                      [cancel] { c_cancelPosts(cancel); }};
  // The order of the two ways matters: a registry cancel leaves the switch usable for the next
  // round, but the switch's own cancel is final and so has to come last.
  for (std::size_t way = 0; way < cancels.size(); ++way) {
    auto running = std::async(std::launch::async, [&] { return getWith(cancel, server.url("/held")); });
    // The server goes on counting the request abandoned in the first round, so the second round
    // waits for 2 rather than 1.
    ASSERT_TRUE(server.waitForHeld(way + 1));
    const auto start = Clock::now();
    cancels[way]();
    ASSERT_EQ(running.wait_for(kPromptly), std::future_status::ready) << way;
    EXPECT_EQ(running.get(), -1) << way;
    EXPECT_LT(Clock::now() - start, kPromptly) << way;
  }
  // A GET that begins after the switch's cancel (a session's download that was about to start
  // when a newer session began) ends at once and sends nothing.
  const std::size_t before = server.requestCount();
  EXPECT_EQ(getWith(cancel, server.url("/held")), -1);
  EXPECT_EQ(server.requestCount(), before);
  server.releaseHeld();
  c_releasePostCancel(cancel);
}

TEST_F(TransportTest, TricklingGetEndsAtTheDownloadLimitWhileBytesStillMove) {
  // One byte every 200 ms never meets the (one-minute) stall time-out: only the total limit
  // ends this answer, which would take minutes to arrive.
  vqtransport::setDownloadTotalTimeoutMs(kShortStallMs);
  // At one byte every 200 ms, 2000 bytes take 400 seconds. Even the bound below, stretched at most
  // twentyfold to 100 seconds, is reached long before the answer would be complete.
  LoopbackAnswer trickle = LoopbackAnswer::with(200, std::string(2000, 'x'));
  trickle.trickleEvery = std::chrono::milliseconds(200);
  server.script("/trickle", trickle);
  server.script("/ok", LoopbackAnswer::with(200, "quick"));
  CapturedStderr captured;
  const auto start = Clock::now();
  const GetResult trickled = get(server.url("/trickle"));
  EXPECT_LT(Clock::now() - start, vqtest::scaledBound(std::chrono::seconds(5)));
  EXPECT_EQ(trickled.status, -1);
  // Bytes that arrived before the limit are thrown away, so a caller never gets a cut-off body.
  EXPECT_FALSE(trickled.hasBody);
  EXPECT_NE(captured.release().find("timed out: not done within"), std::string::npos);
  // The limit runs for each download on its own, so a quick answer still succeeds with the short
  // limit in force.
  EXPECT_EQ(get(server.url("/ok")).body, "quick");
}

TEST_F(TransportTest, PostGivesUpAtItsOwnTotalLimit) {
  LoopbackAnswer held = LoopbackAnswer::with(200);
  held.hold = true;
  server.script("/held", held);
  const std::string body = "{}";
  _HTTPHeaderVal header{"Content-Type", "application/json"};
  const auto start = Clock::now();
  // There is no cancel switch here, so only the last argument, a total limit of 300 ms for this
  // one post, can end it while the server stays silent.
  EXPECT_EQ(c_sendCancellablePOSTRequest(server.url("/held").c_str(), body.data(),
                                         static_cast<int>(body.size()), &header, 1, nullptr,
                                         kShortStallMs),
            -1);
  EXPECT_LT(Clock::now() - start, vqtest::scaledBound(std::chrono::seconds(5)))
      << "the stall time-out is a minute";
  server.releaseHeld();
}

TEST_F(TransportTest, GetAfterCancelRunsNormally) {
  server.script("/ok", LoopbackAnswer::with(200, "fine"));
  // With nothing running the cancel has no effect: it leaves no mark that a later GET could trip
  // over, unlike a cancelled switch or token.
  c_cancelGetReqs();
  EXPECT_EQ(get(server.url("/ok")).status, 200);
}

// A request on the session layer with the caller's own cancel token and total limit.
struct SessionResult {
  // Keeps success, cancelled and the error text apart, which the C functions fold into a single
  // -1.
  vqtransport::HttpOutcome outcome;
  std::string body;
};

// Goes straight to the session layer beneath the C functions, so the request is tied to the given
// token alone. A null token means it cannot be cancelled that way, and the default limit of 0 adds
// no total limit.
SessionResult perform(vqtransport::HttpMethod method, const std::string& url,
                      vqtransport::CancelToken* token, long totalTimeoutMs = 0) {
  vqtransport::HttpRequest request;
  request.method = method;
  request.url = url;
  // The request holds only a pointer and a length, so the text is static; its length of 2 leaves
  // out the terminating NUL.
  static const char kBody[] = "{}";
  if (method == vqtransport::HttpMethod::Post) {
    request.body = kBody;
    request.bodyLength = 2;
  }
  request.cancelToken = token;
  request.totalTimeoutMs = totalTimeoutMs;
  vqtransport::BodyCollector collector(0, {}, vqtransport::bodyCapBytes());
  SessionResult result;
  result.outcome = vqtransport::performRequest(request, collector, false);
  // The collector is filled while the request runs, so its body is read only after performRequest
  // has returned.
  result.body = collector.body();
  return result;
}

TEST_F(TransportTest, TokenEndsItsHeldGetAndPostPromptlyAndEveryLaterRequestAtOnce) {
  LoopbackAnswer held = LoopbackAnswer::with(200, "late");
  held.hold = true;
  server.script("/held", held);
  server.script("/ok", LoopbackAnswer::with(200, "fine"));
  // Declared before the futures, so the tokens outlive the threads that use them: a future from
  // std::async waits for its thread when it is destroyed.
  vqtransport::CancelToken token;
  vqtransport::CancelToken otherToken;
  using vqtransport::HttpMethod;
  auto heldGet = std::async(std::launch::async,
                            [&] { return perform(HttpMethod::Get, server.url("/held"), &token); });
  auto heldPost = std::async(std::launch::async,
                             [&] { return perform(HttpMethod::Post, server.url("/held"), &token); });
  auto bystander = std::async(std::launch::async, [&] {
    return perform(HttpMethod::Get, server.url("/held"), &otherToken);
  });
  // Three requests are held: a GET and a POST sharing one token, and a GET on another token that
  // must not notice the cancel.
  ASSERT_TRUE(server.waitForHeld(3));

  token.cancel();
  ASSERT_EQ(heldGet.wait_for(kPromptly), std::future_status::ready);
  ASSERT_EQ(heldPost.wait_for(kPromptly), std::future_status::ready);
  // Both methods end the same way, marked as cancelled and not merely as failed, so a caller can
  // tell its own cancel from a network error.
  for (const SessionResult& ended : {heldGet.get(), heldPost.get()}) {
    EXPECT_FALSE(ended.outcome.success);
    EXPECT_TRUE(ended.outcome.cancelled);
    EXPECT_EQ(ended.outcome.error, "cancelled");
  }
  EXPECT_EQ(bystander.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

  const SessionResult later = perform(HttpMethod::Get, server.url("/ok"), &token);
  EXPECT_TRUE(later.outcome.cancelled);
  // The path is scripted and would answer, so the count staying at the three held requests shows
  // that the token stopped this one before it was sent.
  EXPECT_EQ(server.requestCount(), 3u) << "a cancelled token sends nothing";

  server.releaseHeld();
  const SessionResult answered = bystander.get();
  EXPECT_TRUE(answered.outcome.success);
  EXPECT_EQ(answered.body, "late");
}

TEST_F(TransportTest, RegistryCancelLeavesATokenRequestRunning) {
  LoopbackAnswer held = LoopbackAnswer::with(200, "kept");
  held.hold = true;
  server.script("/held", held);
  vqtransport::CancelToken token;
  auto ownGet = std::async(std::launch::async, [&] {
    return perform(vqtransport::HttpMethod::Get, server.url("/held"), &token);
  });
  ASSERT_TRUE(server.waitForHeld(1));
  // The GET is in flight and yet not counted: a request made with its own token does not enter the
  // registry, which is why the cancel below cannot reach it.
  EXPECT_EQ(vqtransport::GetTaskRegistry::runningCount(), 0);
  c_cancelGetReqs();
  EXPECT_EQ(ownGet.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  server.releaseHeld();
  const SessionResult result = ownGet.get();
  EXPECT_TRUE(result.outcome.success);
  EXPECT_EQ(result.outcome.status, 200);
  EXPECT_EQ(result.body, "kept");
}

TEST_F(TransportTest, TotalLimitEndsARequestTheStallTimeoutWouldStillWaitFor) {
  LoopbackAnswer held;
  held.hold = true;
  server.script("/held", held);
  server.script("/ok", LoopbackAnswer::with(200, "quick"));
  const auto start = Clock::now();
  // The silent server would be waited on for a minute by the stall time-out, so ending within ten
  // seconds can only be the work of the 300 ms total limit.
  const SessionResult stalled = perform(vqtransport::HttpMethod::Get, server.url("/held"),
                                        nullptr, kShortStallMs);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the stall limit is a minute";
  EXPECT_FALSE(stalled.outcome.success);
  // A time-out must not look like a cancel, since both end a request early.
  EXPECT_FALSE(stalled.outcome.cancelled);
  EXPECT_NE(stalled.outcome.error.find("timed out"), std::string::npos) << stalled.outcome.error;
  server.releaseHeld();

  // A total limit is a ceiling and not a delay, so an answer that comes in time is unaffected by
  // it.
  const SessionResult quick =
      perform(vqtransport::HttpMethod::Get, server.url("/ok"), nullptr, 30000);
  EXPECT_TRUE(quick.outcome.success);
  EXPECT_EQ(quick.body, "quick");
}

TEST_F(TransportTest, SequentialRequestsOfOneThreadShareOneConnection) {
  server.script("/p", LoopbackAnswer::with(200));
  // Each answer is read to its end before the next request starts, which is what lets the
  // connection be used again.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(post(server.url("/p"), std::string(2048, 'j')), 200);
  // The GET follows on the connection the posts left behind: six requests in all and one
  // connection, so both methods share it.
  EXPECT_EQ(get(server.url("/p")).status, 200);
  EXPECT_EQ(server.requestCount(), 6u);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST_F(TransportTest, RedirectsAreFollowedOnlyToHttp) {
  LoopbackAnswer toFinal = LoopbackAnswer::with(302);
  // A relative location, which is resolved against the address of the request.
  toFinal.headers = {{"Location", "/final"}};
  LoopbackAnswer toFile = LoopbackAnswer::with(302);
  toFile.headers = {{"Location", "file:///etc/passwd"}};
  server.script("/moved", toFinal);
  server.script("/final", LoopbackAnswer::with(200, "landed"));
  server.script("/sneaky", toFile);
  const GetResult followed = get(server.url("/moved"), 4000000);
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "landed");
  CapturedStderr captured;
  // A server must not be able to point the client at a local file through a redirect, so the
  // second hop is refused and the whole GET fails.
  EXPECT_EQ(get(server.url("/sneaky")).status, -1);
  captured.release();
  // The same scheme is refused when the caller asks for it directly, without a redirect.
  EXPECT_EQ(get("file:///etc/passwd").status, -1);
}

TEST_F(TransportTest, LimitedGetJudgesTheAnswerAfterEveryFollowedRedirect) {
  // libcurl follows any 3xx that names a Location; the limit and the announced length belong
  // to the answer it lands on, not to the redirect's own empty head.
  server.script("/final", LoopbackAnswer::with(200, "landed"));
  // The path is scripted again for each status, so every round follows a different kind of
  // redirect to the same target.
  for (int status : {300, 301, 302, 303, 305, 306, 307, 308}) {
    LoopbackAnswer redirect = LoopbackAnswer::with(status);
    redirect.headers = {{"Location", "/final"}};
    server.script("/via", redirect);
    const GetResult followed = get(server.url("/via"), 4000000, true);
    EXPECT_EQ(followed.status, 200) << status;
    EXPECT_EQ(followed.body, "landed") << status;
    // The value is the length of "landed". If the redirect's own head were judged instead, a
    // different number would stand here.
    EXPECT_EQ(followed.maxSize, 6) << status;
  }
}

TEST_F(TransportTest, PostFollowsRedirectsOnTheKeptConnection) {
  // The guard against libcurl's silent resend must not take a followed redirect for one.
  LoopbackAnswer keepPost = LoopbackAnswer::with(307);
  keepPost.headers = {{"Location", "/final"}};
  LoopbackAnswer toGet = LoopbackAnswer::with(303);
  toGet.headers = {{"Location", "/final"}};
  server.script("/temporary", keepPost);
  server.script("/seeOther", toGet);
  server.script("/final", LoopbackAnswer::with(201, "landed"));
  // A 307 repeats the method and body at the new address, while a 303 turns the follow-up into a
  // GET; both give the caller the final 201.
  EXPECT_EQ(post(server.url("/temporary"), "{\"r\":1}"), 201);
  EXPECT_EQ(post(server.url("/seeOther"), "{\"r\":2}"), 201);
  const auto requests = server.requests();
  // Each post causes two requests, so the follow-ups sit at positions 1 and 3.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[1].path, "/final");
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "{\"r\":1}");
  EXPECT_EQ(requests[3].path, "/final");
  EXPECT_EQ(requests[3].method, "GET");
  // All four requests use one connection, the situation in which a followed redirect most
  // resembles a resend.
  EXPECT_EQ(server.connectionCount(), 1u);
}

// Over TLS the peer's certificate must chain to an authority the transport trusts: the tests'
// own authority only through the explicit CA-file setting. Nothing turns verification off, so
// without that setting (or with a file that does not hold the authority) nothing is sent.
class TransportTlsTest : public ::testing::Test {
 protected:
  // Clears the CA file as well, so a trusted authority cannot carry over into the next test.
  void TearDown() override { vqtransport::resetTransportSettings(); }
  LoopbackServer server{vqtest::LoopbackScheme::Https};
};

TEST_F(TransportTlsTest, HttpsGetAndPostSucceedOnlyWhenTheCaFileHoldsThePeersAuthority) {
  server.script("/p", LoopbackAnswer::with(201, "made"));
  server.script("/g", LoopbackAnswer::with(200, "secure"));
  // A path next to the real file that does not exist, to show that a wrong setting refuses the
  // server rather than accepting any certificate.
  const std::string missingFile = vqtest::testCertificateAuthority().caFile() + ".missing";
  const struct {
    const char* what;
    std::string caFile;
    bool trusted;
  } cases[] = {
      {"the system's authorities", "", false},
      {"a CA file that is not there", missingFile, false},
      {"the test authority's CA file", vqtest::testCertificateAuthority().caFile(), true},
      {"the system's authorities again", "", false},
  };
  // Grows by two only in the trusted row, so the expected count stays 0, 0, 2, 2 over the four
  // rows.
  std::size_t arrived = 0;
  for (const auto& c : cases) {
    // Set anew for each row. The last row comes after a trusted one, so neither the former setting
    // nor a connection kept from it may let a request through.
    vqtransport::setCaFile(c.caFile);
    CapturedStderr captured;
    const int posted = post(server.url("/p"), "{\"s\":1}");
    const GetResult got = get(server.url("/g"), 4000000);
    const std::string log = captured.release();
    if (c.trusted) {
      EXPECT_EQ(posted, 201) << c.what << log;
      EXPECT_EQ(got.status, 200) << c.what << log;
      EXPECT_EQ(got.body, "secure") << c.what;
      arrived += 2;
    } else {
      EXPECT_EQ(posted, -1) << c.what;
      EXPECT_EQ(got.status, -1) << c.what;
      EXPECT_FALSE(got.hasBody) << c.what;
      EXPECT_NE(log.find("Could not do POST request for url https://127.0.0.1:"),
                std::string::npos)
          << c.what << log;
      // The log has to name the certificate, which rules out a failure with some other cause, such
      // as a refused connection.
      EXPECT_NE(log.find("certificate"), std::string::npos) << c.what << log;
    }
    // A refused handshake sends nothing: the server sees only what a trusted one carried.
    EXPECT_EQ(server.requestCount(), arrived) << c.what;
  }
  const auto requests = server.requests();
  // Two requests out of the eight attempted, namely the POST and the GET of the trusted row.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "{\"s\":1}");
  EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(TransportTlsTest, SequentialHttpsPostsOfOneThreadShareOneConnection) {
  vqtransport::setCaFile(vqtest::testCertificateAuthority().caFile());
  server.script("/p", LoopbackAnswer::with(200));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(post(server.url("/p"), std::string(512, 's')), 200);
  EXPECT_EQ(server.requestCount(), 4u);
  // One connection for four posts also means that the TLS handshake was paid for only once.
  EXPECT_EQ(server.connectionCount(), 1u);
}

using TransportDeathTest = TransportTest;

TEST_F(TransportDeathTest, AtExitRunningRequestsAreCancelledPromptlyAndLaterOnesNeverSent) {
  // The child runs this test again from its start in a new process, so it has a server and threads
  // of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LoopbackAnswer held;
  held.hold = true;
  server.script("/held", held);
  server.script("/ok", LoopbackAnswer::with(200));
  // Each exit code names the step that failed: 3 the two requests never reached the server, 4 the
  // cancel was slow, 5 a running request did not return -1, 6 a later one did not, 7 a later one
  // reached the server. These leave through _Exit, which skips the exit handlers, so the code
  // comes out unchanged; only the good path exits normally.
  EXPECT_EXIT(
      {
        // A GET in the registry and a POST without any cancel switch: the exit ends both.
        int getStatus = 0;
        int postStatus = 0;
        std::thread getting([&] { getStatus = get(server.url("/held")).status; });
        std::thread posting([&] { postStatus = post(server.url("/held")); });
        if (!server.waitForHeld(2)) std::_Exit(3);
        const auto start = Clock::now();
        vqexit::runExitSequence();
        getting.join();
        posting.join();
        if (Clock::now() - start > kPromptly) std::_Exit(4);
        if (getStatus != -1 || postStatus != -1) std::_Exit(5);
        if (post(server.url("/ok")) != -1 || get(server.url("/ok")).status != -1) std::_Exit(6);
        if (server.requestCount() != 2) std::_Exit(7);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  server.releaseHeld();
}

struct EncodingCase {
  const char* text;
  const char* encoded;
};

TEST(TransportEncoding, PercentEncodesEverythingOutsideTheUnreservedSet) {
  // Encoding goes byte by byte, so a two-byte UTF-8 character becomes two escapes. A percent sign
  // is escaped as well, so "100%" gives "100%25" and decodes back without doubt. An ampersand in a
  // value cannot start a second parameter.
  const EncodingCase cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"&=+?#/", "%26%3D%2B%3F%23%2F"},
      {"x&admin=1", "x%26admin%3D1"},
      {"100%", "100%25"},
      {"\xC3\xA9", "%C3%A9"},
      {"\x7F\x01", "%7F%01"},
  };
  for (const EncodingCase& c : cases) {
    // The result is not freed here and is compared before the next call is made.
    const char* encoded = c_getURLEncodedStr(c.text);
    ASSERT_NE(encoded, nullptr) << c.text;
    EXPECT_STREQ(encoded, c.encoded) << c.text;
  }
  // Null in gives null out, while an empty text gives an empty text, so the two remain distinct.
  EXPECT_EQ(c_getURLEncodedStr(nullptr), nullptr);
}

TEST(TransportEncoding, ResultStaysValidWhileOtherThreadsEncode) {
  // The pointer is kept across another thread's call with a longer text. A buffer shared by all
  // threads would be overwritten or moved by that call, and the comparison would fail.
  const char* mine = c_getURLEncodedStr("mine one");
  std::thread other([] { c_getURLEncodedStr("someone else's text that is longer"); });
  other.join();
  EXPECT_STREQ(mine, "mine%20one");
}

}  // namespace
