// A DeviceFacts provider whose facts a test sets, and a scope that installs a provider.
//
// FakeDeviceFacts starts with the facts of a machine that knows nothing: empty system version,
// unspecified idiom, a -1 x -1 screen, an empty environment, no vendor identifier, no HDR mode,
// no radio technology, not a simulator. Each setter replaces one fact; reads(fact) counts how
// often the code under test asked for it, so a test can prove a fact was never asked.
// The environment is the fake's own map: tests never change the process environment for it.
//
// ScopedDeviceFacts installs a provider for its lifetime and puts back the one installed before.
//
// Threads: every operation takes the fake's own mutex (a leaf lock), so the code under test may
// read from any thread while the test sets facts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceFacts.h"

namespace vqtest {

class FakeDeviceFacts : public VQPathweaveFacade::DeviceFacts {
 public:
  enum class Fact {
    SystemVersion,
    Idiom,
    Screen,
    Environment,
    VendorIdentifier,
    HDRModes,
    RadioTechnologies,
    Simulator,
    Brand,
    OsName,
    Model,
    Count
  };

  void setSystemVersion(std::string version) { set(systemVersion_, std::move(version)); }
  void setUserInterfaceIdiom(int64_t idiom) { set(idiom_, idiom); }
  void setMainScreenBounds(double width, double height) {
    set(screen_, VQPathweaveFacade::ScreenBounds{width, height});
  }
  void setEnvironmentValue(const std::string& name, std::string value) {
    std::lock_guard<std::mutex> guard(lock_);
    environment_[name] = std::move(value);
  }
  void unsetEnvironmentValue(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    environment_.erase(name);
  }
  void setIdentifierForVendor(std::optional<std::string> identifier) {
    set(vendorIdentifier_, std::move(identifier));
  }
  void setAvailableHDRModes(int64_t modes) { set(hdrModes_, modes); }
  void setRadioAccessTechnologies(std::vector<std::string> technologies) {
    set(radioTechnologies_, std::move(technologies));
  }
  void setRunsInSimulator(bool simulator) { set(simulator_, simulator); }
  // The facts of other hardware; absent (the default) keeps the platform's own.
  void setBrandName(std::optional<std::string> brand) { set(brand_, std::move(brand)); }
  void setOsName(std::optional<std::string> name) { set(osName_, std::move(name)); }
  void setDeviceModel(std::optional<std::string> model) { set(model_, std::move(model)); }

  int reads(Fact fact) const {
    std::lock_guard<std::mutex> guard(lock_);
    return reads_[static_cast<size_t>(fact)];
  }

  std::string systemVersion() const override { return get(Fact::SystemVersion, systemVersion_); }
  int64_t userInterfaceIdiom() const override { return get(Fact::Idiom, idiom_); }
  VQPathweaveFacade::ScreenBounds mainScreenBounds() const override {
    return get(Fact::Screen, screen_);
  }
  std::optional<std::string> environmentValue(const std::string& name) const override {
    std::lock_guard<std::mutex> guard(lock_);
    ++reads_[static_cast<size_t>(Fact::Environment)];
    const auto value = environment_.find(name);
    if (value == environment_.end()) return std::nullopt;
    return value->second;
  }
  std::optional<std::string> identifierForVendor() const override {
    return get(Fact::VendorIdentifier, vendorIdentifier_);
  }
  int64_t availableHDRModes() const override { return get(Fact::HDRModes, hdrModes_); }
  std::vector<std::string> serviceCurrentRadioAccessTechnology() const override {
    return get(Fact::RadioTechnologies, radioTechnologies_);
  }
  bool runsInSimulator() const override { return get(Fact::Simulator, simulator_); }
  std::optional<std::string> brandName() const override { return get(Fact::Brand, brand_); }
  std::optional<std::string> osName() const override { return get(Fact::OsName, osName_); }
  std::optional<std::string> deviceModel() const override { return get(Fact::Model, model_); }

 private:
  template <typename T, typename V>
  void set(T& field, V&& value) {
    std::lock_guard<std::mutex> guard(lock_);
    field = std::forward<V>(value);
  }
  template <typename T>
  T get(Fact fact, const T& field) const {
    std::lock_guard<std::mutex> guard(lock_);
    ++reads_[static_cast<size_t>(fact)];
    return field;
  }

  mutable std::mutex lock_;
  mutable int reads_[static_cast<size_t>(Fact::Count)] = {};
  std::string systemVersion_;
  int64_t idiom_ = VQPathweaveFacade::UserInterfaceIdiom::kUnspecified;
  VQPathweaveFacade::ScreenBounds screen_;
  std::map<std::string, std::string> environment_;
  std::optional<std::string> vendorIdentifier_;
  int64_t hdrModes_ = 0;
  std::vector<std::string> radioTechnologies_;
  bool simulator_ = false;
  std::optional<std::string> brand_;
  std::optional<std::string> osName_;
  std::optional<std::string> model_;
};

class ScopedDeviceFacts {
 public:
  explicit ScopedDeviceFacts(std::shared_ptr<VQPathweaveFacade::DeviceFacts> facts)
      : previous_(VQPathweaveFacade::installDeviceFacts(std::move(facts))) {}
  ~ScopedDeviceFacts() { VQPathweaveFacade::installDeviceFacts(std::move(previous_)); }

  ScopedDeviceFacts(const ScopedDeviceFacts&) = delete;
  ScopedDeviceFacts& operator=(const ScopedDeviceFacts&) = delete;

 private:
  std::shared_ptr<VQPathweaveFacade::DeviceFacts> previous_;
};

}  // namespace vqtest
