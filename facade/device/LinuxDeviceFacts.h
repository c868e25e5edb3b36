// The device facts of a Linux machine: the default DeviceFacts provider.
//
// - systemVersion: VERSION_ID of the os-release file (quotes and escapes removed); when the file
//   cannot be read or has no non-empty VERSION_ID, the kernel release that uname gives; empty
//   when neither is known.
// - userInterfaceIdiom: UserInterfaceIdiom::kUnspecified (a Linux machine has no idiom).
// - mainScreenBounds: the first mode of the first connected display connector under the DRM
//   class folder (entries taken in name order; a connected connector without a readable mode is
//   passed over), one point per pixel; -1 x -1 when there is none (a headless machine).
// - environmentValue: the process environment.
// - identifierForVendor: a UUID derived from the machine id (VendorIdentifier.h); absent when
//   the machine-id file cannot be read or holds no machine id.
// - availableHDRModes: 0. serviceCurrentRadioAccessTechnology: empty (no telephony).
// - runsInSimulator: whether SIMULATOR_MODEL_IDENTIFIER is set.
//
// Every fact is read afresh at each call; nothing is cached.
// Threads: any, concurrently: the object holds only its paths, which never change. The
// environment is read with getenv, so no thread may change the environment meanwhile.
// Failure: files that are missing, unreadable, oversized or malformed give the "unknown" values
// above; nothing throws.
#pragma once

#include <string>

#include "device/DeviceFacts.h"

namespace VQPathweaveFacade {

// Where the facts are read from; tests point these at fixture files.
struct LinuxDeviceFactsPaths {
  std::string osRelease = "/etc/os-release";
  std::string drmClass = "/sys/class/drm";
  std::string machineId = "/etc/machine-id";
};

class LinuxDeviceFacts : public DeviceFacts {
 public:
  LinuxDeviceFacts() = default;
  explicit LinuxDeviceFacts(LinuxDeviceFactsPaths paths);

  std::string systemVersion() const override;
  int64_t userInterfaceIdiom() const override;
  ScreenBounds mainScreenBounds() const override;
  std::optional<std::string> environmentValue(const std::string& name) const override;
  std::optional<std::string> identifierForVendor() const override;
  int64_t availableHDRModes() const override;
  std::vector<std::string> serviceCurrentRadioAccessTechnology() const override;
  bool runsInSimulator() const override;

 private:
  LinuxDeviceFactsPaths paths_;
};

}  // namespace VQPathweaveFacade
