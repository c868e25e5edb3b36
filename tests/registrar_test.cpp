// The session registrar: required fields, the discard rule, completion, cancellation and a
// prompt shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "LoopbackServer.h"
#include "VQPathweaveSessionRegistrar.h"

using VQPathweaveSDK::AsyncSDKInitialisationEntry;
using VQPathweaveSDK::VQPathweaveSessionRegistrationStatus;

namespace {

// Used as the registration address of an entry and, with the customer ID appended, as the path
// scripted on the server: this prefix plus "42".
const std::string kRegisterPath = "/vq-apis/register/";
const std::string kAnswer = R"({"producerURL":"http://127.0.0.1:1/p","statsInterval":30})";

// Copy of what the tests check, taken inside the callback, so nothing here refers to the entry
// once the callback has returned.
struct Completion {
  int cmdIdx;
  VQPathweaveSessionRegistrationStatus status;
  // The thread that ran the callback; it tells a completion made by the worker from one made
  // inside RegisterSession on the caller's thread.
  std::thread::id thread;
  std::string producerURL;
};

// Completions arrive on the worker thread; the test waits for them with a bounded wait.
std::mutex gMutex;
// Signalled after each append to gCompletions; waiters re-check the list's size under gMutex.
std::condition_variable gChanged;
std::vector<Completion> gCompletions;
// One-shot switch: the next completion consumes it and throws, and later ones return normally.
std::atomic<bool> gThrowOnce{false};
std::atomic<bool> gSuperseded{false};

// Records first, signals second and throws last. A waiting test therefore sees the completion even
// when the callback ends in an exception.
void recordCompletion(VQPathweaveSessionRegistrationStatus status,
                      const AsyncSDKInitialisationEntry& entry) {
  {
    // The lock ends with this block, so a woken waiter need not wait for the notifying thread to
    // release it.
    std::lock_guard<std::mutex> guard(gMutex);
    gCompletions.push_back({entry.cmdIdx, status, std::this_thread::get_id(),
                            entry.response.producerURL});
  }
  gChanged.notify_all();
  // exchange reads and clears the flag in one step, so a single setting causes a single throw.
  if (gThrowOnce.exchange(false)) throw std::runtime_error("observer failed");
}

bool supersededFlag(const AsyncSDKInitialisationEntry&) { return gSuperseded.load(); }

// n is a total, not a number of further completions: after two discards, waiting for two more
// means passing 4. Returns false if the total is still below n when the timeout ends.
bool waitForCompletions(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  std::unique_lock<std::mutex> lock(gMutex);
  return gChanged.wait_for(lock, timeout, [n] { return gCompletions.size() >= n; });
}

// Returns a copy made under the lock, so a test can index it while the worker goes on appending.
std::vector<Completion> completions() {
  std::lock_guard<std::mutex> guard(gMutex);
  return gCompletions;
}

// Builds an entry with the required fields filled, which a test can then spoil or extend. The
// index comes back as cmdIdx in the completion and identifies the entry there.
AsyncSDKInitialisationEntry entryFor(int index, const vqtest::LoopbackServer& server) {
  AsyncSDKInitialisationEntry entry(index);
  entry.registrationURI = server.url(kRegisterPath);
  entry.customerID = "42";
  entry.platform = "iOS";
  entry.component = "K";
  entry.sdkVersion = "2";
  entry.playerName = "P";
  entry.userAgent = "P/42/VQPathweave2/iOS/K/iOSv17.5/M";
  entry.osVersion = "17.5";
  entry.scrnRes = "1920x1080";
  entry.callback = &recordCompletion;
  return entry;
}

}  // namespace

TEST(Registrar, RegisteredEntryCompletesWithTheAnswerOnTheWorker) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, kAnswer));
  VQPathweaveSessionRegistrar registrar(1);
  AsyncSDKInitialisationEntry entry = entryFor(1, server);
  registrar.RegisterSession(entry);

  ASSERT_TRUE(waitForCompletions(1));
  const Completion done = completions()[0];
  EXPECT_EQ(done.cmdIdx, 1);
  EXPECT_EQ(done.status, VQPathweaveSDK::SESSION_REGISTERED);
  EXPECT_EQ(done.producerURL, "http://127.0.0.1:1/p");
  EXPECT_NE(done.thread, std::this_thread::get_id());
}

