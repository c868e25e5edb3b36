// The platform layer's asynchronous GETs against a real server on loopback: answers and their
// completion queue, refused URLs, cancellation by handle (and not by the core's session-start
// cancel), the total limit, the body limit, the bounded waiting list, stop and destruction with
// work in flight, and process exit while a server stalls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackServer.h"
#include "TestCertificateAuthority.h"
#include "TransportSettings.h"
#include "VQTransport.h"
#include "dispatch/ManualExecutor.h"
#include "dispatch/SerialQueue.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweavePlatform {
// Readable results in failure messages.
void PrintTo(HttpResult result, std::ostream* out) {
  // Indexed by the enumerator's number, so the order must match the declaration of HttpResult, and
  // a new result needs a name here. googletest finds PrintTo through the namespace of its
  // argument, so the function has to stay in VQPathweavePlatform.
  static const char* const kNames[] = {"Answered", "Failed", "Refused", "Dropped", "Cancelled"};
  *out << kNames[static_cast<int>(result)];
}
}  // namespace VQPathweavePlatform

namespace {

using namespace VQPathweavePlatform;
using vqtest::LoopbackAnswer;
using vqtest::LoopbackServer;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr auto kHang = std::chrono::seconds(20);  // only a real hang takes this long
// Well below the minute that a held request would otherwise take to give up.
constexpr auto kPromptly = std::chrono::seconds(10);

// One recorded completion. The lookup by tag returns a default one, with an empty tag and no
// thread, when it finds nothing.
struct Completed {
  std::string tag;
  HttpResponse response;
  std::thread::id thread;
};

// Records every completion with the thread it ran on; bounded waits for a count.
class Completions {
 public:
  // The returned function holds a bare pointer to this object, which must therefore outlive the
  // last task that may call it. The tag is copied, since the caller's string may be a temporary.
  HttpCompletion record(const std::string& tag) {
    return [this, tag](const HttpResponse& response) {
      std::lock_guard<std::mutex> guard(mutex_);
      done_.push_back({tag, response, std::this_thread::get_id()});
      changed_.notify_all();
    };
  }
  // Waits for count completions in total, not for count more since the last call, so tests that
  // wait twice pass running totals. It returns false at the time limit, which the session cancel
  // test uses to show that nothing came.
  bool waitFor(std::size_t count, std::chrono::steady_clock::duration timeout = kHang) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return done_.size() >= count; });
  }
  std::vector<Completed> all() {
    std::lock_guard<std::mutex> guard(mutex_);
    return done_;
  }
  // The one completion of tag; fails the test when there is none or more than one.
  Completed only(const std::string& tag) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Completed> found;
    for (const Completed& c : done_) {
      if (c.tag == tag) found.push_back(c);
    }
    // Not fatal: the calling test goes on and, after a miss, compares against an empty Completed.
    EXPECT_EQ(found.size(), 1u) << tag;
    return found.empty() ? Completed{} : found.front();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Completed> done_;
};

HttpGetRequest requestFor(const std::string& url) {
  HttpGetRequest request;
  request.url = url;
  return request;
}

// The server keeps such an answer back until releaseHeld, so a request for it stays in flight as
// long as a test needs. The body lets a test recognise the answer once it is released.
LoopbackAnswer heldAnswer(const std::string& body = "late") {
  LoopbackAnswer answer = LoopbackAnswer::with(200, body);
  answer.hold = true;
  return answer;
}

// Runs a task on the executor to learn its thread. The task refers to the local promise, which
// works because get returns only after the task has set it. The executor must still be running, or
// this would wait without end.
std::thread::id threadOf(Executor& executor) {
  std::promise<std::thread::id> id;
  executor.async([&] { id.set_value(std::this_thread::get_id()); });
  return id.get_future().get();
}

// Gives each test its own server with a /held path, a recorder and a completion queue. Clients are
// made by the tests themselves, with so few workers and waiting places that it is predictable
// which request runs and which waits.
class AsyncHttpTest : public ::testing::Test {
 protected:
  AsyncHttpTest() { server.script("/held", heldAnswer()); }

