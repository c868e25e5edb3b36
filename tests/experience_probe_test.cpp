// The probe core: choice of sender, customer records, records held until registration and
// released in order (or dropped), the statistics tick on the real timer with a driven clock,
// ticks that race a stop or reset, and reports from several threads while ticks fire.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EPProbeSender.h"
#include "ExperienceProbe.h"
#include "MetricsStorage.h"
#include "VQClock.h"

namespace {

using Role = ExperienceProbe::SenderRole;
using VQPathweaveSDK::PAUSED;
using VQPathweaveSDK::PLAYING;
using VQPathweaveSDK::STOPPED;

constexpr int64_t kStartMs = 1700000000000;
constexpr int64_t kSession = 1;
constexpr int32_t kOneSecondInterval = 1;  // the timer then fires after three 400 ms slices
constexpr auto kTickWait = std::chrono::seconds(6);

struct Seen {
  Role role;
  std::string event;
  std::string dataSrc;
  int32_t interval;
};

class Recorder {
 public:
  void install() {
    ExperienceProbe::setRecordObserver([this](Role role, const MetricBundle& record) {
      std::function<void()> hook;
      {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back({role, record.metrics.pbEventInfo.event, record.metrics.streamId.dataSrc,
                         record.signature.interval});
        hook = onStatistics_;
      }
      if (role == Role::Statistics && hook) hook();
    });
  }
  std::vector<Seen> all() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }
  size_t count(Role role) {
    size_t n = 0;
    for (const Seen& s : all()) n += s.role == role ? 1 : 0;
    return n;
  }
  bool waitFor(const std::function<bool(const std::vector<Seen>&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kTickWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(all())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void setOnStatistics(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    onStatistics_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
  std::function<void()> onStatistics_;
};

// Texts the senders hand to the postman, in order.
class HandOvers {
 public:
  void install() {
    EPProbeSender::setHandOverObserver(
        [this](const EPProbeSender&, const std::string& text, EPRecordKind) {
          std::lock_guard<std::mutex> guard(mutex_);
          texts_.push_back(text);
        });
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> guard(mutex_);
    return texts_;
  }
  // Index of the first text holding the marker, -1 when none does.
  int indexOf(const std::string& marker) {
    const std::vector<std::string> all = texts();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].find(marker) != std::string::npos) return static_cast<int>(i);
    return -1;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

class ExperienceProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQClock::setDrivenMs(kStartMs);
    MetricsStorage::setCustomerInfo("1234", "subscriber", "type", "tag", 0);
    MetricsStorage::setPlayerDomainInfo("player", "example.org");
    probe = ExperienceProbe::getInstance();
    store = MetricsStorage::instance();
    store->reset(kSession);
    probe->reset(kSession);
    store->setStreamInfo("https://cdn.example/master.m3u8", "", "asset", "Asset", "video");
    recorder.install();
    handOvers.install();
  }
  void TearDown() override {
    recorder.setOnStatistics(nullptr);
    probe->reset(kSession + 100);
    ExperienceProbe::setRecordObserver(nullptr);
    EPProbeSender::setHandOverObserver(nullptr);
  }

  void registerSession(int64_t cmd, int32_t intervalSec) {
    store->setRegistrationInfo(intervalSec, "http://127.0.0.1:9/producer", 0, "", 1.0, -1, -1,
                               true, true, true);
    probe->onSessionRegistered(true, cmd);
  }

  ExperienceProbe* probe = nullptr;
  MetricsStorage* store = nullptr;
  Recorder recorder;
  HandOvers handOvers;
};

TEST_F(ExperienceProbeTest, LoadAndErrorNamesGoToTheImmediateSender) {
  struct Case { const char* name; bool immediate; };
  const Case cases[] = {{"ONLOAD", true},      {"ERROR", true},  {"AD_ERROR", true},
                        {"MY_ONLOAD_X", true}, {"START", false}, {"AD_PLAY", false},
                        {"error", false},      {"", false}};
  for (const Case& c : cases) EXPECT_EQ(probe->isASAPEvent(c.name), c.immediate) << c.name;

  probe->notifyEvent("AD_ERROR", "AD Unknown Error");
  probe->notifyEvent("VOLUME_CHANGE", nullptr);
  const std::vector<Seen> seen = recorder.all();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].role, Role::Immediate);
  EXPECT_EQ(seen[1].role, Role::Gated);
}

TEST_F(ExperienceProbeTest, CustomerRecordCarriesTheFramedNameInEventAndId) {
  probe->setContentProvider("qymk");
  probe->notifyCPEvent("PLAYBACK_UPDATE", "Periodic playback updates");
  const std::vector<Seen> seen = recorder.all();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event, "_qymk_PLAYBACK_UPDATE");
  EXPECT_EQ(seen[0].role, Role::Gated);
}