TEST(Registrar, MissingPlatformFailsWithoutSendingAndSaysWhy) {
  vqtest::LoopbackServer server;
  VQPathweaveSessionRegistrar registrar(1);
  AsyncSDKInitialisationEntry entry = entryFor(1, server);
  entry.platform.clear();
  // Capture starts before the entry is handed over and ends after its completion, so the message
  // falls inside it whichever thread writes it.
  CapturedStderr err;
  registrar.RegisterSession(entry);
  ASSERT_TRUE(waitForCompletions(1));
  const std::string text = err.release();

  EXPECT_EQ(completions()[0].status, VQPathweaveSDK::SESSION_REGISTRATION_FAILED);
  // The gap after "Platform - " is the cleared value; the two fields that are present are printed
  // with theirs.
  EXPECT_NE(text.find("Required params missing. Platform - , Component - K, PlayerName - P\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST(Registrar, FourthStartDiscardsTheTwoWaitingEntriesInOrderOnItsThread) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(200, kAnswer);
  held.hold = true;
  // The first GET blocks until released and the second is answered at once, so one releaseHeld is
  // enough for entries 1 and 4 both to finish.
  server.scriptSequence(kRegisterPath + "42", {held, vqtest::LoopbackAnswer::with(200, kAnswer)});
  VQPathweaveSessionRegistrar registrar(1);

  AsyncSDKInitialisationEntry first = entryFor(1, server);
  registrar.RegisterSession(first);
  // Without this wait, entry 1 might still be queued when the others arrive, and it would then
  // count among the waiting ones.
  ASSERT_TRUE(server.waitForHeld(1));  // the worker is busy with the first entry
  for (int index = 2; index <= 3; ++index) {
    AsyncSDKInitialisationEntry waiting = entryFor(index, server);
    registrar.RegisterSession(waiting);
  }
  EXPECT_TRUE(completions().empty());  // two may wait

  AsyncSDKInitialisationEntry fourth = entryFor(4, server);
  registrar.RegisterSession(fourth);
  // Read without waiting: the discards run inside RegisterSession, so both records exist when it
  // returns.
  std::vector<Completion> done = completions();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].cmdIdx, 2);
  EXPECT_EQ(done[1].cmdIdx, 3);
  for (const Completion& c : done) {
    EXPECT_EQ(c.status, VQPathweaveSDK::SESSION_DISCARDED);
    EXPECT_EQ(c.thread, std::this_thread::get_id());
  }

  server.releaseHeld();
  // Four in total: the discarded 2 and 3, then 1, then 4, which was queued in their place.
  ASSERT_TRUE(waitForCompletions(4));
  done = completions();
  EXPECT_EQ(done[2].cmdIdx, 1);
  EXPECT_EQ(done[3].cmdIdx, 4);
}

TEST(Registrar, AFaultInOneCompletionDoesNotStopTheWorker) {
  vqtest::LoopbackServer server;
  server.script(kRegisterPath + "42", vqtest::LoopbackAnswer::with(200, kAnswer));
  VQPathweaveSessionRegistrar registrar(1);
  // Set before registering, because the worker may complete the entry before RegisterSession
  // returns here.
  gThrowOnce = true;
  AsyncSDKInitialisationEntry failing = entryFor(1, server);
  registrar.RegisterSession(failing);
  ASSERT_TRUE(waitForCompletions(1));
  AsyncSDKInitialisationEntry next = entryFor(2, server);
  registrar.RegisterSession(next);
  // A second completion can arrive only if the worker outlived the exception from the first.
  ASSERT_TRUE(waitForCompletions(2));
  EXPECT_EQ(completions()[1].cmdIdx, 2);
  EXPECT_EQ(completions()[1].status, VQPathweaveSDK::SESSION_REGISTERED);
}

TEST(Registrar, SupersededEntryMakesNoFurtherAttempt) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(500);
  // A 500 would normally lead to another attempt; holding it gives the test time to set the flag
  // while the first attempt is still running.
  held.hold = true;
  server.script(kRegisterPath + "42", held);
  VQPathweaveSessionRegistrar registrar(1);
  AsyncSDKInitialisationEntry entry = entryFor(1, server);
  entry.downloadsCancelled = &supersededFlag;
  registrar.RegisterSession(entry);
  ASSERT_TRUE(server.waitForHeld(1));
  // Must come before the release, or the worker could begin a second attempt before it sees the
  // flag.
  gSuperseded = true;  // a newer session started during the first attempt
  server.releaseHeld();

  ASSERT_TRUE(waitForCompletions(1));
  EXPECT_EQ(completions()[0].status, VQPathweaveSDK::SESSION_REGISTRATION_FAILED);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST(Registrar, IdleShutdownIsPromptAndDropsWaitingEntries) {
  vqtest::LoopbackServer server;
  // Held by pointer so that the destructor runs at a chosen point and can be timed.
  auto registrar = std::make_unique<VQPathweaveSessionRegistrar>(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the worker go idle
  const auto start = std::chrono::steady_clock::now();
  registrar.reset();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Far below the idle sleep: the worker is woken rather than waited out.
  EXPECT_LT(elapsed, std::chrono::milliseconds(VQPathweaveSessionRegistrar::kIdleSleepMs - 200));
  EXPECT_TRUE(completions().empty());
}

TEST(Registrar, ShutdownDuringRegistrationCompletesNothing) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held = vqtest::LoopbackAnswer::with(200, kAnswer);
  held.hold = true;
  server.script(kRegisterPath + "42", held);
  auto registrar = std::make_unique<VQPathweaveSessionRegistrar>(1);
  AsyncSDKInitialisationEntry busy = entryFor(1, server);
  registrar->RegisterSession(busy);
  ASSERT_TRUE(server.waitForHeld(1));
  AsyncSDKInitialisationEntry waiting = entryFor(2, server);
  registrar->RegisterSession(waiting);

  // The held answer is not released here, so this call can return promptly only if the shutdown
  // breaks off the transfer.
  registrar.reset();  // cancels the running GET and waits for the worker
  EXPECT_TRUE(completions().empty());
  // The one request is entry 1's; entry 2 was waiting and is dropped without being sent.
  EXPECT_EQ(server.requestCount(), 1u);
}