  std::unique_ptr<AsyncHttpClient> makeClient(int workers = 2, std::size_t maxWaiting = 16,
                                              std::function<void()> onDropped = nullptr,
                                              int maxPerHost = 0) {
    AsyncHttpClientOptions options;
    options.workers = workers;
    options.maxWaiting = maxWaiting;
    options.onDropped = std::move(onDropped);
    options.maxPerHost = maxPerHost;
    return makeAsyncHttpClient(options);
  }

  // The tag is what the test later looks the completion up by, so using one twice in a test makes
  // that lookup fail.
  HttpCancelHandle get(AsyncHttpClient& client, const std::string& path,
                       const std::string& tag) {
    return client.get(requestFor(server.url(path)), completionQueue.executor(),
                      completions.record(tag));
  }

  // The order of the members matters at the end of a test. They are destroyed in reverse, so the
  // queue goes first, then the recorder that its tasks write to, then the server.
  LoopbackServer server;
  Completions completions;
  SerialQueue completionQueue{"test-completion"};
};

TEST_F(AsyncHttpTest, AnswersOfEveryStatusReachTheCompletionOnItsQueue) {
  server.script("/ok", LoopbackAnswer::with(200, "hello"));
  server.script("/missing", LoopbackAnswer::with(404, "nope"));
  server.script("/broken", LoopbackAnswer::with(503));
  auto client = makeClient();
  // The queue's thread is learnt before the requests go out. The completions must name the same
  // one, which proves that they were handed over and did not run on a client worker.
  const auto queueThread = threadOf(*completionQueue.executor());
  for (const char* path : {"/ok", "/missing", "/broken"}) get(*client, path, path);
  ASSERT_TRUE(completions.waitFor(3));
  // An HTTP error status still counts as Answered and brings its status and body. Failed is left
  // for transfers such as a timeout or a body over the limit.
  const struct {
    const char* path;
    int status;
    const char* body;
  } expected[] = {{"/ok", 200, "hello"}, {"/missing", 404, "nope"}, {"/broken", 503, ""}};
  for (const auto& e : expected) {
    const Completed c = completions.only(e.path);
    EXPECT_EQ(c.response.result, HttpResult::Answered) << e.path << " " << c.response.error;
    EXPECT_EQ(c.response.status, e.status) << e.path;
    EXPECT_EQ(c.response.body, e.body) << e.path;
    EXPECT_EQ(c.thread, queueThread) << e.path;
  }
}

TEST_F(AsyncHttpTest, HttpsAnswersComeOnlyWhenTheTransportTrustsThePeersAuthority) {
  // The ad metadata and the beacons go over the transport's session layer, so the transport's
  // CA file is what they trust too.
  LoopbackServer secure(vqtest::LoopbackScheme::Https);
  secure.script("/ok", LoopbackAnswer::with(200, "secure"));
  auto client = makeClient();
  client->get(requestFor(secure.url("/ok")), completionQueue.executor(),
              completions.record("untrusted"));
  // The first request must be finished before the CA file is set, or it might be judged by the new
  // setting.
  ASSERT_TRUE(completions.waitFor(1));
  vqtransport::setCaFile(vqtest::testCertificateAuthority().caFile());
  client->get(requestFor(secure.url("/ok")), completionQueue.executor(),
              completions.record("trusted"));
  ASSERT_TRUE(completions.waitFor(2));
  // The settings are not tied to this client, so they are put back before the checks and do not
  // reach later tests.
  vqtransport::resetTransportSettings();

  const Completed untrusted = completions.only("untrusted");
  EXPECT_EQ(untrusted.response.result, HttpResult::Failed);
  EXPECT_FALSE(untrusted.response.error.empty());
  const Completed trusted = completions.only("trusted");
  EXPECT_EQ(trusted.response.result, HttpResult::Answered) << trusted.response.error;
  EXPECT_EQ(trusted.response.status, 200);
  EXPECT_EQ(trusted.response.body, "secure");
  // The untrusted attempt broke off in the TLS handshake, before an HTTP request was sent, so the
  // server counted the second one alone.
  EXPECT_EQ(secure.requestCount(), 1u);
}

