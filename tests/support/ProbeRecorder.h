// Collects every record the ExperienceProbe hands to its senders, through the probe's test
// observer, with the sender it went to and the driven clock's time at that moment.
//
// Threads: the observer runs on whichever thread produced the record (the statistics tick may
// call from its own thread); every member takes the recorder's mutex. install() replaces any
// observer set before; the owner calls uninstall() (or ExperienceProbe::setRecordObserver
// with nullptr) before the recorder is destroyed. A recorder made with PingNames::Apart names
// the ping's statistics records "#PING", so a test can tell them from the player's.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ExperienceProbe.h"
#include "VQClock.h"

class ProbeRecorder {
 public:
  using Role = ExperienceProbe::SenderRole;

  struct Seen {
    Role role;
    std::string name;  // the event name, or "#STATS" for a statistics record
    int64_t atMs;      // VQClock::nowMs() when it was handed over
    MetricBundle record;
  };

  static constexpr const char* kStats = "#STATS";
  static constexpr const char* kPing = "#PING";
  static constexpr const char* kPingDataSrc = "Player-ping";

  enum class PingNames { AsStats, Apart };

  explicit ProbeRecorder(PingNames pingNames = PingNames::AsStats) : pingNames_(pingNames) {}

  void install() {
    ExperienceProbe::setRecordObserver([this](Role role, const MetricBundle& record) {
      std::lock_guard<std::mutex> guard(mutex_);
      const std::string name = role == Role::Statistics ? statisticsName(record)
                                                        : record.metrics.pbEventInfo.event;
      seen_.push_back({role, name, VQClock::nowMs(), record});
    });
  }
  void uninstall() { ExperienceProbe::setRecordObserver(nullptr); }

  std::vector<Seen> all() {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
  }
  // Names of the records whose name starts with prefix ("" for all), in order.
  std::vector<std::string> names(const std::string& prefix = "") {
    std::vector<std::string> out;
    for (const Seen& s : all())
      if (s.name.rfind(prefix, 0) == 0) out.push_back(s.name);
    return out;
  }
  // The records whose name starts with prefix, in order.
  std::vector<Seen> matching(const std::string& prefix) {
    std::vector<Seen> out;
    for (const Seen& s : all())
      if (s.name.rfind(prefix, 0) == 0) out.push_back(s);
    return out;
  }
  // The last record of that name (a test failure when there is none).
  Seen last(const std::string& name) {
    const std::vector<Seen> records = all();
    for (auto it = records.rbegin(); it != records.rend(); ++it)
      if (it->name == name) return *it;
    ADD_FAILURE() << "no record " << name;
    return {Role::Gated, "", 0, MetricBundle()};
  }
  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    seen_.clear();
  }

 private:
  std::string statisticsName(const MetricBundle& record) const {
    const bool ping = record.metrics.streamId.dataSrc == kPingDataSrc;
    return pingNames_ == PingNames::Apart && ping ? kPing : kStats;
  }

  const PingNames pingNames_;
  std::mutex mutex_;
  std::vector<Seen> seen_;
};
