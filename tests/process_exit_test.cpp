// What reaches the back end when the application's process ends right after the player
// stops: a program (tests/programs/exit_after_stop) measures a short view through the flat C
// API against a loopback back end run here, and returns from main after the stop.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackAnswers.h"
#include "LoopbackServer.h"
#include "PostedPayloads.h"
#include "TestTiming.h"
#include "VQClock.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const std::string kRegisterPath = "/vq-apis/register/";
const std::string kProducerPath = "/producer";
constexpr long long kShutdownBoundMs = 3000;

void scriptRegistration(vqtest::LoopbackServer& server) {
  server.script(kRegisterPath + "42",
                vqtest::registrationAnswer(server.url(kProducerPath)));
}

std::vector<vqtest::RecordedRequest> posts(const vqtest::LoopbackServer& server) {
  std::vector<vqtest::RecordedRequest> found;
  for (const vqtest::RecordedRequest& request : server.requests()) {
    if (request.path == kProducerPath) found.push_back(request);
  }
  return found;
}

// "STATS" for a statistics record, else its event name.
std::string kindOf(const Json::Value& payload) {
  return vqtest::isStatistics(payload) ? "STATS" : vqtest::eventOf(payload);
}

vqtest::ChildOutcome runView(const vqtest::LoopbackServer& server, const char* mode) {
  return vqtest::runTestProgram("exit_after_stop", {server.url(kRegisterPath), mode},
                                vqtest::scaledBound(seconds(15)));
}

}  // namespace

TEST(ProcessExit, ViewsLastRecordsArriveWhenTheProcessEndsRightAfterTheStop) {
  vqtest::LoopbackServer server;
  scriptRegistration(server);
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));

  const vqtest::ChildOutcome child = runView(server, "wait");
  ASSERT_FALSE(child.timedOut);
  ASSERT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);

  std::vector<std::string> kinds;
  for (const Json::Value& payload : vqtest::postedPayloads(server, kProducerPath)) {
    kinds.push_back(kindOf(payload));
  }
  const std::vector<std::string> expected = {"ONLOAD", "START",  "SEEK_START", "SEEK_COMPLETE",
                                             "ERROR",  "STATS", "ENDED"};
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(static_cast<long long>(kinds.size()), vqtest::valueAfter(child.out, "produced"));
}

TEST(ProcessExit, StalledCollectorCostsTheExitAtMostTheShutdownBoundAndSaysWhatItDiscarded) {
  vqtest::LoopbackServer server;
  scriptRegistration(server);
  vqtest::LoopbackAnswer held;
  held.hold = true;
  server.script(kProducerPath, held);

  const vqtest::ChildOutcome child = runView(server, "wait");
  ASSERT_FALSE(child.timedOut) << "the process did not end with a stalled collector";
  ASSERT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);
  const long long returnedAt = vqtest::valueAfter(child.out, "returning_at_ms");
  ASSERT_GT(returnedAt, 0);
  // Only a post left waiting on the stalled collector (its time-out is a minute) could exceed
  // this; the slack covers the process's own teardown on a slow build.
  EXPECT_LT(child.endedAtMs - returnedAt,
            kShutdownBoundMs + vqtest::scaledBound(milliseconds(250)).count());

  // Everything still queued when the bound ran out is discarded, and the line counts it: what
  // the probe produced, less the post the collector holds.
  std::smatch match;
  const std::regex line("Cleaning the Q\\. Enteries Removed ([0-9]+)");
  ASSERT_TRUE(std::regex_search(child.err, match, line)) << "no discard line";
  const long long discarded = std::stoll(match[1]);
  const long long produced = vqtest::valueAfter(child.out, "produced");
  EXPECT_GT(discarded, 0);
  EXPECT_EQ(discarded, produced - static_cast<long long>(posts(server).size()));
  server.releaseHeld();
}

TEST(ProcessExit, SessionThatNeverRegisteredSendsNothingAndEndsPromptly) {
  vqtest::LoopbackServer server;
  vqtest::LoopbackAnswer held;
  held.hold = true;
  server.script(kRegisterPath + "42", held);
  server.script(kProducerPath, vqtest::LoopbackAnswer::with(200));

  // The process ends while the registrar is at (or just about to send) its GET, which the
  // collector holds: that GET is cut short too, not left to its one-minute time-out.
  const vqtest::ChildOutcome child = runView(server, "nowait");
  ASSERT_FALSE(child.timedOut);
  EXPECT_EQ(child.exitCode, 0) << child.err.substr(0, 2000);
  const long long returnedAt = vqtest::valueAfter(child.out, "returning_at_ms");
  ASSERT_GT(returnedAt, 0);
  EXPECT_LT(child.endedAtMs - returnedAt,
            kShutdownBoundMs + vqtest::scaledBound(milliseconds(250)).count());
  EXPECT_GT(vqtest::valueAfter(child.out, "produced"), 0);
  EXPECT_TRUE(posts(server).empty());
  server.releaseHeld();
}

