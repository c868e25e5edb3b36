// The marketing names of the platform maker's device identifiers, for VQDeviceInformation's
// deviceName. Internal to the library.
//
// marketingNameForDeviceIdentifier: the table row's name when the identifier equals one of the
// table's identifiers (exact, case-sensitive); otherwise "iPhone", "iPad" or "iPod" when it
// begins with that text (tested in this order, case-sensitively); otherwise "unknown " followed
// by the identifier (for the empty identifier, "unknown " with its trailing blank).
// Names are kept exactly as the maker's identifiers were listed, the lower-case "ipad" of most
// tablet names included: they reach the back end as the device's marketing name.
//
// Threads: any; the table is built once (thread-safe static initialisation) and only read.
// Failure: none; every identifier gets a name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace VQPathweaveFacade {

struct DeviceIdentifierRow {
  const char* identifier;
  const char* marketingName;
};

std::string marketingNameForDeviceIdentifier(std::string_view identifier);

// Every row of the table, one per identifier, in the maker's order.
const std::vector<DeviceIdentifierRow>& deviceIdentifierRows();

}  // namespace VQPathweaveFacade
