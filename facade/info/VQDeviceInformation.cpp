/*
 * Answers each getter from an optional field that is filled on the first read, with the value
 * coming from the current DeviceFacts provider or a fixed fallback. A filled optional is the only
 * mark that a fact is settled, so a stored empty text or -1 counts as an answer and is not asked
 * for again. The brand is a plain string taken in the constructor, so a provider must be installed
 * before the object is built to affect it. The device name is derived from the model, so a model
 * must be written before the name is first read.
 */
#include "info/VQDeviceInformation.h"

#include <cmath>
#include <memory>

#include "info/DeviceMarketingNames.h"
#include "device/DeviceFacts.h"

namespace VQPathweaveFacade {
namespace {

constexpr char kBrandName[] = "Apple";
constexpr char kOsName[] = "iOS";
constexpr char kUnknown[] = "unknown";
constexpr char kDeviceNamePrefix[] = "Simulator ";
// Matches the core's reading of a screen side it does not know.
constexpr int64_t kUnknownScreenSide = -1;

// Truncates toward zero; NaN, an infinity or a side beyond the integer range (which the
// platform would trap on) counts as unknown.
int64_t screenSide(double points) {
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double kLimit = 9223372036854775808.0;
  // The test has to come before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined behaviour. 390.5 gives 390 and -0.5 gives 0, while 1e19 gives -1.
  if (!std::isfinite(points) || points >= kLimit || points <= -kLimit) return kUnknownScreenSide;
  return static_cast<int64_t>(points);
}

// The idioms kMac and kUnspecified have no case here, so both end as "unknown".
std::string deviceTypeOfIdiom(int64_t idiom) {
  switch (idiom) {
    case UserInterfaceIdiom::kPhone:
      return "phone";
    case UserInterfaceIdiom::kPad:
      return "tablet";
    case UserInterfaceIdiom::kTV:
      return "tv";
    case UserInterfaceIdiom::kVision:
      return "vision";
    default:
      return kUnknown;
  }
}

}  // namespace

VQDeviceInformation::VQDeviceInformation()
    : brandName_(currentDeviceFacts()->brandName().value_or(kBrandName)) {}

std::string VQDeviceInformation::brandName() { return brandName_; }
void VQDeviceInformation::setBrandName(const std::string& brandName) { brandName_ = brandName; }

std::string VQDeviceInformation::deviceModel() {
  if (!deviceModel_) {
    // One provider pointer serves both questions, so a swap in between cannot mix the answers of
    // two providers.
    const std::shared_ptr<DeviceFacts> facts = currentDeviceFacts();
    deviceModel_ = facts->deviceModel();
    if (!deviceModel_) {
      // The fallback always fills the optional, which makes the dereference below valid. A
      // variable set to the empty text counts as present, so the model is then "" and not
      // "unknown".
      deviceModel_ = facts->environmentValue(kSimulatorModelIdentifierVariable).value_or(kUnknown);
    }
  }
  return *deviceModel_;
}
void VQDeviceInformation::setDeviceModel(const std::string& deviceModel) {
  deviceModel_ = deviceModel;
}

std::string VQDeviceInformation::osName() {
  if (!osName_) osName_ = currentDeviceFacts()->osName().value_or(kOsName);
  return *osName_;
}
void VQDeviceInformation::setOSName(const std::string& osName) { osName_ = osName; }

std::string VQDeviceInformation::osVersion() {
  if (!osVersion_) osVersion_ = currentDeviceFacts()->systemVersion();
  return *osVersion_;
}
void VQDeviceInformation::setOSVersion(const std::string& osVersion) { osVersion_ = osVersion; }

std::string VQDeviceInformation::telecomOperator() {
  if (!telecomOperator_) telecomOperator_ = std::string();
  return *telecomOperator_;
}
void VQDeviceInformation::setTelecomOperator(const std::string& telecomOperator) {
  telecomOperator_ = telecomOperator;
}

int64_t VQDeviceInformation::screenWidth() {
  if (!screenWidth_) screenWidth_ = screenSide(currentDeviceFacts()->mainScreenBounds().width);
  return *screenWidth_;
}
void VQDeviceInformation::setScreenWidth(int64_t screenWidth) { screenWidth_ = screenWidth; }

int64_t VQDeviceInformation::screenHeight() {
  if (!screenHeight_) screenHeight_ = screenSide(currentDeviceFacts()->mainScreenBounds().height);
  return *screenHeight_;
}
void VQDeviceInformation::setScreenHeight(int64_t screenHeight) { screenHeight_ = screenHeight; }

void VQDeviceInformation::setScreenResolution(int64_t width, int64_t height) {
  // Goes through the virtual setters, so a subclass that refines one of them also sees values
  // written here.
  setScreenWidth(width);
  setScreenHeight(height);
}

std::string VQDeviceInformation::devicetype() {
  if (!devicetype_) devicetype_ = deviceTypeOfIdiom(currentDeviceFacts()->userInterfaceIdiom());
  return *devicetype_;
}
void VQDeviceInformation::setDevicetype(const std::string& devicetype) { devicetype_ = devicetype; }
void VQDeviceInformation::setDeviceTpe(const std::string& type) { setDevicetype(type); }

std::string VQDeviceInformation::deviceName() {
  // The virtual getter is used, not the field, so the model is settled first and a subclass's
  // refinement counts. A model "X1" that matches no known name or prefix gives "Simulator unknown
  // X1".
  if (!deviceName_) deviceName_ = kDeviceNamePrefix + marketingNameForDeviceIdentifier(deviceModel());
  return *deviceName_;
}
void VQDeviceInformation::setDeviceName(const std::string& deviceName) { deviceName_ = deviceName; }

}  // namespace VQPathweaveFacade