TEST_F(ExperienceProbeTest, HeldRecordsAreReleasedInOrderOnRegistration) {
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(PLAYING);
  probe->reportError("Decoder failed");
  VQClock::advanceMs(5000);
  probe->reportPlayerState(PAUSED);
  ASSERT_TRUE(handOvers.texts().empty());
  EXPECT_FALSE(probe->readyToSendBeacons());

  // Another index's outcome changes nothing.
  probe->onSessionRegistered(true, kSession + 7);
  EXPECT_TRUE(handOvers.texts().empty());

  registerSession(kSession, 30);
  const int onload = handOvers.indexOf("Player Loading");
  const int error = handOvers.indexOf("Decoder failed");
  const int start = handOvers.indexOf("Playback Attempted to Start");
  const int pause = handOvers.indexOf("Playback Paused");
  ASSERT_EQ(handOvers.texts().size(), 5u);  // four events and the statistics record
  EXPECT_EQ(onload, 0);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(pause, 3);
  for (Role role : {Role::Immediate, Role::Gated, Role::Statistics})
    EXPECT_EQ(probe->sender(role)->pendingCount(), 0u);

  // Registered: new records go out at once.
  probe->reportPlayerState(PLAYING);
  EXPECT_EQ(handOvers.indexOf("Playback Resumed"), 5);
}

TEST_F(ExperienceProbeTest, HeldRecordsAreDroppedAfterAFailedRegistration) {
  probe->reportUserInitiatedPlayback();
  probe->reportError("Decoder failed");
  probe->onSessionRegistered(false, kSession);
  EXPECT_GT(probe->sender(Role::Immediate)->pendingCount(), 0u);
  store->reset(kSession + 1);
  probe->reset(kSession + 1);
  EXPECT_TRUE(handOvers.texts().empty());
  for (Role role : {Role::Immediate, Role::Gated, Role::Statistics})
    EXPECT_EQ(probe->sender(role)->pendingCount(), 0u);
}

TEST_F(ExperienceProbeTest, StatisticsTickThenPingWhilePausedThenNothingAfterStop) {
  registerSession(kSession, kOneSecondInterval);
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(PLAYING);
  ASSERT_TRUE(probe->statisticsTimerArmed());
  VQClock::advanceMs(10000);
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Seen>& seen) {
    for (const Seen& s : seen)
      if (s.role == Role::Statistics) return true;
    return false;
  }));
  const std::vector<Seen> afterTick = recorder.all();
  EXPECT_EQ(afterTick.back().dataSrc, "Player");
  EXPECT_EQ(afterTick.back().interval, kOneSecondInterval);  // capped at the back end's value

  probe->reportPlayerState(PAUSED);
  VQClock::advanceMs(10000);
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Seen>& seen) {
    return seen.back().role == Role::Statistics && seen.back().dataSrc == "Player-ping";
  }));
  EXPECT_TRUE(probe->statisticsTimerArmed());  // the timer keeps running while paused

  probe->reportPlayerState(STOPPED);
  EXPECT_FALSE(probe->statisticsTimerArmed());
  const size_t atStop = recorder.all().size();
  EXPECT_EQ(recorder.all().back().event, "ENDED");
  VQClock::advanceMs(10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(recorder.all().size(), atStop);
}

TEST_F(ExperienceProbeTest, TickWithCustomerRoutingFollowsStatisticsWithPlaybackUpdate) {
  store->setCustomerRoutingEnabled(true);
  probe->setContentProvider("plrp");
  registerSession(kSession, kOneSecondInterval);
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(PLAYING);
  const size_t beforeTick = recorder.all().size();
  VQClock::advanceMs(10000);
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Seen>& seen) {
    return seen.back().event == "_plrp_PLAYBACK_UPDATE";
  }));
  const std::vector<Seen> seen = recorder.all();
  ASSERT_EQ(seen.size(), beforeTick + 2);  // the statistics record, then the update
  EXPECT_EQ(seen[beforeTick].role, Role::Statistics);
  EXPECT_EQ(seen[beforeTick + 1].role, Role::Gated);
  EXPECT_TRUE(probe->statisticsTimerArmed());  // re-armed for the next tick
  probe->reportPlayerState(STOPPED);
  store->setCustomerRoutingEnabled(false);
}

