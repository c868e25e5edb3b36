// Probe senders: the gate between ExperienceProbe and the message postman.
//
// A sender holds the records the probe hands it while the playback session is not yet
// registered; once started it shifts each record's times onto the back end's clock, picks the
// payload form (generic, ping, or a customer frame), drops the customer events the active
// customer does not take, and hands the text to EPMsgPostman::PostMessage together with the
// record's kind (ad-event record or not), which decides the back end's permission.
//
// Threads: application threads (events), the statistics timer thread (ticks) and the registrar
// thread (start at registration) call every operation.
// Locking: each sender has a lock of its own guarding started, timeOffset, networkType and
// pending. It is held for the whole of each operation, serialisation and hand-over included,
// so a record added while start() posts the held ones goes out after them, in order. Lock
// order: sender lock, then the store's lock, the JSON mutex and the postman's queue lock;
// nothing takes a sender lock while holding those.
// Bounds: at most kMaxPendingRecords records wait; a further one drops the oldest.
// Failure: nothing is reported to the caller; a record that a customer drop list matches, or
// that the postman refuses, is discarded silently.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "EPMsgPostman.h"
#include "VQThreadLock.h"

struct MetricBundle;
enum EPProbeSendPolicy : int { EP_ASAP = 1 };

class EPProbeSender {
 public:
  // Held records beyond this drop the oldest, as the postman's queue does.
  static constexpr std::size_t kMaxPendingRecords = 256;
  // The data source the probe gives a paused tick's record: it makes the record a ping.
  static constexpr const char* kPingDataSource = "Player-ping";

  // Test hook: called with every text a sender hands to the postman (under the sender's lock,
  // just before PostMessage), with the record kind that goes with it. Process-wide; pass an
  // empty function to remove it. Only for tests: production never installs one.
  using HandOverObserver =
      std::function<void(const EPProbeSender& sender, const std::string& text, EPRecordKind kind)>;
  static void setHandOverObserver(HandOverObserver observer);

  explicit EPProbeSender(EPProbeSendPolicy policy);
  virtual ~EPProbeSender();
  EPProbeSender(const EPProbeSender&) = delete;
  EPProbeSender& operator=(const EPProbeSender&) = delete;

  // Marks the sender started and sends every held record, oldest first, after completing it
  // with MetricsStorage::populateDelayedInfo (held records never take the ping form).
  virtual void start();
  // Drops every held record.
  virtual void reset();
  // Started: sends every held record (network type set to this sender's) ; not started: drops them.
  virtual void flush();
  // Marks the sender not started; held records stay and new ones wait again.
  virtual void stop();
  // Not started: holds a copy. Started: shifts, routes and posts a copy at once. `id` is unused.
  virtual void AddNewProbe(MetricBundle& record, long long id);
  // The same with the record itself, which is held or shifted and posted without a copy (the
  // caller is done with it: it is left valid but unspecified).
  virtual void AddNewProbe(MetricBundle&& record, long long id);

  // Set by the probe at registration; guarded by the sender's lock.
  void setTimeOffset(long long offsetMs);
  void setNetworkType(const std::string& networkType);
  long long getTimeOffset() const;
  std::string getNetworkType() const;
  bool isStarted() const;
  std::size_t pendingCount() const;
  EPProbeSendPolicy getPolicy() const { return policy; }

 protected:
  bool started VQ_GUARDED_BY(lock) = false;
  long long timeOffset VQ_GUARDED_BY(lock) = 0;
  std::string networkType VQ_GUARDED_BY(lock);
  EPProbeSendPolicy policy;
  std::list<MetricBundle> pending VQ_GUARDED_BY(lock);
  EPMsgPostman* postman;

 private:
  void sendPendingLocked(bool overrideNetworkType) VQ_REQUIRES(lock);
  void sendOneLocked(MetricBundle& record, bool allowPing) VQ_REQUIRES(lock);
  // Hands the text on to the postman without a copy.
  void handOverLocked(std::string&& text, EPRecordKind kind) VQ_REQUIRES(lock);

  std::unique_ptr<VQThreadLock> lock;
};

// The immediate event sender and the statistics sender.
class EPProbeSenderASAP : public EPProbeSender {
 public:
  explicit EPProbeSenderASAP(EPProbeSendPolicy policy) : EPProbeSender(policy) {}
};

// The sender of every event that is neither a load nor an error.
class EPProbeSenderGated : public EPProbeSender {
 public:
  explicit EPProbeSenderGated(EPProbeSendPolicy policy) : EPProbeSender(policy) {}
};

// Shifts every set time of the record by offsetMs onto the back end's clock: the signature's
// timestamp, the stream's start time, segment and playback-sample timestamps. Values still
// unset (-1) stay -1, so the serializers keep leaving them out.
void shiftTimestamps(MetricBundle& record, long long offsetMs);
