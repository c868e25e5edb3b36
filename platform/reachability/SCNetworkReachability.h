// The network-reachability monitor: watches the machine's general network path (the monitor
// is made for the zero address) and tells its observers when reachability changes.
//
// startNotifier() opens a state source (the kernel's routing socket unless the options give
// another), reads the whole network state before it returns, and starts the monitor's own
// thread, which applies every change to its snapshot, judges the path (NetworkPath.h) and,
// whenever reachability or the kind of path changes, posts kReachabilityChangedNotification
// through the default notification centre with the monitor as the notification's object. The
// first judgement right after the start counts as a change: every start posts once at once.
// There is no main queue on this platform: notifications are delivered on the monitor's
// thread, synchronously (NSNotificationCenter.h).
//
// Threads: any thread may create, start, stop, read and release the monitor, also from inside
// one of its own notifications. The monitor's thread runs the source and the notifications.
// Locking: one leaf mutex (in a block shared with the thread) guards the current path, the
// watch and its generation; it is held only to read or swap them, never while the source
// dumps, while a notification is delivered, or while a stop waits for the thread.
// Promises:
// - startNotifier() returns promptly (at most the source's dump time) with true when the
//   monitor watches, also when it already did (nothing is restarted and no second first
//   notification is posted); false with the error when the source cannot be opened or the
//   thread cannot be started, leaving the monitor stopped. Right after a true return the reads
//   below reflect the network as the dump found it.
// - stopNotifier() returns once the monitor's thread has ended or, when called on that thread
//   (from a notification), at once; either way no notification is delivered after it has
//   returned, neither a later one nor one already on its way to other observers (each delivery
//   checks the watch's generation). It waits for a notification that is running on another
//   thread, so a caller must not hold a lock that its own handler takes. Stopping a stopped
//   monitor does nothing.
// - The reads give the state of the current watch or, when stopped, of the last one. Where no
//   state has been read (before the first successful start, and while the source cannot read)
//   observedPath() is empty and the other reads say not reachable: the monitor claims no state
//   it has not seen.
// - If the source fails during a watch (a re-read that times out or keeps being interrupted,
//   a socket error), the watch recovers by itself: the last state stops counting, one warning
//   line says so (written at the library's default log level, 1, and above), and the thread
//   opens a new source after a pause that doubles from reopenFirstDelay up to reopenMaxDelay,
//   until one opens or the monitor is stopped (a stop ends the pause at once). The new source's
//   state is then posted when it differs from the one posted last.
// - Releasing the last reference stops the notifier (also on the monitor's own thread).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>

#include "reachability/InterfaceKind.h"
#include "reachability/NetworkPath.h"
#include "reachability/NetworkStateSource.h"

namespace VQPathweavePlatform {

// The name of the monitor's change notification.
constexpr char kReachabilityChangedNotification[] = "kReachabilityChangedNotification";

struct SCNetworkReachabilityOptions {
  // Whether the process runs on a device rather than in a simulator; the caller knows (the
  // device facts say), the monitor only applies it: in a simulator every reachable path counts
  // as Wi-Fi.
  bool runsOnDevice = true;
  // Makes the state source of each watch; empty: the kernel's routing socket (NetlinkRouteSource).
  NetworkStateSourceFactory sourceFactory;
  // The pauses before each new source after a failure: the first, then twice the one before, up
  // to the bound (at least 1 ms). Short enough to recover soon, bounded so that a source that
  // cannot open costs a try every half minute at most.
  std::chrono::milliseconds reopenFirstDelay{100};
  std::chrono::milliseconds reopenMaxDelay{30000};
};

class SCNetworkReachability : public std::enable_shared_from_this<SCNetworkReachability> {
 public:
  // A monitor for `address`. Only the zero address (IPv4 0.0.0.0 or IPv6 ::, any port), the
  // machine's general path, can be watched; null for any other address, a null pointer, or a
  // length too short for the address's family.
  static std::shared_ptr<SCNetworkReachability> createWithAddress(
      const sockaddr* address, socklen_t length, SCNetworkReachabilityOptions options = {});

  ~SCNetworkReachability();
  SCNetworkReachability(const SCNetworkReachability&) = delete;
  SCNetworkReachability& operator=(const SCNetworkReachability&) = delete;

  bool startNotifier();
  bool startNotifier(std::error_code& error);
  void stopNotifier();

  // A default route leaves through a working interface (NetworkPath.h). A cellular path counts.
  bool isReachable() const;
  // Reachable and, on a device, through a wireless interface; in a simulator, reachable.
  bool isReachableViaWiFi() const;
  // Reachable through a cellular modem (meaningful on a device).
  bool isReachableViaCellular() const;
  bool runsOnDevice() const;
  // The judged path: reachability and the kind and name of the interface that carries it; not
  // reachable where no state has been read.
  NetworkPath currentPath() const;
  // The same, empty where no state has been read (see the promises above).
  std::optional<NetworkPath> observedPath() const;

  // Implementation blocks (SCNetworkReachability.cpp): the state shared with the monitor's
  // thread, and one start-to-stop run of the notifier.
  struct Shared;
  struct Watch;

 private:
  explicit SCNetworkReachability(SCNetworkReachabilityOptions options);

  std::shared_ptr<Shared> shared_;
};

// The IPv4 zero address (family AF_INET, port and address 0), 16 bytes long.
sockaddr_in zeroSocketAddress();

}  // namespace VQPathweavePlatform