TEST_F(AsyncHttpTest, SendsTheRequestHeadersByTheTransportsRules) {
  server.script("/h", LoopbackAnswer::with(200));
  auto client = makeClient();
  HttpGetRequest request = requestFor(server.url("/h"));
  // Names match without regard to case and the later value wins, so X-Twice goes out once, as
  // "second". A line break in a value would begin a header of its own, so that entry is dropped
  // whole rather than cut at the break.
  request.headers = {{"X-Twice", "first"}, {"Accept", "a/b"}, {"x-twice", "second"},
                     {"X-Bad", "v\r\nX-Injected: 1"}};
  client->get(request, completionQueue.executor(), completions.record("h"));
  ASSERT_TRUE(completions.waitFor(1));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headerCount("X-Twice"), 1u);
  EXPECT_EQ(requests[0].header("X-Twice"), "second");
  EXPECT_EQ(requests[0].header("Accept"), "a/b");
  EXPECT_EQ(requests[0].headerCount("X-Bad"), 0u);
  EXPECT_EQ(requests[0].headerCount("X-Injected"), 0u);
}

TEST_F(AsyncHttpTest, OnlyHttpAndHttpsUrlsAreRequestedTheRestCompleteAtOnceAsRefused) {
  const std::string base = server.url("/ok");
  // Drops the scheme, so that the rows below can put another one in front of the same host and
  // path.
  const std::string host = base.substr(base.find("://") + 3);
  // A URL needs http or https in either case, a host, and no space or control character. The last
  // five rows each add such a character to the URL of the first row. The NUL is added as a
  // std::string of length 1, since as a literal it would add nothing.
  const struct {
    std::string url;
    bool requestable;
  } cases[] = {
      {base, true},
      {"HTTPS://" + host, true},
      {"https://cdn.m3u8.example/dir/name.m3u8?sessid=1&start=2", true},
      {"file:///etc/passwd", false},
      {"ftp://" + host, false},
      {"javascript:alert(1)", false},
      {"//" + host, false},
      {"", false},
      {"http://", false},
      {"https:///no-host", false},
      {"http://?q", false},
      {base + " x", false},
      {base + "\r\nX-Injected: 1", false},
      {base + "\t", false},
      {base + "\x7F", false},
      {base + std::string(1, '\0') + "tail", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isRequestableUrl(c.url), c.requestable) << c.url;

  auto client = makeClient();
  auto manual = std::make_shared<ManualExecutor>();
  int refused = 0;
  for (const auto& c : cases) {
    // Requestable rows are tested through isRequestableUrl alone; sending them would reach the
    // server or leave the machine.
    if (c.requestable) continue;
    HttpResponse seen;
    bool called = false;
    // The manual executor runs a task when told to, which separates two facts: when get returns,
    // the refusal is already queued, and the completion has not run yet. The locals can be
    // captured by reference because runPending finishes the task within this round.
    client->get(requestFor(c.url), manual, [&](const HttpResponse& response) {
      seen = response;
      called = true;
    });
    EXPECT_FALSE(called) << "never on the caller's thread: " << c.url;
    EXPECT_EQ(manual->pendingCount(), 1u) << "handed over at once: " << c.url;
    EXPECT_EQ(manual->runPending(), 1u);
    EXPECT_TRUE(called) << c.url;
    EXPECT_EQ(seen.result, HttpResult::Refused) << c.url;
    EXPECT_FALSE(seen.error.empty()) << c.url;
    ++refused;
  }
  // The table has 13 refused rows. This check fails if the loop skipped them, where the checks
  // inside it would stay silent.
  EXPECT_GT(refused, 10);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(AsyncHttpTest, CancelEndsAHeldRequestPromptlyCompletesItOnceAndFreesItsWorker) {
  server.script("/ok", LoopbackAnswer::with(200, "next"));
  auto client = makeClient(1);
  HttpCancelHandle handle = get(*client, "/held", "held");
  // Waits until the server has the request, so that the cancel meets a transfer in flight and not
  // one still in the waiting list.
  ASSERT_TRUE(server.waitForHeld(1));
  const auto start = Clock::now();
  handle.cancel();
  ASSERT_TRUE(completions.waitFor(1, kPromptly));
  EXPECT_LT(Clock::now() - start, kPromptly);
  EXPECT_EQ(completions.only("held").response.result, HttpResult::Cancelled);

  // The one worker is free again only when the transfer itself has ended.
  get(*client, "/ok", "next");
  ASSERT_TRUE(completions.waitFor(2, kPromptly));
  EXPECT_EQ(completions.only("next").response.body, "next");
  handle.cancel();  // a finished request is left alone
  // With client and queue both stopped no further completion can come in, so the count of 2 shows
  // that the late cancel added none.
  client->stop();
  EXPECT_TRUE(completionQueue.stopWithin(kHang));
  EXPECT_EQ(completions.all().size(), 2u);
}

TEST_F(AsyncHttpTest, CancelOfAWaitingRequestMeansItIsNeverSent) {
  server.script("/ok", LoopbackAnswer::with(200));
  // The held request takes up the only worker, so the next one stays in the waiting list until it
  // is cancelled. Its completion comes before the held answer is released, so it does not depend
  // on a worker becoming free.
  auto client = makeClient(1);
  get(*client, "/held", "held");
  ASSERT_TRUE(server.waitForHeld(1));
  HttpCancelHandle waiting = get(*client, "/ok", "waiting");
  waiting.cancel();
  ASSERT_TRUE(completions.waitFor(1, kPromptly));
  EXPECT_EQ(completions.only("waiting").response.result, HttpResult::Cancelled);
  server.releaseHeld();
  ASSERT_TRUE(completions.waitFor(2));
  EXPECT_EQ(completions.only("held").response.result, HttpResult::Answered);
  // Stopped before the count is read, so that no request can still go out afterwards.
  client->stop();
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(AsyncHttpTest, SessionStartCancelOfTheCoresGetsLeavesAnAsyncGetRunning) {
  auto client = makeClient();
  get(*client, "/held", "mine");
  ASSERT_TRUE(server.waitForHeld(1));
  c_cancelGetReqs();
  // The 300 ms are spent waiting for a completion that must not come. The body "late" below then
  // shows that the transfer carried on to its real answer.
  EXPECT_FALSE(completions.waitFor(1, milliseconds(300)));
  server.releaseHeld();
  ASSERT_TRUE(completions.waitFor(1));
  const Completed c = completions.only("mine");
  EXPECT_EQ(c.response.result, HttpResult::Answered);
  EXPECT_EQ(c.response.body, "late");
}

TEST_F(AsyncHttpTest, StalledServerFailsTheRequestAtItsTotalLimit) {
  auto client = makeClient();
  HttpGetRequest request = requestFor(server.url("/held"));
  // Nobody cancels and no answer comes, so this limit is what ends the request. The elapsed time
  // is checked against ten seconds rather than something near 300 ms, so a busy machine does not
  // fail the test.
  request.timeout = milliseconds(300);
  const auto start = Clock::now();
  client->get(request, completionQueue.executor(), completions.record("stalled"));
  ASSERT_TRUE(completions.waitFor(1, kPromptly));
  EXPECT_LT(Clock::now() - start, kPromptly);
  const Completed c = completions.only("stalled");
  EXPECT_EQ(c.response.result, HttpResult::Failed);
  EXPECT_NE(c.response.error.find("timed out"), std::string::npos) << c.response.error;
  server.releaseHeld();
}

TEST_F(AsyncHttpTest, BodyLimitTable) {
  const std::string body(1000, 'b');
  // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. A plain answer
  // announces its length, while a chunked one shows its size only as it comes: nine chunks of 100
  // make 900, and the tenth takes it to 1000, past 999.
  const struct {
    const char* name;
    std::int64_t limit;
    bool chunked;
    HttpResult result;
  } cases[] = {
      {"at the limit", 1000, false, HttpResult::Answered},
      {"announced over the limit", 999, false, HttpResult::Failed},
      {"chunked over the limit", 999, true, HttpResult::Failed},
      {"chunked at the limit", 1000, true, HttpResult::Answered},
      {"zero means the default", 0, false, HttpResult::Answered},
  };
  auto client = makeClient();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    LoopbackAnswer answer = LoopbackAnswer::with(200, body);
    answer.chunked = cases[i].chunked;
    answer.chunkSize = 100;
    const std::string path = "/case" + std::to_string(i);
    server.script(path, answer);
    HttpGetRequest request = requestFor(server.url(path));
    request.maxBodyBytes = cases[i].limit;
    client->get(request, completionQueue.executor(), completions.record(cases[i].name));
  }
  ASSERT_TRUE(completions.waitFor(std::size(cases)));
  for (const auto& c : cases) {
    const Completed done = completions.only(c.name);
    EXPECT_EQ(done.response.result, c.result) << c.name << " " << done.response.error;
    // A failed request hands over no part of the body, even where chunks had already arrived.
    const std::string expectedBody = c.result == HttpResult::Answered ? body : "";
    EXPECT_EQ(done.response.body, expectedBody) << c.name;
  }
}

TEST_F(AsyncHttpTest, FullWaitingListPushesTheOldestOutAndTellsTheDropHook) {
  server.script("/w", LoopbackAnswer::with(200, "served"));
  std::vector<std::thread::id> hookThreads;
  auto client = makeClient(1, 2, [&] { hookThreads.push_back(std::this_thread::get_id()); });
  get(*client, "/held", "held");
  ASSERT_TRUE(server.waitForHeld(1));
  // There are two waiting places: w1 and w2 fill them, w3 pushes out w1, and w4 pushes out w2. The
  // two newest stay.
  for (const char* tag : {"w1", "w2", "w3", "w4"}) get(*client, "/w", tag);
  // The vector is read without a lock. That holds because the hook runs inside get on the calling
  // thread, as the next line checks; a hook on a worker would need a mutex here.
  ASSERT_EQ(hookThreads.size(), 2u);
  for (const auto& id : hookThreads) EXPECT_EQ(id, std::this_thread::get_id());
  ASSERT_TRUE(completions.waitFor(2, kPromptly));
  EXPECT_EQ(completions.only("w1").response.result, HttpResult::Dropped);
  EXPECT_EQ(completions.only("w2").response.result, HttpResult::Dropped);

  server.releaseHeld();
  ASSERT_TRUE(completions.waitFor(5));
  for (const char* tag : {"held", "w3", "w4"}) {
    EXPECT_EQ(completions.only(tag).response.result, HttpResult::Answered) << tag;
  }
  EXPECT_EQ(server.requestCount(), 3u) << "dropped requests are never sent";
}

TEST_F(AsyncHttpTest, AHostThatStallsHoldsBackOnlyItsOwnRequests) {
  LoopbackServer other;
  other.script("/ok", LoopbackAnswer::with(200, "other"));
  server.script("/ok", LoopbackAnswer::with(200, "same"));
  // Three workers, 64 waiting places and two requests per host: of the 20 held ones two run and 18
  // wait, which leaves the third worker for another host.
  auto client = makeClient(3, 64, nullptr, 2);
  for (int i = 0; i < 20; ++i) get(*client, "/held", "held" + std::to_string(i));
  ASSERT_TRUE(server.waitForHeld(2));
  // Another host's request takes the worker the stalled host may not have.
  client->get(requestFor(other.url("/ok")), completionQueue.executor(),
              completions.record("other"));
  ASSERT_TRUE(completions.waitFor(1));
  EXPECT_EQ(completions.only("other").response.body, "other");
  EXPECT_EQ(server.heldCount(), 2u) << "the stalled host runs two at most";
  // The stalled host's own requests wait their turn; once it answers they all go.
  get(*client, "/ok", "same");
  // Replaced before the release, so that the 18 still waiting get a plain answer and are not held
  // in their turn.
  server.script("/held", LoopbackAnswer::with(200));
  server.releaseHeld();
  // 20 requests for /held, one for /ok and one to the other server make 22 completions. This
  // server counts 21 requests, as one went elsewhere.
  ASSERT_TRUE(completions.waitFor(22, kHang));
  client->stop();
  EXPECT_EQ(server.requestCount(), 21u);
  EXPECT_EQ(completions.only("same").response.body, "same");
}

TEST_F(AsyncHttpTest, AFullWaitingListPushesOutTheOldestOfTheHostWithTheMostWaiting) {
  LoopbackServer other;
  other.script("/b", LoopbackAnswer::with(200));
  server.script("/a", LoopbackAnswer::with(200));
  int drops = 0;
  // With one worker and four places the held request keeps the worker busy, so the order of the
  // calls below decides what the list contains.
  auto client = makeClient(1, 4, [&] { ++drops; });
  const auto getOther = [&](const std::string& tag) {
    client->get(requestFor(other.url("/b")), completionQueue.executor(), completions.record(tag));
  };
  get(*client, "/held", "held");
  ASSERT_TRUE(server.waitForHeld(1));
  get(*client, "/a", "a1");
  get(*client, "/a", "a2");
  getOther("b1");
  getOther("b2");
  // Full, two waiting for each host: the host whose oldest is older gives it up.
  getOther("b3");
  // The list held a1, a2, b1 and b2, a tie at two each, and a1 is older than b1. What remains is
  // a2, b1, b2 and b3, which is the three against one of the next step.
  EXPECT_EQ(drops, 1);
  ASSERT_TRUE(completions.waitFor(1, kPromptly));
  EXPECT_EQ(completions.only("a1").response.result, HttpResult::Dropped);
  // Three waiting for the other host, one for this one: the other host's oldest goes.
  getOther("b4");
  EXPECT_EQ(drops, 2);
  ASSERT_TRUE(completions.waitFor(2, kPromptly));
  EXPECT_EQ(completions.only("b1").response.result, HttpResult::Dropped);
  server.releaseHeld();
  // The test makes seven requests: two were dropped, and five are answered, the held one among
  // them.
  ASSERT_TRUE(completions.waitFor(7));
  for (const char* tag : {"held", "a2", "b2", "b3", "b4"}) {
    EXPECT_EQ(completions.only(tag).response.result, HttpResult::Answered) << tag;
  }
  client->stop();
}

TEST_F(AsyncHttpTest, StopOrDestroyWithWorkInFlightReturnsPromptlyAndCompletesEachOnce) {
  for (const bool destroy : {false, true}) {
    Completions done;
    auto client = makeClient(2, 10);
    // The server may still count requests of the previous round as held, so the wait below is for
    // two more than now. Two is what the workers can run; the other three of the five are still
    // waiting when the client ends, and they must be completed as well.
    const std::size_t heldBefore = server.heldCount();
    for (int i = 0; i < 5; ++i) {
      client->get(requestFor(server.url("/held")), completionQueue.executor(),
                  done.record("r" + std::to_string(i)));
    }
    ASSERT_TRUE(server.waitForHeld(heldBefore + 2));
    const auto start = Clock::now();
    if (destroy) {
      client.reset();
    } else {
      client->stop();
    }
    EXPECT_LT(Clock::now() - start, kPromptly) << destroy;
    ASSERT_TRUE(done.waitFor(5, kPromptly)) << destroy;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(done.only("r" + std::to_string(i)).response.result, HttpResult::Cancelled);
    }
    // A stopped client still takes calls and completes the request as Cancelled instead of losing
    // it. After destruction there is no object left to ask, so this step is for stop alone.
    if (!destroy) {
      client->get(requestFor(server.url("/held")), completionQueue.executor(),
                  done.record("late"));
      ASSERT_TRUE(done.waitFor(6, kPromptly));
      EXPECT_EQ(done.only("late").response.result, HttpResult::Cancelled);
    }
    // Let the completion queue run dry before `done` goes away.
    std::promise<void> drained;
    // The recorder gives its notice before it has returned, so the wait above can end while a
    // completion is still leaving it. The queue is serial, so this task runs after that
    // completion.
    completionQueue.executor()->async([&] { drained.set_value(); });
    ASSERT_EQ(drained.get_future().wait_for(kHang), std::future_status::ready);
  }
}

TEST_F(AsyncHttpTest, ClientReleasedByACompletionOnItsOwnThreadDoesNotWaitForItself) {
  // With its queue stopped the completion is destroyed where the request ended, on the
  // client's own worker, and with it the last owner of the client.
  struct Owner {
    std::unique_ptr<AsyncHttpClient> client;
    std::promise<void> gone;
    ~Owner() {
      // The promise is set after the client's destructor has returned. A destructor that waited
      // for its own thread would therefore show as a time-out in the test.
      client.reset();
      gone.set_value();
    }
  };
  server.script("/ok", LoopbackAnswer::with(200));
  auto owner = std::make_shared<Owner>();
  owner->client = makeClient(1);
  // Taken before the request is made, as the promise is destroyed together with its owner.
  std::future<void> gone = owner->gone.get_future();
  auto stoppedQueue = std::make_unique<SerialQueue>();
  auto executor = stoppedQueue->executor();
  stoppedQueue->stop();
  AsyncHttpClient& client = *owner->client;
  client.get(requestFor(server.url("/ok")), executor, [owner](const HttpResponse&) {});
  // Gives up the test's own share, so that the copy inside the completion can be the last one.
  owner.reset();
  EXPECT_EQ(gone.wait_for(kHang), std::future_status::ready);
}

TEST_F(AsyncHttpTest, GetCancelAndStopFromSeveralThreadsCompleteEveryRequestExactlyOnce) {
  server.script("/ok", LoopbackAnswer::with(200, "ok"));
  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  // One counter per request, at t * 60 + i, so request 5 of thread 2 counts at 125. The 240
  // counters start at zero.
  std::vector<std::atomic<int>> calls(kThreads * kPerThread);
  auto client = makeClient(3, 8);
  std::atomic<int> issued{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads start. The other captures are by
    // reference, which needs the join below to come before they go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int id = t * kPerThread + i;
        // Fewer held requests than the server has threads, so answers keep flowing.
        const char* path = i % 8 == 0 ? "/held" : "/ok";
        HttpCancelHandle handle =
            client->get(requestFor(server.url(path)), completionQueue.executor(),
                        [&calls, id](const HttpResponse&) { calls[id].fetch_add(1); });
        // Cancels every third request at whatever stage it has reached. For i = 0, 24 and 48 that
        // is a request for /held.
        if (i % 3 == 0) handle.cancel();
        issued.fetch_add(1);
      }
    });
  }
  while (issued.load() < kThreads * kPerThread / 2) std::this_thread::yield();
  // Stop falls in the middle of the work: at least 120 of the 240 requests have been issued, and
  // later ones meet a client that is stopping or stopped, where they must still be completed.
  client->stop();
  // The threads call through client, so they have to end before it is reset.
  for (auto& thread : threads) thread.join();
  client.reset();
  std::promise<void> drained;
  completionQueue.executor()->async([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(kHang), std::future_status::ready);
  // 0 would be a lost completion and 2 a doubled one. How a request ended does not matter here, as
  // that depends on timing.
  for (std::size_t id = 0; id < calls.size(); ++id) EXPECT_EQ(calls[id].load(), 1) << id;
}

