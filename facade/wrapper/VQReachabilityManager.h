// VQReachabilityManager: reports every change of the network type to the core while the
// application wants it to. The facade's session start probes the network once; an application
// that also wants the later changes starts VQReachabilityManager::shared() with
// startMonitoring() and stops it with stopMonitoring().
//
// The manager owns one reachability monitor for the zero address (the machine's general path),
// made by its constructor with the device facts' simulator rule and the installed state source
// (the one the facade's network probe uses), and kept for the life of the object.
// startMonitoring() registers the manager's handler with the default notification centre for
// the monitor's change notification of that monitor only, then starts the monitor's notifier;
// stopMonitoring() stops the notifier, then removes every registration of the manager for that
// notification and monitor. On each change the handler classifies the network as the one-shot
// probe does (6 not reachable; in a simulator every reachable path 7; on a device Wi-Fi 7, a
// cellular modem the type of the provider's radio technologies, any other interface 8) and
// reports it through the core instance of GenericVQWrapper::shared() (made then if no call has
// made it before); none of the facade's flags is touched.
//
// The manager is registered at most once: a startMonitoring() while registered adds no second
// registration (an application that starts it once per session would otherwise have every
// change reported once per start) and only starts the notifier when it does not run; one
// stopMonitoring() removes the registration; stopMonitoring() while idle does nothing that can
// be seen. The first judgement right after each start of the notifier counts as a change: one
// report at once. While the monitor has no readable network state (it lost it and is
// recovering on its own) a change handler reports nothing.
//
// Instances: shared() is made on its first call (thread-safe) and never released. Further
// instances may be made (each with its own monitor); the destructor stops the notifier and
// removes the registrations, so no handler runs on a destroyed manager.
//
// Exit: the shared manager's monitor is the first thing the library stops when the process
// ends (before the ad clients, the queues and the core's drain), and from the moment exit
// begins no manager reports a change any more, so no report reaches a core that is draining or
// gone.
//
// Threads: startMonitoring() and stopMonitoring() run on the caller's thread, from any thread.
// There is no main queue on this platform: the handler runs on the monitor's own thread, so
// the network-type report reaches the core there, possibly at the same time as the
// application's own reports from its thread (the core's store takes its own lock).
// Locking: one mutex of the manager (`lock_`) serialises startMonitoring() and stopMonitoring()
// and guards the registration mark; the handler never takes it. Lock order: the manager's lock,
// then the centre's and the monitor's leaf locks inside their calls. stopMonitoring() waits,
// under the manager's lock, for a notification that is running on the monitor's thread, so a
// caller must not hold a lock that the core's report path takes.
// Failure: a notifier that cannot start (a routing socket refused in a sandbox, say) is
// dropped: nothing is raised or reported to the core, one warning line says that network
// monitoring is unavailable (at the default log level, once per outage), the registration
// stays, and no change notification arrives until a later start succeeds. A manager without a
// monitor (the platform gave none) does nothing on startMonitoring() and stopMonitoring() but
// write one warning line each through the library's logger (seen once the log level allows
// warnings). When the shared
// facade has no core instance the classification runs and nothing is reported. Nothing throws.
#pragma once

#include <memory>
#include <mutex>

#include "VQExport.h"

// Installed for applications, this header stands alone: the monitor and its notification are
// the platform layer's own and only declared here.
namespace VQPathweavePlatform {
class NSNotification;
class SCNetworkReachability;
}  // namespace VQPathweavePlatform

namespace VQPathweaveFacade {

class VQ_EXPORT VQReachabilityManager {
 public:
  // A monitor for the zero address, made now.
  VQReachabilityManager();
  // A manager over `reachability`; null stands for a monitor the platform could not make.
  explicit VQReachabilityManager(
      std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> reachability);
  virtual ~VQReachabilityManager();
  VQReachabilityManager(const VQReachabilityManager&) = delete;
  VQReachabilityManager& operator=(const VQReachabilityManager&) = delete;

  // The process-wide instance: made on the first call from any thread, never released.
  static const std::shared_ptr<VQReachabilityManager>& shared();

  virtual void startMonitoring();
  virtual void stopMonitoring();

  // The handler of the monitor's change notification: classifies and reports the network type.
  void reachabilityChanged(const VQPathweavePlatform::NSNotification& notification);

 private:
  const std::shared_ptr<VQPathweavePlatform::SCNetworkReachability> reachability_;
  std::mutex lock_;
  bool registered_ = false;  // guarded by lock_: the handler is registered with the centre
};

}  // namespace VQPathweaveFacade
