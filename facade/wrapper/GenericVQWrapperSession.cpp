// GenericVQWrapper: registration, session start and the device id.
#include <memory>

#include "VQLogOutput.h"
#include "info/VQDeviceInformation.h"
#include "device/DeviceFacts.h"
#include "wrapper/FacadeTexts.h"
#include "wrapper/FacadeTrace.h"
#include "wrapper/GenericVQWrapper.h"
#include "wrapper/NetworkProbe.h"

namespace VQPathweaveFacade {

using VQPathweavePlatform::VQPathweave;

namespace {

// A registration whose application left the hashing choice absent sends the subscriber id as
// it is, as a new registration object would.
constexpr bool kHashSubscriberIDWhenAbsent = false;

VQPathweavePlatform::VQContentMetadata contentMetadataOf(const VQAssetInformation& asset) {
  VQPathweavePlatform::VQContentMetadata metadata;
  metadata.setAssetId(asset.assetID);
  metadata.setAssetName(asset.assetName);
  metadata.setVideoId(asset.videoId);
  metadata.setContentType(asset.contentType);
  metadata.setGenre(asset.genre);
  metadata.setSeason(asset.season);
  metadata.setDrmProtection(asset.drmProtection);
  metadata.setSeriesTitle(asset.seriesTitle);
  metadata.setEpisodeNumber(asset.episodeNumber);
  return metadata;
}

}  // namespace

void GenericVQWrapper::registerForVQSDK(const VQRegistrationInformation& info) {
  if (facadeTraceEnabled()) vqlog::writeOutputLine(std::string(kRegistrationTraceLine) + "\n");
  // The core keeps what it accepts; the player reports below run whatever it decided.
  VQPathweave::registerVQPathweave(info.playerName, info.customerID, info.component,
                                   info.subscriberID, info.domainName, info.subscriberType,
                                   info.subscriberTag,
                                   info.hashSubscriberID.value_or(kHashSubscriberIDWhenAbsent));
  VQPathweave::reportPlayerInfo(info.playerBrand, info.playerModel, info.playerVersion);
  VQPathweave::reportBasePlayerInfo(info.basePlayerName, info.basePlayerVersion);
}

void GenericVQWrapper::initialiseSession(const std::string& registrationUri,
                                         const VQAssetInformation& assetInformation) {
  isContentBuffering_ = false;
  isAdBuffering_ = false;
  isAdStreaming_ = false;
  isLive_ = false;

  VQDeviceInformation device;
  VQPathweave::reportDeviceInfo(device.brandName(), device.deviceModel(), device.osName(),
                                device.osVersion(), device.telecomOperator(),
                                device.screenWidth(), device.screenHeight(),
                                device.devicetype());
  if (VQPathweave* core = coreInstance()) core->reportDeviceMarketingName(device.deviceName());
  reportDeviceID(std::string());

  shared()->startCoreSession(VQPathweavePlatform::KDX_MODE_DISABLED, registrationUri,
                             assetInformation.assetURL, assetInformation.metafileURL,
                             assetInformation);
}

void GenericVQWrapper::startCoreSession(VQPathweavePlatform::VQKDXMode mode,
                                        const std::string& registrationUri,
                                        const std::string& manifestURL,
                                        const std::optional<std::string>& metaURL,
                                        const VQAssetInformation& asset) {
  VQPathweave* core = coreInstance();
  // Without a core instance the probe would have nowhere to report its type.
  if (!core) return;
  // Without readable network state there is no type to report: none is made up.
  if (const auto type = probeNetworkTypeOnce()) core->reportNetworkType(*type);
  // The facade is its own observer; the index the start returns is of no use to it.
  core->initializeSession(mode, registrationUri, manifestURL, metaURL, contentMetadataOf(asset),
                          weak_from_this().lock());
}

void GenericVQWrapper::reportDeviceID(const std::string& deviceID) {
  if (!deviceID.empty()) {
    if (VQPathweave* core = coreInstance()) core->reportDeviceID(deviceID);
    isDeviceIdSetByClient_ = true;
    return;
  }
  if (isDeviceIdSetByClient_) return;
  const std::optional<std::string> vendorIdentifier = currentDeviceFacts()->identifierForVendor();
  if (!vendorIdentifier || vendorIdentifier->empty()) return;
  if (VQPathweave* core = coreInstance()) core->reportDeviceID(*vendorIdentifier);
}

}  // namespace VQPathweaveFacade