TEST_F(ExperienceProbeTest, NonPositiveIntervalFallsBackToThirtySeconds) {
  for (int32_t interval : {0, -5}) {
    SCOPED_TRACE(interval);
    store->reset(kSession);
    probe->reset(kSession);
    registerSession(kSession, interval);
    EXPECT_EQ(store->getBackendStatsInterval(), MetricsStorage::kDefaultStatsIntervalSec);
    probe->reportUserInitiatedPlayback();
    probe->reportPlayerState(PLAYING);
    EXPECT_TRUE(probe->statisticsTimerArmed());
  }
  VQClock::advanceMs(60000);
  // Neither an immediate nor a wrapped delay: no tick within several slices.
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(recorder.count(Role::Statistics), 0u);
}

// The record observer runs under the probe lock. Holding it there (while sendStatsNow builds
// a record) long enough lets the timer fire and block on that lock; `cancel` (a stop or a
// reset) then runs with the lock still held and a new view starts playing at once, so the
// blocked tick only proceeds once the playback it belonged to is over and another is active.
// It must notice that its timer was retired rather than rely on the playback flags.
void expectNoRecordFromARacingTick(ExperienceProbe* probe, Recorder& recorder,
                                   const std::function<void()>& cancel) {
  probe->reportUserInitiatedPlayback();
  probe->reportPlayerState(PLAYING);
  ASSERT_TRUE(probe->statisticsTimerArmed());
  VQClock::advanceMs(5000);
  std::atomic<bool> once{false};
  recorder.setOnStatistics([&once, &cancel, probe] {
    if (once.exchange(true)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    cancel();
    probe->reportUserInitiatedPlayback();
    probe->reportPlayerState(PLAYING);
    VQClock::advanceMs(5000);
  });
  const auto before = std::chrono::steady_clock::now();
  probe->sendStatsNow();
  recorder.setOnStatistics(nullptr);
  // sendStatsNow returned only after the blocked tick had run.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1500));
  const std::vector<Seen> seen = recorder.all();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().event, "START");  // no statistics record from the retired tick
  EXPECT_TRUE(probe->statisticsTimerArmed());  // the new view's timer, armed once
  // The new view's own timer ticks normally.
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Seen>& all) {
    return all.back().role == Role::Statistics;
  }));
}

TEST_F(ExperienceProbeTest, TickRunningDuringStopNeitherRecordsNorRearms) {
  registerSession(kSession, kOneSecondInterval);
  expectNoRecordFromARacingTick(probe, recorder, [this] {
    probe->reportPlayerState(STOPPED);
  });
}

TEST_F(ExperienceProbeTest, TickRunningDuringResetNeitherRecordsNorRearms) {
  registerSession(kSession, kOneSecondInterval);
  expectNoRecordFromARacingTick(probe, recorder, [this] {
    store->reset(kSession + 1);
    probe->reset(kSession + 1);
    registerSession(kSession + 1, kOneSecondInterval);
  });
  EXPECT_EQ(probe->activeCommand(), kSession + 1);
}

// Reports from several application threads, registration outcomes and resets from a
// "registrar" thread, while one-second ticks fire on the timer threads.
TEST_F(ExperienceProbeTest, ConcurrentReportsWhileTicksFireAreRaceFree) {
  registerSession(kSession, kOneSecondInterval);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([this, t, &stop] {
      int step = t;
      while (!stop.load()) {
        switch (step++ % 9) {
          case 0: probe->reportUserInitiatedPlayback(); break;
          case 1: probe->reportPlayerState(PLAYING); break;
          case 2: probe->reportBufferingStarted(); break;
          case 3: probe->reportBufferingCompleted(); break;
          case 4: probe->reportPlayerState(PAUSED); break;
          case 5: probe->reportPlayerSeekStarted(); break;
          case 6: probe->reportPlayerSeekCompleted(step * 100); break;
          case 7: probe->reportError("Decoder failed"); break;
          case 8: if (step % 5 == 0) probe->reportPlayerState(STOPPED); break;
        }
        (void)probe->getPlaybackDuration();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  threads.emplace_back([this, &stop] {
    int64_t cmd = kSession;
    while (!stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      ++cmd;
      store->reset(cmd);
      probe->reset(cmd);
      registerSession(cmd, kOneSecondInterval);
      probe->onPresentationInformationReceived(cmd);
      probe->onKDXModeFinalized(cmd);
    }
  });
  threads.emplace_back([&stop] {
    while (!stop.load()) {
      VQClock::advanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  stop.store(true);
  for (std::thread& thread : threads) thread.join();

  probe->reportPlayerState(STOPPED);
  probe->reset(kSession + 1000);
  EXPECT_FALSE(probe->statisticsTimerArmed());
  EXPECT_GT(recorder.all().size(), 0u);
}

}  // namespace
