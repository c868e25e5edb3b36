#include "reachability/SCNetworkReachability.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "VQLogOutput.h"
#include "reachability/NSNotificationCenter.h"
#include "reachability/NetlinkRouteSource.h"

namespace VQPathweavePlatform {

// One start-to-stop run of the notifier: its source, its wake-up descriptor and its thread.
// The thread holds the watch too, so a watch outlives the monitor when the monitor is released
// on its own thread.
struct SCNetworkReachability::Watch {
  uint64_t generation = 0;
  std::unique_ptr<NetworkStateSource> source;  // the thread's alone once it runs; replaced
  NetworkSnapshot snapshot;                    // by the thread after a failure, as is this
  int wakeFd = -1;
  std::thread thread;         // joined or detached by the one stop that took the watch
  std::thread::id threadId;   // guarded by Shared::lock; set by the thread before it posts
  bool stopRequested = false;  // guarded by Shared::lock
  std::atomic<bool> ended{false};

  ~Watch() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
};

struct SCNetworkReachability::Shared {
  std::mutex lock;
  uint64_t generation = 0;       // guarded by lock; bumped by every start and stop
  std::shared_ptr<Watch> watch;  // guarded by lock: the current watch, null when stopped
  // Guarded by lock: the path of the last state read; empty before the first read and while
  // the source of the current watch cannot read.
  std::optional<NetworkPath> path;
  bool runsOnDevice = true;
  NetworkStateSourceFactory sourceFactory;
  std::chrono::milliseconds reopenFirstDelay{0};
  std::chrono::milliseconds reopenMaxDelay{0};
  std::weak_ptr<SCNetworkReachability> owner;
};

namespace {

using Shared = SCNetworkReachability::Shared;
using Watch = SCNetworkReachability::Watch;

bool stillCurrent(Shared& shared, const Watch& watch) {
  std::lock_guard<std::mutex> guard(shared.lock);
  return !watch.stopRequested && watch.generation == shared.generation;
}

void post(Shared& shared, const Watch& watch) {
  // Null while the monitor is being released on another thread: that release's stop waits
  // for this thread, and nothing is posted for a monitor that is going away.
  std::shared_ptr<SCNetworkReachability> owner = shared.owner.lock();
  if (!owner) return;
  NSNotificationCenter::defaultCenter().postNotification(
      NSNotification(kReachabilityChangedNotification, owner),
      [&shared, &watch] { return stillCurrent(shared, watch); });
  // Dropping `owner` may release the monitor here, on its own thread; its stop then only marks
  // this watch, and the watch's loop ends when this returns.
}

void drainWakeUps(int fd) {
  uint64_t count = 0;
  while (::read(fd, &count, sizeof(count)) > 0) {
  }
}

constexpr char kOutageWarning[] =
    "SCNetworkReachability: the network state cannot be read; no state is claimed until it "
    "can, and the monitor keeps trying\n";

// The source of the current watch cannot read: its last state no longer counts.
void forgetPath(Shared& shared, const Watch& watch) {
  std::lock_guard<std::mutex> guard(shared.lock);
  if (watch.generation == shared.generation) shared.path.reset();
}

// Sleeps for `delay` or until the watch is woken (by its stop); false once it is stopped.
bool pauseUnlessStopped(Shared& shared, Watch& watch, std::chrono::milliseconds delay) {
  pollfd wake = {watch.wakeFd, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (!stillCurrent(shared, watch)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (::poll(&wake, 1, static_cast<int>(std::min<long long>(left.count(), 60000))) > 0) {
      drainWakeUps(watch.wakeFd);
    }
  }
}

// After the watch's source failed: one warning line for the outage, then a new source, opened
// after a pause that doubles up to its bound, until one opens (true) or the watch is stopped.
bool reopenSource(Shared& shared, Watch& watch) {
  forgetPath(shared, watch);
  if (vqlog::allows(vqlog::kErrorLevel)) vqlog::writeLine(kOutageWarning);
  watch.source.reset();
  std::chrono::milliseconds delay = shared.reopenFirstDelay;
  for (;;) {
    if (!pauseUnlessStopped(shared, watch, delay)) return false;
    delay = std::min(std::max(delay * 2, std::chrono::milliseconds(1)), shared.reopenMaxDelay);
    std::unique_ptr<NetworkStateSource> source;
    try {
      source = shared.sourceFactory();
    } catch (...) {
      continue;  // no source this time; the next pause is longer
    }
    NetworkSnapshot fresh;
    if (!source || source->open(fresh)) continue;
    watch.source = std::move(source);
    watch.snapshot = std::move(fresh);
    return true;
  }
}

// Waits for the watch's source to say something, then applies it; false when the source can
// read no longer.
bool readNextChange(Watch& watch) {
  pollfd descriptors[2] = {{watch.source->pollDescriptor(), POLLIN, 0},
                           {watch.wakeFd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(descriptors, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (descriptors[1].revents != 0) {
      drainWakeUps(watch.wakeFd);
      return true;  // woken: the caller checks whether the watch was stopped
    }
    if (descriptors[0].revents == 0) continue;
    if ((descriptors[0].revents & POLLNVAL) != 0) return false;
    return watch.source->readChanges(watch.snapshot) != SourceRead::Failed;
  }
}

void runWatch(std::shared_ptr<Shared> shared, std::shared_ptr<Watch> watch, NetworkPath posted) {
  try {
    {
      // Waits until the starting thread has published the watch.
      std::lock_guard<std::mutex> guard(shared->lock);
      watch->threadId = std::this_thread::get_id();
    }
    // The first judgement after the start counts as a change.
    if (stillCurrent(*shared, *watch)) post(*shared, *watch);
    while (stillCurrent(*shared, *watch)) {
      if (!readNextChange(*watch) && !reopenSource(*shared, *watch)) break;
      const NetworkPath path = classifyNetworkPath(watch->snapshot);
      {
        std::lock_guard<std::mutex> guard(shared->lock);
        if (watch->stopRequested || watch->generation != shared->generation) break;
        shared->path = path;
      }
      // After an outage too, only a path that differs from the one last posted is news.
      if (!path.sameFlags(posted)) {
        posted = path;
        post(*shared, *watch);
      }
    }
  } catch (...) {
    // Nothing may leave the thread; the watch ends, claims no state, and the next start makes
    // a new one.
    forgetPath(*shared, *watch);
  }
  watch->ended = true;
}

// Ends the thread of a watch already taken off the monitor.
void finishWatch(Shared& shared, Watch& watch) {
  bool ownThread = false;
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    ownThread = watch.threadId == std::this_thread::get_id();
  }
  try {
    if (!watch.thread.joinable()) return;
    if (ownThread) {
      // Called from one of the watch's own notifications: the thread ends when it returns.
      watch.thread.detach();
    } else {
      watch.thread.join();
    }
  } catch (...) {
    // join and detach fail only for a thread that is not joinable, which was checked.
  }
}

bool isZeroAddress(const sockaddr* address, socklen_t length) {
  if (address == nullptr || length < static_cast<socklen_t>(sizeof(sa_family_t))) return false;
  sa_family_t family = 0;
  std::memcpy(&family, &address->sa_family, sizeof(family));
  if (family == AF_INET) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in))) return false;
    sockaddr_in inet{};
    std::memcpy(&inet, address, sizeof(inet));
    return inet.sin_addr.s_addr == INADDR_ANY;
  }
  if (family == AF_INET6) {
    if (length < static_cast<socklen_t>(sizeof(sockaddr_in6))) return false;
    sockaddr_in6 inet6{};
    std::memcpy(&inet6, address, sizeof(inet6));
    return IN6_IS_ADDR_UNSPECIFIED(&inet6.sin6_addr);
  }
  return false;
}

}  // namespace

