// VQDeviceInformation: the facts about the device that the facade reports at each session start
// (brand, model identifier, OS name and version, telecom operator, screen size, device type and
// a device name built from the model's marketing name).
//
// Apart from the brand, which the constructor sets ("Apple" unless the provider gives a brand),
// each fact is worked out the first time it is read and then kept; a write (a setter) stores the
// written value for good, and no working out happens for that field afterwards. The platform
// facts come from the installed DeviceFacts provider (device/DeviceFacts.h), asked at the
// moment of the first read:
// - deviceModel: the provider's model identifier, else the environment's
//   SIMULATOR_MODEL_IDENTIFIER, "unknown" when neither is there;
// - osName: the provider's OS name, else "iOS"; osVersion: the provider's system version;
//   telecomOperator: "";
// - screenWidth, screenHeight: the main screen's bounds in points, truncated toward zero
//   (-1 when the provider gives no finite size that fits);
// - devicetype: from the idiom, 0 "phone", 1 "tablet", 2 "tv", 6 "vision", anything else
//   "unknown";
// - deviceName: "Simulator " and the marketing name of deviceModel as read at that moment
//   (which works deviceModel out too when it was not yet read): the platform maker's name of a
//   known identifier, else "iPhone", "iPad" or "iPod" by prefix, else "unknown " and the
//   identifier.
// The facade makes a new object at each session start, so an application on another kind of
// device installs a provider (installDeviceFacts) that gives its brand, OS, model and screen.
//
// Every operation is virtual, so an application may refine one in a subclass.
// Threads: a first read writes the computed value, so an object shared between threads needs
// the caller's own exclusion; separate objects are independent.
// Locking: none of its own; a first read (and the constructor) takes the provider swap's leaf
// lock only to copy the provider pointer (device/DeviceFacts.h).
// Failure: nothing throws; a fact the provider cannot give arrives as the provider's "unknown"
// value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VQExport.h"

namespace VQPathweaveFacade {

class VQ_EXPORT VQDeviceInformation {
 public:
  VQDeviceInformation();
  virtual ~VQDeviceInformation() = default;

  VQDeviceInformation(const VQDeviceInformation&) = default;
  VQDeviceInformation& operator=(const VQDeviceInformation&) = default;

  virtual std::string brandName();
  virtual void setBrandName(const std::string& brandName);

  virtual std::string deviceModel();
  virtual void setDeviceModel(const std::string& deviceModel);

  virtual std::string osName();
  virtual void setOSName(const std::string& osName);

  virtual std::string osVersion();
  virtual void setOSVersion(const std::string& osVersion);

  virtual std::string telecomOperator();
  virtual void setTelecomOperator(const std::string& telecomOperator);

  virtual int64_t screenWidth();
  virtual void setScreenWidth(int64_t screenWidth);
  virtual int64_t screenHeight();
  virtual void setScreenHeight(int64_t screenHeight);
  // Stores both; the screen is then never asked.
  virtual void setScreenResolution(int64_t width, int64_t height);

  virtual std::string devicetype();
  virtual void setDevicetype(const std::string& devicetype);
  // The device type's setter, spelled as applications know it.
  virtual void setDeviceTpe(const std::string& type);

  // Has no setter operation of its own; the property write is setDeviceName.
  virtual std::string deviceName();
  virtual void setDeviceName(const std::string& deviceName);

 private:
  std::string brandName_;
  std::optional<std::string> deviceModel_;
  std::optional<std::string> osName_;
  std::optional<std::string> osVersion_;
  std::optional<std::string> telecomOperator_;
  std::optional<int64_t> screenWidth_;
  std::optional<int64_t> screenHeight_;
  std::optional<std::string> devicetype_;
  std::optional<std::string> deviceName_;
};

}  // namespace VQPathweaveFacade
