/*
 * Exercises a bounded queue of heap-allocated strings: order, dropping when full, wrapping,
 * blocking and shutdown. Messages go in as raw pointers that the queue takes over, and whoever
 * dequeues one must free it. Single-threaded tests take only as many messages as they know to be
 * present, since dequeue blocks on an empty queue. Tests with a consumer thread set an atomic flag
 * after the result and join before reading that result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CapturedOutput.h"
#include "CircularQueue.h"
#include "VQLogger.h"

namespace {

// The full line with its newline, so each match is one complete log entry.
const char* const kDropLine = "/D/CircularQueue]AnalyticsEventProcessor  Q-FULL Drop messages\n";

// The caller owns the result until it hands it to enqueue.
std::string* text(int number) { return new std::string("m" + std::to_string(number)); }

// Takes the next message and frees it, returning its text.
std::string take(CircularQueue& queue) {
  std::unique_ptr<std::string> message(queue.dequeue());
  // Null comes back after a shutdown; the marker text makes a comparison fail readably instead of
  // crashing.
  return message ? *message : std::string("<null>");
}

size_t occurrences(const std::string& haystack, const std::string& needle) {
  size_t count = 0;
  // The search resumes one character after each hit, so overlapping matches count too.
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// Waits (boundedly) until flag is set.
bool eventually(const std::atomic<bool>& flag) {
  // Gives up after 500 rounds of 10 ms, about five seconds, so a stuck consumer fails the check
  // first.
  for (int i = 0; i < 500 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag.load();
}

// With 256 slots the 257th message pushes out m1, leaving m2 to m257 in order and one log line.
TEST(CircularQueue, FullQueueDropsOldestAndLogsOnce) {
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CircularQueue queue(256);
  CapturedStderr capture;
  for (int i = 1; i <= 257; ++i) queue.enqueue(text(i));
  const std::string logged = capture.release();
  EXPECT_EQ(occurrences(logged, kDropLine), 1u) << logged;
  EXPECT_TRUE(queue.isFull());
  EXPECT_EQ(queue.count(), 256);
  // ASSERT ends the test at the first mismatch rather than reporting every later message as
  // shifted.
  for (int i = 2; i <= 257; ++i) ASSERT_EQ(take(queue), "m" + std::to_string(i));
  EXPECT_TRUE(queue.isEmpty());
}

// The drop itself does not depend on logging: m2 still replaces m1 in the single slot, only the
// line is missing.
TEST(CircularQueue, DropLineNeedsDebugLevel) {
  VQLogger::logLevel = VQLogger::kTraceLevel;
  CircularQueue queue(1);
  CapturedStderr capture;
  queue.enqueue(text(1));
  queue.enqueue(text(2));
  EXPECT_EQ(capture.release(), "");
  EXPECT_EQ(take(queue), "m2");
}

// After four messages and two takes, m3 and m4 sit in the last two slots. m5 and m6 must go into
// the first two, and reading must follow the wrap: m3, m4, m5, m6.
TEST(CircularQueue, RearWrapsIntoFreedSlotsWithoutDropping) {
  VQLogger::logLevel = VQLogger::kDebugLevel;
  CircularQueue queue(4);
  CapturedStderr capture;
  for (int i = 1; i <= 4; ++i) queue.enqueue(text(i));
  EXPECT_EQ(take(queue), "m1");
  EXPECT_EQ(take(queue), "m2");
  EXPECT_FALSE(queue.isFull());  // rear on the last slot, free slots before front
  queue.enqueue(text(5));
  queue.enqueue(text(6));
  EXPECT_TRUE(queue.isFull());
  EXPECT_EQ(capture.release(), "");
  for (int i = 3; i <= 6; ++i) EXPECT_EQ(take(queue), "m" + std::to_string(i));
  EXPECT_TRUE(queue.isEmpty());
}

TEST(CircularQueue, NullMessageChangesNothing) {
  CircularQueue queue(2);
  queue.enqueue(nullptr);
  EXPECT_TRUE(queue.isEmpty());
  EXPECT_EQ(queue.count(), 0);
}

TEST(CircularQueue, ConsumerBlocksWhileEmptyAndWakesForTheNextMessage) {
  CircularQueue queue(4);
  // Put the only message in a middle slot, take it, and the queue is empty again.
  queue.enqueue(text(1));
  queue.enqueue(text(2));
  EXPECT_EQ(take(queue), "m1");
  EXPECT_EQ(take(queue), "m2");
  EXPECT_TRUE(queue.isEmpty());

  std::atomic<bool> taken{false};
  // A plain string, written before the flag is set and read only after the join.
  std::string got;
  std::thread consumer([&] {
    got = take(queue);
    taken = true;
  });
  queue.enqueue(nullptr);  // wakes nobody
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A null message that woke the consumer would show here as an early "<null>".
  EXPECT_FALSE(taken.load());
  queue.enqueue(text(3));
  EXPECT_TRUE(eventually(taken));
  consumer.join();
  EXPECT_EQ(got, "m3");
}

// Clears once while full and once while a consumer waits on the empty queue; the second must not
// release it with a null. Filling all three slots afterwards shows that no capacity was lost.
TEST(CircularQueue, ClearEmptiesReusesSlotsAndKeepsConsumerWaiting) {
  CircularQueue queue(3);
  for (int i = 1; i <= 3; ++i) queue.enqueue(text(i));
  queue.clear();
  EXPECT_TRUE(queue.isEmpty());

  std::atomic<bool> taken{false};
  std::string got;
  std::thread consumer([&] {
    got = take(queue);
    taken = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.clear();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load());
  queue.enqueue(text(4));
  EXPECT_TRUE(eventually(taken));
  consumer.join();
  EXPECT_EQ(got, "m4");
  for (int i = 5; i <= 7; ++i) queue.enqueue(text(i));
  EXPECT_TRUE(queue.isFull());
}

TEST(CircularQueue, ShutdownReleasesTheConsumer) {
  CircularQueue queue(2);
  std::atomic<bool> released{false};
  // A non-null start value, never dereferenced, so the null seen later can only have come from
  // dequeue.
  std::string* got = reinterpret_cast<std::string*>(1);
  std::thread consumer([&] {
    got = queue.dequeue();
    released = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  queue.shutdown();
  EXPECT_TRUE(eventually(released));
  consumer.join();
  EXPECT_EQ(got, nullptr);
  queue.enqueue(text(1));  // still owned and freed by the queue
  // Shutdown is lasting: even with a message just enqueued, dequeue returns null without blocking.
  EXPECT_EQ(queue.dequeue(), nullptr);
}

TEST(CircularQueue, ManyProducersOneConsumerKeepEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 2000;
  CircularQueue queue(kProducers * kPerProducer);  // room for all: nothing dropped
  // Starts at -1 so that each producer's first sequence number, 0, counts as an increase.
  std::vector<int> lastSeen(kProducers, -1);
  bool ordered = true;
  std::thread consumer([&] {
    // Takes exactly 8000 messages, the number produced, so a single lost one would leave this
    // thread blocked.
    for (int n = 0; n < kProducers * kPerProducer; ++n) {
      std::unique_ptr<std::string> message(queue.dequeue());
      // A message such as "3:17" gives producer 3 and sequence 17. Reading one digit works only
      // while there are at most ten producers.
      const int producer = (*message)[0] - '0';
      const int sequence = std::stoi(message->substr(2));
      if (sequence <= lastSeen[producer]) ordered = false;
      lastSeen[producer] = sequence;
      (void)queue.isEmpty();
    }
  });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // p is captured by value because the loop changes it while the threads run.
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        queue.enqueue(new std::string(std::to_string(p) + ":" + std::to_string(i)));
        (void)queue.isFull();
      }
    });
  }
  for (auto& producer : producers) producer.join();
  consumer.join();
  EXPECT_TRUE(ordered);
  // Order alone would not show a missing tail, so each producer's last number must be 1999.
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(lastSeen[p], kPerProducer - 1);
}

}  // namespace
