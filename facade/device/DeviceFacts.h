// The device facts the facade layer reads from the machine it runs on: system version, user-
// interface idiom, main-screen bounds, the process environment, the vendor identifier, the media
// player's HDR modes, the telephony radio technologies and whether the process runs in a
// simulator.
//
// DeviceFacts is the one interface behind all of them, so a test or an application on another
// device installs its own provider without touching the classes that read the facts (those take
// no constructor arguments and ask currentDeviceFacts(), so the facade's next session start
// reports what the installed provider gives). Until something is installed the library's Linux
// default serves. A provider overrides the facts it knows; every other one keeps the "unknown"
// value its operation names. Three facts exist for hardware that is not the platform's own:
// the brand, the operating system's name and the model identifier, which the device
// information otherwise sets to "Apple", "iOS" and the simulator's model identifier.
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

#include "VQExport.h"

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

class VQ_EXPORT DeviceFacts {
 public:
  virtual ~DeviceFacts();

  // The operating system's version text; empty when the machine gives none.
  virtual std::string systemVersion() const;
  // One of UserInterfaceIdiom (or another value the platform knows);
  // UserInterfaceIdiom::kUnspecified when there is none.
  virtual int64_t userInterfaceIdiom() const;
  // -1 x -1 when no screen is known.
  virtual ScreenBounds mainScreenBounds() const;
  // The process environment's value of `name`; absent when the variable is not set (a variable
  // set to the empty text is present and empty).
  virtual std::optional<std::string> environmentValue(const std::string& name) const;
  // The vendor identifier as UUID text; absent when the machine gives none.
  virtual std::optional<std::string> identifierForVendor() const;
  // A set of HDRMode bits; 0 when the player offers none.
  virtual int64_t availableHDRModes() const;
  // The current radio access technology of each telephony service, in the platform's order of
  // the services; empty when there is no telephony information.
  virtual std::vector<std::string> serviceCurrentRadioAccessTechnology() const;
  // True when the process runs in a simulator rather than on a device; false when unknown.
  virtual bool runsInSimulator() const;
  // The brand, the operating system's name and the model identifier of other hardware; absent
  // (the default) when the platform's own values stand.
  virtual std::optional<std::string> brandName() const;
  virtual std::optional<std::string> osName() const;
  virtual std::optional<std::string> deviceModel() const;
};

// The installed provider, else the process-wide Linux default.
VQ_EXPORT std::shared_ptr<DeviceFacts> currentDeviceFacts();
// Installs `facts` for every later read and returns the provider installed before (null when the
// default served). Installing null is the same as resetDeviceFacts().
VQ_EXPORT std::shared_ptr<DeviceFacts> installDeviceFacts(std::shared_ptr<DeviceFacts> facts);
// Puts the Linux default back.
VQ_EXPORT void resetDeviceFacts();

}  // namespace VQPathweaveFacade
