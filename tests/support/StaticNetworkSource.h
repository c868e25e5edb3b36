// A network that never changes, for the reachability monitors the facade makes: a state source
// whose open() hands over a fixed snapshot (or fails), and a scope that installs its factory
// for the facade's monitors and puts the previous one back.
//
// Snapshot builders give the usual shapes: one working interface of a given kind with an IPv4
// address and a default route through it, or a machine with a link and no default route.
//
// Threads: a source is used as the monitor uses it (open on the starting thread, then the
// monitor's thread); the factory may be called from any thread. The scope is made and ended on
// the test's thread.
#pragma once

#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "reachability/NetworkSnapshot.h"
#include "reachability/NetworkStateSource.h"
#include "wrapper/NetworkProbe.h"

namespace vqtest {

class StaticNetworkSource : public VQPathweavePlatform::NetworkStateSource {
 public:
  // An empty `openError` opens with `state`; otherwise open() fails with it.
  explicit StaticNetworkSource(VQPathweavePlatform::NetworkSnapshot state,
                               std::error_code openError = {})
      : state_(std::move(state)),
        openError_(openError),
        fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~StaticNetworkSource() override {
    if (fd_ >= 0) ::close(fd_);
  }

  std::error_code open(VQPathweavePlatform::NetworkSnapshot& snapshot) override {
    if (openError_) return openError_;
    if (fd_ < 0) return std::error_code(errno, std::system_category());
    snapshot = state_;
    return {};
  }
  // Never readable: nothing ever changes.
  int pollDescriptor() const override { return fd_; }
  VQPathweavePlatform::SourceRead readChanges(VQPathweavePlatform::NetworkSnapshot&) override {
    return VQPathweavePlatform::SourceRead::Applied;
  }

 private:
  const VQPathweavePlatform::NetworkSnapshot state_;
  const std::error_code openError_;
  const int fd_;
};

inline VQPathweavePlatform::NetworkStateSourceFactory staticNetwork(
    VQPathweavePlatform::NetworkSnapshot state, std::error_code openError = {}) {
  return [state, openError]() -> std::unique_ptr<VQPathweavePlatform::NetworkStateSource> {
    return std::make_unique<StaticNetworkSource>(state, openError);
  };
}

// One working interface of `kind` with an IPv4 address and a default route through it.
inline VQPathweavePlatform::NetworkSnapshot connectedThrough(
    VQPathweavePlatform::InterfaceKind kind, const std::string& name = "eth0", int index = 2) {
  VQPathweavePlatform::NetworkSnapshot snapshot;
  VQPathweavePlatform::LinkState link;
  link.index = index;
  link.name = name;
  link.up = true;
  link.carrier = true;
  link.kind = kind;
  snapshot.putLink(link);
  VQPathweavePlatform::InterfaceAddress address;
  address.interfaceIndex = index;
  address.family = AF_INET;
  ::inet_pton(AF_INET, "192.0.2.10", address.bytes.data());
  address.prefixLength = 24;
  snapshot.putAddress(address);
  VQPathweavePlatform::DefaultRoute route;
  route.family = AF_INET;
  route.interfaceIndex = index;
  snapshot.putRoute(route);
  return snapshot;
}

// A working link with an address, but no default route.
inline VQPathweavePlatform::NetworkSnapshot withoutDefaultRoute() {
  VQPathweavePlatform::NetworkSnapshot snapshot =
      connectedThrough(VQPathweavePlatform::InterfaceKind::Wireless);
  VQPathweavePlatform::DefaultRoute route;
  route.family = AF_INET;
  route.interfaceIndex = 2;
  snapshot.removeRoute(route);
  return snapshot;
}

class ScopedNetworkSource {
 public:
  explicit ScopedNetworkSource(VQPathweavePlatform::NetworkStateSourceFactory factory)
      : previous_(VQPathweaveFacade::installNetworkStateSourceFactory(std::move(factory))) {}
  ~ScopedNetworkSource() { VQPathweaveFacade::installNetworkStateSourceFactory(previous_); }
  ScopedNetworkSource(const ScopedNetworkSource&) = delete;
  ScopedNetworkSource& operator=(const ScopedNetworkSource&) = delete;

 private:
  VQPathweavePlatform::NetworkStateSourceFactory previous_;
};

}  // namespace vqtest
