// A network whose state a test sets, for reachability monitors: every source the factory makes
// reads the latest state, and each set() wakes every open source, so a running monitor sees
// the change at its next read. A test may make the next open fail, every open fail (until it
// says otherwise) or every read fail, and counts the opens and reads.
//
// Threads: set, fail and count from any thread; the sources are used as the monitor uses them
// (open on the starting thread, then the monitor's thread). One leaf mutex guards everything;
// no call waits on a monitor while holding it.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "reachability/NetworkSnapshot.h"
#include "reachability/NetworkStateSource.h"

namespace vqtest {

class FakeNetwork : public std::enable_shared_from_this<FakeNetwork> {
 public:
  // Only a real hang exceeds this, also under a sanitizer on a loaded machine.
  static constexpr std::chrono::seconds kWaitBound{30};

  void set(const VQPathweavePlatform::NetworkSnapshot& state) {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = state;
    wakeAllLocked();
  }
  void failNextOpen(std::error_code error) {
    std::lock_guard<std::mutex> guard(lock_);
    openError_ = error;
    openErrorStays_ = false;
  }
  // Every open fails with `error` from now on; an empty error lets them succeed again.
  void failOpens(std::error_code error) {
    std::lock_guard<std::mutex> guard(lock_);
    openError_ = error;
    openErrorStays_ = static_cast<bool>(error);
  }
  void failReads(bool fail) {
    std::lock_guard<std::mutex> guard(lock_);
    failReads_ = fail;
    wakeAllLocked();
  }
  // Makes the next read fail (a re-read that timed out, say) and waits (at most kWaitBound)
  // until it has; reads succeed again after it. False when no read came.
  bool failOneRead() {
    std::unique_lock<std::mutex> guard(lock_);
    failReads_ = true;
    const int before = reads_;
    wakeAllLocked();
    const bool failed = changed_.wait_for(guard, kWaitBound, [&] { return reads_ > before; });
    failReads_ = false;
    return failed;
  }
  int opens() {
    std::lock_guard<std::mutex> guard(lock_);
    return opens_;
  }
  // Waits (at most kWaitBound) until the sources have been opened `count` times in all.
  bool waitForOpens(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kWaitBound, [&] { return opens_ >= count; });
  }
  // Waits (at most kWaitBound) until the sources have read `count` times in all.
  bool waitForReads(int count) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, kWaitBound, [&] { return reads_ >= count; });
  }
  int reads() {
    std::lock_guard<std::mutex> guard(lock_);
    return reads_;
  }

  // Makes sources of this network; null once the network is gone. The network must be owned
  // by a std::shared_ptr.
  VQPathweavePlatform::NetworkStateSourceFactory factory() {
    std::weak_ptr<FakeNetwork> self = shared_from_this();
    return [self]() -> std::unique_ptr<VQPathweavePlatform::NetworkStateSource> {
      auto network = self.lock();
      if (!network) return nullptr;
      return std::make_unique<Source>(network);
    };
  }

 private:
  class Source : public VQPathweavePlatform::NetworkStateSource {
   public:
    explicit Source(std::shared_ptr<FakeNetwork> network)
        : network_(std::move(network)), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Source() override {
      {
        std::lock_guard<std::mutex> guard(network_->lock_);
        auto& fds = network_->wakeFds_;
        fds.erase(std::remove(fds.begin(), fds.end(), fd_), fds.end());
      }
      ::close(fd_);
    }

    std::error_code open(VQPathweavePlatform::NetworkSnapshot& snapshot) override {
      std::lock_guard<std::mutex> guard(network_->lock_);
      ++network_->opens_;
      network_->changed_.notify_all();
      if (network_->openError_) {
        const std::error_code error = network_->openError_;
        if (!network_->openErrorStays_) network_->openError_.clear();
        return error;
      }
      snapshot = network_->state_;
      network_->wakeFds_.push_back(fd_);
      return {};
    }
    int pollDescriptor() const override { return fd_; }
    VQPathweavePlatform::SourceRead readChanges(
        VQPathweavePlatform::NetworkSnapshot& snapshot) override {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t got = ::read(fd_, &count, sizeof(count));
      std::lock_guard<std::mutex> guard(network_->lock_);
      ++network_->reads_;
      network_->changed_.notify_all();
      if (network_->failReads_) return VQPathweavePlatform::SourceRead::Failed;
      snapshot = network_->state_;
      return VQPathweavePlatform::SourceRead::Applied;
    }

   private:
    std::shared_ptr<FakeNetwork> network_;
    int fd_;
  };

  void wakeAllLocked() {
    const uint64_t one = 1;
    for (int fd : wakeFds_) {
      [[maybe_unused]] ssize_t written = ::write(fd, &one, sizeof(one));
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  VQPathweavePlatform::NetworkSnapshot state_;
  std::error_code openError_;
  bool openErrorStays_ = false;
  bool failReads_ = false;
  int opens_ = 0;
  int reads_ = 0;
  std::vector<int> wakeFds_;
};

}  // namespace vqtest
