// libFuzzer target for the rtnetlink message reader of the reachability monitor: feeds
// arbitrary bytes as a datagram of change messages and as a dump answer, and checks what the
// monitor relies on: nothing read out of bounds (the sanitizers watch), every kept address and
// route of a family the reader keeps, every route with an interface, and a judged path that
// names a link of the snapshot.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reachability/NetlinkMessages.h"
#include "reachability/NetworkPath.h"

using namespace VQPathweavePlatform;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkSnapshot(const NetworkSnapshot& snapshot) {
  for (const InterfaceAddress& address : snapshot.addresses()) {
    require(address.family == AF_INET || address.family == AF_INET6);
    require(address.interfaceIndex > 0);
  }
  for (const DefaultRoute& route : snapshot.defaultRoutes()) {
    require(route.family == AF_INET || route.family == AF_INET6);
    require(route.interfaceIndex > 0);
  }
  const NetworkPath path = classifyNetworkPath(snapshot);
  if (path.reachable) {
    const LinkState* link = snapshot.link(path.interfaceIndex);
    require(link != nullptr && link->up && link->carrier && !link->loopback);
  } else {
    require(path.interfaceIndex == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A receive buffer for netlink is 4-byte aligned; the fuzzer's bytes need not be.
  std::vector<uint32_t> aligned((size + 3) / 4 + 1);
  std::memcpy(aligned.data(), data, size);
  const InterfaceKindReader kindOf = [](const std::string& name, int index) {
    return (name.size() + static_cast<size_t>(index)) % 3 == 0 ? InterfaceKind::Wireless
                                                               : InterfaceKind::WiredOrOther;
  };

  NetworkSnapshot changes;
  applyNetlinkDatagram(aligned.data(), size, std::nullopt, changes, kindOf);
  checkSnapshot(changes);
  // The same bytes again: replaying what the snapshot already holds must stay consistent.
  applyNetlinkDatagram(aligned.data(), size, std::nullopt, changes, kindOf);
  checkSnapshot(changes);

  NetworkSnapshot dump;
  uint32_t sequence = 0;
  if (size >= 12) std::memcpy(&sequence, data + 8, sizeof(sequence));  // the first header's
  applyNetlinkDatagram(aligned.data(), size, sequence, dump, kindOf);
  checkSnapshot(dump);
  return 0;
}
