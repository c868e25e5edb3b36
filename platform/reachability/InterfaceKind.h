// What kind of network interface carries a path: the one fact beyond "reachable" that the
// network-type classification needs (Wi-Fi, a cellular modem, or anything else).
//
// The kind is read from sysfs (/sys/class/net/<name>/...): a `wireless` folder or a `phy80211`
// link marks a wireless interface; "DEVTYPE=wwan" in its `uevent`, or a parent device of the
// `wwan` class, marks a cellular modem; everything else (Ethernet, bridges, tunnels, dummies,
// unknown kinds) is wired or other.
//
// Threads: any; the reader keeps no state.
// Promises: never throws and never fails: an unsafe name (empty, "." or "..", a '/', longer than
// an interface name can be), a missing or unreadable sysfs entry, or an entry whose `ifindex`
// is not the interface's index (sysfs mounted for another network namespace shows another
// interface of the same name) all give WiredOrOther.
#pragma once

#include <functional>
#include <string>

namespace VQPathweavePlatform {

enum class InterfaceKind { WiredOrOther, Wireless, CellularModem };

// Where the running system shows its network interfaces.
constexpr char kSysfsNetRoot[] = "/sys/class/net";

// Reads the kind of the interface `name` with index `index` under `sysfsNetRoot`.
InterfaceKind readInterfaceKind(const std::string& sysfsNetRoot, const std::string& name,
                                int index);

// True for a name the kernel could give an interface and that stays inside its own folder.
bool isSafeInterfaceName(const std::string& name);

// How a state source learns the kind of a new or renamed interface (name, index).
using InterfaceKindReader = std::function<InterfaceKind(const std::string&, int)>;

// readInterfaceKind under kSysfsNetRoot.
InterfaceKindReader sysfsInterfaceKindReader();

}  // namespace VQPathweavePlatform