using AsyncHttpDeathTest = AsyncHttpTest;

TEST_F(AsyncHttpDeathTest, ProcessEndsPromptlyWhileTheServerStallsItsRequests) {
  // In this style the child starts the test program anew instead of going on from a fork, so it
  // has its own server and queue threads. A plain fork carries over just the thread that called
  // it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto start = Clock::now();
  // std::exit runs the destructors of static objects, so the first client is torn down with its
  // request in flight. Exit code 3 means that the two requests did not reach the server in time,
  // which tells a failed set-up from a slow exit. The second request is made with neither executor
  // nor completion.
  EXPECT_EXIT(
      {
        // One client destroyed at exit, one never destroyed (like one a process-wide object
        // keeps): neither may hold the process up while the server holds their requests.
        static std::unique_ptr<AsyncHttpClient> destroyedAtExit = makeAsyncHttpClient();
        static AsyncHttpClient* neverDestroyed = makeAsyncHttpClient().release();
        destroyedAtExit->get(requestFor(server.url("/held")), completionQueue.executor(),
                             nullptr);
        neverDestroyed->get(requestFor(server.url("/held")), nullptr, nullptr);
        if (!server.waitForHeld(2, kHang)) std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Measured in the parent around the whole child, so the child's start counts towards the limit
  // too.
  EXPECT_LT(Clock::now() - start, kHang);
}

}  // namespace
