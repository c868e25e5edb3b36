#include "device/DeviceFacts.h"

#include <mutex>
#include <utility>

#include "device/LinuxDeviceFacts.h"

namespace VQPathweaveFacade {
namespace {

struct InstalledFacts {
  std::mutex lock;
  std::shared_ptr<DeviceFacts> facts;  // null: the default serves
};

// Both live until the process ends: a thread still reading facts while static destructors
// run must not find them gone.
InstalledFacts& installed() {
  static InstalledFacts* const kInstalled = new InstalledFacts();
  return *kInstalled;
}

const std::shared_ptr<DeviceFacts>& linuxDefault() {
  static const std::shared_ptr<DeviceFacts>* const kDefault =
      new std::shared_ptr<DeviceFacts>(std::make_shared<LinuxDeviceFacts>());
  return *kDefault;
}

}  // namespace

// What a provider does not know.
DeviceFacts::~DeviceFacts() = default;
std::string DeviceFacts::systemVersion() const { return std::string(); }
int64_t DeviceFacts::userInterfaceIdiom() const { return UserInterfaceIdiom::kUnspecified; }
ScreenBounds DeviceFacts::mainScreenBounds() const { return ScreenBounds(); }
std::optional<std::string> DeviceFacts::environmentValue(const std::string&) const {
  return std::nullopt;
}
std::optional<std::string> DeviceFacts::identifierForVendor() const { return std::nullopt; }
int64_t DeviceFacts::availableHDRModes() const { return 0; }
std::vector<std::string> DeviceFacts::serviceCurrentRadioAccessTechnology() const { return {}; }
bool DeviceFacts::runsInSimulator() const { return false; }
std::optional<std::string> DeviceFacts::brandName() const { return std::nullopt; }
std::optional<std::string> DeviceFacts::osName() const { return std::nullopt; }
std::optional<std::string> DeviceFacts::deviceModel() const { return std::nullopt; }

std::shared_ptr<DeviceFacts> currentDeviceFacts() {
  {
    InstalledFacts& current = installed();
    std::lock_guard<std::mutex> guard(current.lock);
    if (current.facts) return current.facts;
  }
  return linuxDefault();
}

std::shared_ptr<DeviceFacts> installDeviceFacts(std::shared_ptr<DeviceFacts> facts) {
  InstalledFacts& current = installed();
  std::lock_guard<std::mutex> guard(current.lock);
  std::swap(current.facts, facts);
  // The previous provider goes back to the caller, so its last release (and whatever its
  // destructor does) happens outside the lock.
  return facts;
}

void resetDeviceFacts() { installDeviceFacts(nullptr); }

}  // namespace VQPathweaveFacade
