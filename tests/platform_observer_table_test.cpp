// The platform class's observer table on its own: entries released on delivery and bounded,
// completions held only while a start is in flight and handed back to the start they belong to,
// refused starts recorded nowhere, and the table safe under concurrent starts and completions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ObserverTable.h"

using namespace VQPathweavePlatform;

namespace {

class CountingObserver : public VQPathweaveObserver {
 public:
  void sessionInitializationCompleted(VQPathweaveInitializationStatus, const std::string&,
                                      int64_t, bool) override {
    ++calls;
  }
  std::atomic<int> calls{0};
};

ObserverTable::Completion completion(int64_t cmdId,
                                     VQPathweaveInitializationStatus status = REGISTERED) {
  ObserverTable::Completion c;
  c.cmdId = cmdId;
  c.status = status;
  c.description = "done " + std::to_string(cmdId);
  c.fernwickPermission = true;
  return c;
}

// One start that returns index with observer, as the platform class makes it.
void start(ObserverTable& table, int64_t index, std::shared_ptr<VQPathweaveObserver> observer) {
  table.beginStart();
  EXPECT_FALSE(table.endStart(index, std::move(observer)).has_value());
}

}  // namespace

TEST(PlatformObserverTable, ACompletionReachesItsObserverOnceAndReleasesIt) {
  ObserverTable table;
  auto observer = std::make_shared<CountingObserver>();
  std::weak_ptr<CountingObserver> watched = observer;
  start(table, 1, observer);
  observer.reset();
  EXPECT_FALSE(watched.expired()) << "the table holds the observer strongly";
  ASSERT_EQ(table.size(), 1u);

  std::shared_ptr<VQPathweaveObserver> claimed = table.claim(completion(1));
  EXPECT_EQ(claimed.get(), watched.lock().get());
  EXPECT_EQ(table.size(), 0u);
  claimed.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(table.claim(completion(1)), nullptr);  // a second completion finds nobody
  EXPECT_EQ(table.heldCount(), 0u);
}

TEST(PlatformObserverTable, KeepsAtMostSixtyFourEntriesReleasingTheOldestFirst) {
  ObserverTable table;
  std::vector<std::weak_ptr<CountingObserver>> watched;
  for (int64_t index = 1; index <= 70; ++index) {
    auto observer = std::make_shared<CountingObserver>();
    watched.push_back(observer);
    start(table, index, observer);
  }
  EXPECT_EQ(table.size(), ObserverTable::kMaxEntries);
  for (std::size_t i = 0; i < watched.size(); ++i) {
    EXPECT_EQ(watched[i].expired(), i < 6) << "index " << i + 1;
  }
  EXPECT_EQ(table.claim(completion(6)), nullptr);
  EXPECT_NE(table.claim(completion(7)), nullptr);
}

TEST(PlatformObserverTable, ALaterStartWithTheSameIndexReplacesTheEntry) {
  ObserverTable table;
  auto first = std::make_shared<CountingObserver>();
  auto second = std::make_shared<CountingObserver>();
  start(table, 3, first);
  start(table, 3, second);
  EXPECT_EQ(table.size(), 1u);
  EXPECT_EQ(table.claim(completion(3)), second);
}

TEST(PlatformObserverTable, RefusedStartsAndMissingObserversAreNotRecorded) {
  ObserverTable table;
  start(table, -1, std::make_shared<CountingObserver>());
  start(table, 4, nullptr);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.claim(completion(-1)), nullptr);
  EXPECT_EQ(table.startsInFlight(), 0);
}

TEST(PlatformObserverTable, WithoutAStartInFlightAnUnknownCompletionIsDropped) {
  ObserverTable table;
  start(table, 1, std::make_shared<CountingObserver>());
  EXPECT_EQ(table.claim(completion(2)), nullptr);
  EXPECT_EQ(table.heldCount(), 0u);
  EXPECT_EQ(table.size(), 1u);
}