std::shared_ptr<SCNetworkReachability> SCNetworkReachability::createWithAddress(
    const sockaddr* address, socklen_t length, SCNetworkReachabilityOptions options) {
  if (!isZeroAddress(address, length)) return nullptr;
  std::shared_ptr<SCNetworkReachability> monitor(new SCNetworkReachability(std::move(options)));
  monitor->shared_->owner = monitor;
  return monitor;
}

SCNetworkReachability::SCNetworkReachability(SCNetworkReachabilityOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->runsOnDevice = options.runsOnDevice;
  shared_->sourceFactory =
      options.sourceFactory ? std::move(options.sourceFactory) : netlinkRouteSourceFactory();
  shared_->reopenFirstDelay = std::max(options.reopenFirstDelay, std::chrono::milliseconds(0));
  shared_->reopenMaxDelay = std::max({options.reopenMaxDelay, shared_->reopenFirstDelay,
                                      std::chrono::milliseconds(1)});
}

SCNetworkReachability::~SCNetworkReachability() { stopNotifier(); }

bool SCNetworkReachability::startNotifier() {
  std::error_code ignored;
  return startNotifier(ignored);
}

bool SCNetworkReachability::startNotifier(std::error_code& error) {
  error.clear();
  std::shared_ptr<Watch> endedWatch;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (shared_->watch && !shared_->watch->ended) return true;
    endedWatch = std::move(shared_->watch);
  }
  if (endedWatch) finishWatch(*shared_, *endedWatch);

  auto watch = std::make_shared<Watch>();
  try {
    watch->source = shared_->sourceFactory();
  } catch (...) {
    watch->source.reset();
  }
  if (!watch->source) {
    error = std::make_error_code(std::errc::not_supported);
    return false;
  }
  error = watch->source->open(watch->snapshot);
  if (error) return false;
  watch->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->wakeFd < 0) {
    error = std::error_code(errno, std::system_category());
    return false;
  }
  const NetworkPath path = classifyNetworkPath(watch->snapshot);

  std::unique_lock<std::mutex> guard(shared_->lock);
  // Another thread started the notifier meanwhile: that watch stands, this one is dropped.
  if (shared_->watch && !shared_->watch->ended) return true;
  // An ended watch of such another start: its thread has left its loop, so the join is short.
  endedWatch = std::move(shared_->watch);
  watch->generation = ++shared_->generation;
  try {
    watch->thread = std::thread(runWatch, shared_, watch, path);
  } catch (const std::system_error& failure) {
    error = failure.code();
    guard.unlock();
    if (endedWatch) finishWatch(*shared_, *endedWatch);
    return false;
  }
  shared_->path = path;
  shared_->watch = std::move(watch);
  guard.unlock();
  if (endedWatch) finishWatch(*shared_, *endedWatch);
  return true;
}

