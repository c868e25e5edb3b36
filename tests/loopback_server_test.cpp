// The loopback test server itself: scripted answers, the request record, holds and a prompt
// shutdown. Uses cpp-httplib's client so these tests do not depend on the transport.
#include "LoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;

// Builds the client most of the tests use. Keep-alive lets successive calls reuse one connection,
// which the connection count of 1 further down depends on. The 5-second read timeout turns a
// server that stops answering into a failed result instead of a test that hangs.
httplib::Client clientFor(const LoopbackServer& server) {
  httplib::Client client("127.0.0.1", server.port());
  client.set_keep_alive(true);
  client.set_read_timeout(5, 0);
  return client;
}

TEST(LoopbackServer, ScriptedAnswerAndRequestRecord) {
  LoopbackServer server;
  LoopbackAnswer answer = LoopbackAnswer::with(201, "made");
  answer.contentType = "application/json";
  answer.headers = {{"X-Twice", "one"}, {"X-Twice", "two"}};
  server.script("/items", answer);

  auto client = clientFor(server);
  auto result = client.Post("/items?a=1&b=x%20y", {{"X-Test", "yes"}}, "payload", "text/plain");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 201);
  EXPECT_EQ(result->body, "made");
  EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
  // Both values must arrive as separate header lines; a server that stored headers by unique name
  // would leave a count of 1.
  EXPECT_EQ(result->get_header_value_count("X-Twice"), 2u);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/items");
  // The record keeps the query as it was sent, with %20 intact, while params holds the decoded
  // value "x y".
  EXPECT_EQ(requests[0].query, "a=1&b=x%20y");
  EXPECT_EQ(requests[0].params.at("b"), "x y");
  // Sent as X-Test and looked up as x-test, so the lookup must ignore case, as HTTP header names
  // do.
  EXPECT_EQ(requests[0].header("x-test"), "yes");
  EXPECT_EQ(requests[0].body, "payload");
}

TEST(LoopbackServer, UnscriptedPathIs404AndSequenceRepeatsLast) {
  LoopbackServer server;
  server.scriptSequence("/seq", {LoopbackAnswer::with(500), LoopbackAnswer::with(200, "ok")});
  auto client = clientFor(server);
  EXPECT_EQ(client.Get("/nothing")->status, 404);
  EXPECT_EQ(client.Get("/seq")->status, 500);
  EXPECT_EQ(client.Get("/seq")->status, 200);
  // The script has two answers, so the third request runs past its end and gets the last one, 200,
  // again.
  EXPECT_EQ(client.Get("/seq")->status, 200);
  EXPECT_EQ(server.connectionCount(), 1u);
}

TEST(LoopbackServer, ChunkedBodyArrivesWhole) {
  LoopbackServer server;
  LoopbackAnswer answer = LoopbackAnswer::with(200, std::string(5000, 'c'));
  answer.chunked = true;
  // 5000 is not a multiple of 700: seven full chunks make 4900 bytes and a short one of 100
  // remains, so the end of the body is exercised too.
  answer.chunkSize = 700;
  server.script("/chunked", answer);
  auto client = clientFor(server);
  auto result = client.Get("/chunked");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, std::string(5000, 'c'));
  EXPECT_EQ(result->get_header_value("Transfer-Encoding"), "chunked");
  // HTTP does not allow a length next to chunked framing; the client finds the end of the body
  // from the chunks.
  EXPECT_FALSE(result->has_header("Content-Length"));
}

TEST(LoopbackServer, CloseWithoutAnswerGivesClientNothing) {
  LoopbackServer server;
  LoopbackAnswer answer;
  answer.closeWithoutAnswer = true;
  server.script("/drop", answer);
  auto client = clientFor(server);
  auto result = client.Get("/drop");
  EXPECT_FALSE(result);
  // The dropped request still counts, so it was recorded before the connection closed, and the
  // client did not send it again.
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(LoopbackServer, HeldRequestAnswersAfterRelease) {
  LoopbackServer server;
  LoopbackAnswer answer = LoopbackAnswer::with(200, "late");
  answer.hold = true;
  server.script("/held", answer);
  int status = 0;
  std::thread requester([&] {
    auto client = clientFor(server);
    auto result = client.Get("/held");
    status = result ? result->status : -1;
  });
  // Without this wait the release could run before the request has reached the server. The plain
  // int status needs no lock, because it is read after join().
  ASSERT_TRUE(server.waitForHeld(1));
  EXPECT_EQ(server.requestCount(), 1u);
  server.releaseHeld();
  requester.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(server.heldCount(), 0u);
}

TEST(LoopbackServer, DestructorReturnsPromptlyWithHeldAndIdleConnections) {
  auto server = std::make_unique<LoopbackServer>();
  LoopbackAnswer answer;
  answer.hold = true;
  server->script("/held", answer);
  // An idle keep-alive connection as well as a held one.
  auto idle = clientFor(*server);
  ASSERT_TRUE(idle.Get("/other"));
  // The port is copied into the lambda because the server object is destroyed while this thread
  // still runs. The 30-second read timeout lies far above the 3-second limit below, so a quick
  // shutdown cannot be the result of the client giving up.
  std::thread requester([port = server->port()] {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    client.Get("/held");
  });
  ASSERT_TRUE(server->waitForHeld(1));
  const auto start = std::chrono::steady_clock::now();
  server.reset();
  const auto shutdown = std::chrono::steady_clock::now() - start;
  // Joined after the time is taken, so the limit measures the destructor and not the client's own
  // cleanup.
  requester.join();
  EXPECT_LT(shutdown, std::chrono::seconds(3));
}

TEST(LoopbackServer, WaitForRequestsIsBounded) {
  LoopbackServer server;
  const auto start = std::chrono::steady_clock::now();
  // Nothing is sent, so the wait must end by its own 100 ms limit; 3 seconds leaves room for a
  // slow machine.
  EXPECT_FALSE(server.waitForRequests(1, std::chrono::milliseconds(100)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
