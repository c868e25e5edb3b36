// Where the reachability monitor's snapshot comes from: the kernel's routing socket on Linux
// (NetlinkRouteSource.h), a driven fake in tests.
//
// A source is made for one watch of the monitor and used by two threads in turn, never at
// once: open() on the thread that starts the notifier, then pollDescriptor() and readChanges()
// on the monitor's own thread until the watch ends; the destructor closes everything it opened.
// After a failure the watch makes a new source and opens it on the monitor's own thread.
// Promises:
// - open() fills `snapshot` with the complete current state before it returns, so a reader
//   right after the start sees the real network, never an empty one; it returns an error
//   (and may leave `snapshot` partly filled) when it cannot watch.
// - pollDescriptor() becomes readable whenever readChanges() has something to apply.
// - readChanges() never blocks; it brings `snapshot` up to date with what happened since the
//   last call, and after a lost change (an overrun) reads the whole state again. Failed means
//   the source can watch no longer.
#pragma once

#include <functional>
#include <memory>
#include <system_error>

#include "reachability/NetworkSnapshot.h"

namespace VQPathweavePlatform {

enum class SourceRead { Applied, Failed };

class NetworkStateSource {
 public:
  virtual ~NetworkStateSource() = default;

  virtual std::error_code open(NetworkSnapshot& snapshot) = 0;
  virtual int pollDescriptor() const = 0;
  virtual SourceRead readChanges(NetworkSnapshot& snapshot) = 0;
};

// Makes a fresh source for each watch; may return null when none can be made.
using NetworkStateSourceFactory = std::function<std::unique_ptr<NetworkStateSource>()>;

}  // namespace VQPathweavePlatform
