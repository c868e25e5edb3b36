// The device facts the facade layer reads from the machine it runs on: system version, user-
// interface idiom, main-screen bounds, the process environment, the vendor identifier, the media
// player's HDR modes, the telephony radio technologies and whether the process runs in a
// simulator.
//
// DeviceFacts is the one interface behind all of them, so a test or an application on another
// device installs its own provider without touching the classes that read the facts (those take
// no constructor arguments and ask currentDeviceFacts()). Until something is installed the
// Linux default (LinuxDeviceFacts.h) serves.
//
// Threads: any thread may call currentDeviceFacts(), installDeviceFacts() and
// resetDeviceFacts() at any time. A provider's operations may be called from several threads at
// once (the application's thread, the main queue of the network monitor), so an implementation
// is safe for concurrent reads.
// Locking: the installed provider is guarded by one leaf mutex of this file, held only to copy
// or swap the pointer; no provider operation runs under it. A caller keeps the shared_ptr it got
// for as long as it uses the provider, so a swap meanwhile never frees it under the caller.
// Promises: currentDeviceFacts() never returns null. No operation of a provider throws; a fact
// the machine cannot give comes back as the "unknown" value each operation names.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VQPathweaveFacade {

// The platform's user-interface idioms, by the values the platform gives them.
namespace UserInterfaceIdiom {
constexpr int64_t kUnspecified = -1;
constexpr int64_t kPhone = 0;
constexpr int64_t kPad = 1;
constexpr int64_t kTV = 2;
constexpr int64_t kMac = 5;  // the desktop idiom
constexpr int64_t kVision = 6;
}  // namespace UserInterfaceIdiom

// Bits of the media player's available HDR modes.
namespace HDRMode {
constexpr int64_t kHLG = 1;
constexpr int64_t kHDR10 = 2;
constexpr int64_t kDolbyVision = 4;
}  // namespace HDRMode

// Radio access technology names as the platform's telephony information spells them; the
// network-type classification compares with these three.
constexpr char CTRadioAccessTechnologyLTE[] = "CTRadioAccessTechnologyLTE";
constexpr char CTRadioAccessTechnologyWCDMA[] = "CTRadioAccessTechnologyWCDMA";
constexpr char CTRadioAccessTechnologyEdge[] = "CTRadioAccessTechnologyEdge";

// Set by the platform's simulator to the simulated model's identifier; its presence is also
// what marks a run in a simulator.
constexpr char kSimulatorModelIdentifierVariable[] = "SIMULATOR_MODEL_IDENTIFIER";

// The main screen's bounds in points; -1 x -1 when no screen is known.
struct ScreenBounds {
  double width = -1.0;
  double height = -1.0;
};

class DeviceFacts {
 public:
  virtual ~DeviceFacts() = default;

  // The operating system's version text; empty when the machine gives none.
  virtual std::string systemVersion() const = 0;
  // One of UserInterfaceIdiom (or another value the platform knows);
  // UserInterfaceIdiom::kUnspecified when there is none.
  virtual int64_t userInterfaceIdiom() const = 0;
  virtual ScreenBounds mainScreenBounds() const = 0;
  // The process environment's value of `name`; absent when the variable is not set (a variable
  // set to the empty text is present and empty).
  virtual std::optional<std::string> environmentValue(const std::string& name) const = 0;
  // The vendor identifier as UUID text; absent when the machine gives none.
  virtual std::optional<std::string> identifierForVendor() const = 0;
  // A set of HDRMode bits; 0 when the player offers none.
  virtual int64_t availableHDRModes() const = 0;
  // The current radio access technology of each telephony service, in the platform's order of
  // the services; empty when there is no telephony information.
  virtual std::vector<std::string> serviceCurrentRadioAccessTechnology() const = 0;
  // True when the process runs in a simulator rather than on a device.
  virtual bool runsInSimulator() const = 0;
};

// The installed provider, else the process-wide Linux default.
std::shared_ptr<DeviceFacts> currentDeviceFacts();
// Installs `facts` for every later read and returns the provider installed before (null when the
// default served). Installing null is the same as resetDeviceFacts().
std::shared_ptr<DeviceFacts> installDeviceFacts(std::shared_ptr<DeviceFacts> facts);
// Puts the Linux default back.
void resetDeviceFacts();

}  // namespace VQPathweaveFacade