void SCNetworkReachability::stopNotifier() {
  std::shared_ptr<Watch> watch;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    if (!shared_->watch) return;
    watch = std::move(shared_->watch);
    watch->stopRequested = true;
    ++shared_->generation;
  }
  const uint64_t one = 1;
  // The only failure is a full counter, which still wakes the thread.
  [[maybe_unused]] const ssize_t written = ::write(watch->wakeFd, &one, sizeof(one));
  finishWatch(*shared_, *watch);
}

bool SCNetworkReachability::isReachable() const { return currentPath().reachable; }

bool SCNetworkReachability::isReachableViaWiFi() const {
  const NetworkPath path = currentPath();
  if (!path.reachable) return false;
  return !shared_->runsOnDevice || path.kind == InterfaceKind::Wireless;
}

bool SCNetworkReachability::isReachableViaCellular() const {
  const NetworkPath path = currentPath();
  return path.reachable && path.kind == InterfaceKind::CellularModem;
}

bool SCNetworkReachability::runsOnDevice() const { return shared_->runsOnDevice; }

NetworkPath SCNetworkReachability::currentPath() const {
  return observedPath().value_or(NetworkPath());
}

std::optional<NetworkPath> SCNetworkReachability::observedPath() const {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->path;
}

sockaddr_in zeroSocketAddress() {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = INADDR_ANY;
  return address;
}

}  // namespace VQPathweavePlatform
