// The vendor identifier of a Linux machine, derived from its machine id.
//
// The identifier is HMAC-SHA256 of the machine id under a fixed application key, cut to 128
// bits and written as UUID text (upper-case hexadecimal, 8-4-4-4-12, marked as a version 8
// UUID of the RFC 4122 variant). The machine id is meant to stay confidential on its machine
// (machine-id(5) asks applications to derive their own identifier from it with a keyed hash);
// the hash keeps it from leaving the machine while the same machine still gives the same
// identifier every time.
//
// Threads: a plain function without shared state; any thread may call it. The hash is
// OpenSSL's, reached through the library's one OpenSSL initialisation (VQOpenSSL.h).
// Failure: anything but a machine id (32 hexadecimal digits, optionally followed by a line end
// and blanks) gives absent, as does a failure of the hash or an OpenSSL already cleaned up at
// exit; nothing throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VQPathweaveFacade {

std::optional<std::string> vendorIdentifierFromMachineId(std::string_view machineIdFileText);

}  // namespace VQPathweaveFacade