TEST(PlatformObserverTable, AnEarlyCompletionIsHandedBackToItsStart) {
  ObserverTable table;
  auto observer = std::make_shared<CountingObserver>();
  table.beginStart();
  EXPECT_EQ(table.claim(completion(5, REGISTRATION_FAILED)), nullptr);
  EXPECT_EQ(table.heldCount(), 1u);

  std::optional<ObserverTable::Delivery> delivery = table.endStart(5, observer);
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(delivery->observer, observer);
  EXPECT_EQ(delivery->completion.cmdId, 5);
  EXPECT_EQ(delivery->completion.status, REGISTRATION_FAILED);
  EXPECT_EQ(delivery->completion.description, "done 5");
  EXPECT_TRUE(delivery->completion.fernwickPermission);
  // Delivered: the start gets no entry, and nothing stays held.
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.heldCount(), 0u);
}

TEST(PlatformObserverTable, HeldCompletionsGoWithTheLastStartInFlight) {
  ObserverTable table;
  table.beginStart();
  table.beginStart();
  table.claim(completion(8));
  table.claim(completion(9));
  table.claim(completion(42));  // belongs to no start in flight
  ASSERT_EQ(table.heldCount(), 3u);

  // The first start to return takes its own; the others wait for the second.
  auto eight = std::make_shared<CountingObserver>();
  ASSERT_TRUE(table.endStart(8, eight).has_value());
  EXPECT_EQ(table.heldCount(), 2u);
  // Without an observer the start's own completion is dropped; the last start drops the rest.
  EXPECT_FALSE(table.endStart(9, nullptr).has_value());
  EXPECT_EQ(table.heldCount(), 0u);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.startsInFlight(), 0);
}

TEST(PlatformObserverTable, HoldsAtMostSixtyFourCompletionsTheOldestDroppedFirst) {
  ObserverTable table;
  table.beginStart();
  for (int64_t index = 1; index <= 70; ++index) table.claim(completion(index));
  EXPECT_EQ(table.heldCount(), ObserverTable::kMaxHeld);
  EXPECT_FALSE(table.endStart(6, std::make_shared<CountingObserver>()).has_value());
  EXPECT_EQ(table.size(), 1u);  // its completion was gone, so the observer waits for another
  table.beginStart();
  table.claim(completion(7));
  EXPECT_TRUE(table.endStart(7, std::make_shared<CountingObserver>()).has_value());
}

TEST(PlatformObserverTable, ReleaseDropsAnEntryWithoutDeliveringIt) {
  ObserverTable table;
  auto observer = std::make_shared<CountingObserver>();
  start(table, 2, observer);
  table.release(2);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.claim(completion(2)), nullptr);
  EXPECT_EQ(observer->calls.load(), 0);
}

// Starts and completions from several threads at once: every start's completion reaches its
// observer exactly once, whether it came before or after the start was recorded.
TEST(PlatformObserverTable, ConcurrentStartsAndCompletionsEachDeliverOnce) {
  ObserverTable table;
  constexpr int kThreads = 4;
  constexpr int kStartsPerThread = 200;
  std::vector<std::shared_ptr<CountingObserver>> observers;
  for (int i = 0; i < kThreads * kStartsPerThread; ++i) {
    observers.push_back(std::make_shared<CountingObserver>());
  }
  auto deliver = [](const std::shared_ptr<VQPathweaveObserver>& observer,
                    const ObserverTable::Completion& c) {
    observer->sessionInitializationCompleted(c.status, c.description, c.cmdId,
                                             c.fernwickPermission);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStartsPerThread; ++i) {
        const int64_t index = t * kStartsPerThread + i + 1;
        table.beginStart();
        // The completion races the recording, as the registrar's does.
        std::thread completer([&, index] {
          if (auto observer = table.claim(completion(index))) deliver(observer, completion(index));
        });
        if (i % 2 == 0) std::this_thread::yield();
        std::optional<ObserverTable::Delivery> early = table.endStart(index, observers[index - 1]);
        if (early) deliver(early->observer, early->completion);
        completer.join();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  int delivered = 0;
  for (const auto& observer : observers) {
    delivered += observer->calls.load();
    EXPECT_LE(observer->calls.load(), 1);
  }
  // None was lost: a start stays in flight until it returns, so its completion is never dropped
  // as belonging to nobody.
  EXPECT_EQ(delivered, kThreads * kStartsPerThread);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.heldCount(), 0u);
  EXPECT_EQ(table.startsInFlight(), 0);
}
