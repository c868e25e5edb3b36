// The shared instance and the class methods: status, registration, endpoints, descriptive data
// and the process-wide switches.
#include "api/VQPathweave.h"

#include "api/FlatConversions.h"
#include "vqpathweave_c.h"

namespace VQPathweavePlatform {

// The language makes the first call construct the instance exactly once, even when several threads
// arrive together; later calls return the same pointer.
VQPathweave* VQPathweave::getInstance() {
  // Never released: completions and reports may still arrive while the process exits.
  static VQPathweave* const instance = new VQPathweave();
  return instance;
}

std::optional<std::string> VQPathweave::getVersion() {
  const char* version = c_getVersion();
  if (version == nullptr) return std::nullopt;
  // The copy gives the caller a string of its own, independent of the library's buffer. The null
  // test above is needed because building a std::string from a null pointer is undefined.
  return std::string(version);
}

// Asks the flat API on each call; nothing is cached in this layer.
bool VQPathweave::getRegistrationStatus() { return c_getRegistrationStatus(); }

void VQPathweave::setQuaymarkEndpoint(const OptionalText& endpoint, const OptionalText& jwtToken,
                                      const OptionalText& profileID, const OptionalText& cId) {
  // A text that is not set arrives as null and an empty one as "", so the flat API can tell them
  // apart. The pointers refer to the caller's strings and hold for the length of this call.
  c_setQuaymarkEndpoint(textOrNull(endpoint), textOrNull(jwtToken), textOrNull(profileID),
                        textOrNull(cId));
}

void VQPathweave::setPelloraEndpoint(const OptionalText& endpoint,
                                     const OptionalText& pelloraAPIKey,
                                     const OptionalText& pelloraSessionID,
                                     const OptionalText& cId) {
  // All four arguments have the same type, so a swapped pair would still compile; the order has to
  // follow the flat function's.
  c_setPelloraEndpoint(textOrNull(endpoint), textOrNull(pelloraAPIKey),
                       textOrNull(pelloraSessionID), textOrNull(cId));
}

void VQPathweave::registerVQPathweave(const OptionalText& playerName, const OptionalText& custID,
                                      const OptionalText& component, const OptionalText& subsID,
                                      const OptionalText& domainName,
                                      const OptionalText& subscriberType,
                                      const OptionalText& tag, bool hashSubID) {
  // The flat function's result is not passed on. A caller who needs to know whether the
  // registration was accepted asks getRegistrationStatus afterwards, as the C++ consumer does.
  c_registerVQPathweave(textOrNull(playerName), textOrNull(custID), textOrNull(component),
                        textOrNull(subsID), textOrNull(domainName), textOrNull(subscriberType),
                        textOrNull(tag), toFlatFlag(hashSubID));
}

void VQPathweave::updateSubscriber(const OptionalText& subscriberID, const OptionalText& type,
                                   const OptionalText& tag) {
  // Each text is converted on its own, so leaving out the tag passes null for it and does not
  // affect the id or the type.
  c_updateSubscriber(textOrNull(subscriberID), textOrNull(type), textOrNull(tag));
}

void VQPathweave::reportDeviceInfo(const OptionalText& brandName, const OptionalText& deviceModel,
                                   const OptionalText& osName, const OptionalText& osVersion,
                                   const OptionalText& telOperator, int64_t screenWidth,
                                   int64_t screenHeight, const OptionalText& type) {
  // Screen sizes arrive as 64 bits and are clamped to 32: 1920 passes unchanged, while 5000000000
  // becomes 2147483647.
  c_reportDeviceInfo(textOrNull(brandName), textOrNull(deviceModel), textOrNull(osName),
                     textOrNull(osVersion), textOrNull(telOperator), toFlatInt(screenWidth),
                     toFlatInt(screenHeight), textOrNull(type));
}

void VQPathweave::reportExperimentName(const OptionalText& experimentName) {
  c_reportExperimentName(textOrNull(experimentName));
}

void VQPathweave::reportSubPropertyID(const OptionalText& subPropertyId) {
  c_reportSubPropertyID(textOrNull(subPropertyId));
}

void VQPathweave::reportBasePlayerInfo(const OptionalText& basePlayerName,
                                       const OptionalText& basePlayerVersion) {
  // The name and version are forwarded together in one call; a version that is not set goes along
  // as null and does not hold back the name.
  c_reportBasePlayerInfo(textOrNull(basePlayerName), textOrNull(basePlayerVersion));
}

void VQPathweave::reportAppData(const OptionalText& appName, const OptionalText& version) {
  c_reportAppData(textOrNull(appName), textOrNull(version));
}

void VQPathweave::reportPlayerInfo(const OptionalText& brandName, const OptionalText& model,
                                   const OptionalText& version) {
  c_reportPlayerInfo(textOrNull(brandName), textOrNull(model), textOrNull(version));
}

void VQPathweave::disableManifestsFetch(bool disable) {
  // The flag keeps its sense on the way down: true becomes 1, the value the C consumer passes
  // directly, and false becomes 0.
  c_disableManifestsFetch(toFlatFlag(disable));
}

// As with the manifest switch, true means off: passing false sends 0, which asks for no disabling.
void VQPathweave::disableVRTBuffering(bool disable) { c_disableVRTBuffering(toFlatFlag(disable)); }

}  // namespace VQPathweavePlatform
