// The exported flat API: each c_* function converts its plain arguments and calls one
// operation of the session API. Declared in vqpathweave_c.h, which tells the rules for null
// texts, null structures, counts and unknown enumerated values.
//
// No exception crosses this boundary: the callers are C code. A failure inside the core is
// logged under kFlatApiTag as "Unhandled Exception - <function> <text>" and the function
// returns its failure value.
#include <exception>
#include <string>

#include "VQCImplPathweaveObserver.h"
#include "VQCStructsMapping.h"
#include "VQLogger.h"
#include "VQPathweave.h"
#include "vqpathweave_c.h"

using VQPathweaveSDK::VQPathweave;
namespace sdk = VQPathweaveSDK;

namespace {

constexpr const char* kFlatApiTag = "VQPathweaveFlatAPI";
// Result of c_initializeSession2 when an exception ends the start before the core has returned a
// value of its own.
constexpr int kFailedSessionStart = -1;
constexpr int kFailedEndpoint = 0;
// Marks a number the caller has not filled in. It is -1 because 0 can be a real value, such as the
// offset of a first byte.
constexpr int32_t kUnsetNumber = -1;

// Constructing a std::string from a null pointer is undefined, so null becomes an empty text here.
// Arguments handed on without this helper keep null and empty distinct for the core.
std::string text(const char* value) { return value != nullptr ? std::string(value) : std::string(); }

// Fetches the instance at the moment of use. The callers do this inside their guarded lambda, so
// an exception thrown while obtaining the instance is logged like one from the report itself.
VQPathweave* api() { return VQPathweave::getInstance(); }

// Runs inside the handlers of guarded, where a second exception would leave a noexcept function
// and end the process. Joining the message allocates memory and can throw, hence the try block of
// its own.
void logFailure(const char* function, const char* what) noexcept {
  try {
    VQLogger::e(kFlatApiTag, std::string("Unhandled Exception - ") + function + " " + what);
  } catch (...) {
    // Nothing is left to report with when even the log line cannot be built.
  }
}

// Runs call and returns its result; any exception is logged and yields failure.
template <typename Result, typename Call>
Result guarded(const char* function, Result failure, Call&& call) noexcept {
  // The function is noexcept, so both handlers are needed: whatever slipped past them would
  // terminate the process instead of reaching the C caller. Work that can throw belongs inside
  // call, because arguments evaluated before guarded is entered are outside this block.
  try {
    return call();
  } catch (const std::exception& error) {
    // The text of what() belongs to the exception object, so it is used while the handler still
    // keeps that object alive.
    logFailure(function, error.what());
  } catch (...) {
    // Catches thrown values that do not derive from std::exception and so carry no text to log.
    logFailure(function, "unknown");
  }
  // Reached only after a handler has run; a successful call has already returned its own result.
  return failure;
}

// Form for operations without a result, chosen by its two arguments instead of three. It wraps the
// call in a lambda returning a dummy 0, so the handlers exist in one place only; the caller is not
// told of a failure, which shows in the log alone.
template <typename Call>
void guarded(const char* function, Call&& call) noexcept {
  guarded(function, 0, [&] {
    call();
    return 0;
  });
}

}  // namespace

extern "C" {

// ---- initialisers

void c_initChunkInfo(_VQCChunkInfo* chunk) {
  // Marks every number as unset and the URL as absent. The caller runs this before filling in the
  // fields it knows, since a later call would wipe them.
  if (chunk == nullptr) return;
  chunk->trackIdx = kUnsetNumber;
  chunk->bitrate = kUnsetNumber;
  chunk->sequence = kUnsetNumber;
  chunk->startTime = kUnsetNumber;
  chunk->startByte = kUnsetNumber;
  chunk->endByte = kUnsetNumber;
  chunk->duration = kUnsetNumber;
  chunk->resourceURL = nullptr;
}

void c_initRepresentationInfo(_VQCRepresentation* representation) {
  if (representation == nullptr) return;
  representation->trackIdx = kUnsetNumber;
  representation->bitrate = kUnsetNumber;
  representation->width = kUnsetNumber;
  representation->height = kUnsetNumber;
  representation->codecIdentifier = nullptr;
  representation->chunks = nullptr;
  // An unset count together with the null array makes the mapping read no chunks; the caller has
  // to set both before any chunk is taken over.
  representation->chunkCount = kUnsetNumber;
}

void c_initPresentationInfo(_VQCPresentationInfo* presentation) {
  if (presentation == nullptr) return;
  // This flag starts at 0 and not at the unset marker: getPresentation treats every non-zero value
  // as live, so -1 would turn an untouched structure into a live stream.
  presentation->isLive = 0;
  presentation->duration = kUnsetNumber;
  presentation->representationCount = kUnsetNumber;
  presentation->representations = nullptr;
}

// ---- status and registration

const char* c_getVersion(void) {
  // The failure value is a literal with static lifetime, so after an exception the caller still
  // receives a readable, empty text instead of null.
  return guarded("c_getVersion", static_cast<const char*>(""),
                 [] { return VQPathweave::getVersion(); });
}

bool c_getRegistrationStatus(void) {
  // False covers both a core that reports no registration and a query that threw; only the log
  // line tells them apart.
  return guarded("c_getRegistrationStatus", false,
                 [] { return VQPathweave::getRegistrationStatus(); });
}

bool c_registerVQPathweave(const char* playerName, const char* customerID, const char* component,
                           const char* subscriberID, const char* domainName,
                           const char* subscriberType, const char* subscriberTag,
                           int hashSubscriberID) {
  // The texts are built inside the lambda, so running out of memory while copying them is caught
  // too. Player name, customer and component turn null into empty, whereas the subscriber fields
  // and the domain travel as raw pointers and reach the core as null when they are not given.
  return guarded("c_registerVQPathweave", false, [&] {
    return VQPathweave::registerVQPathweave(text(playerName), text(customerID), text(component),
                                            subscriberID, domainName, subscriberType,
                                            subscriberTag, hashSubscriberID);
  });
}

int c_setPelloraEndpoint(const char* endpointURL, const char* apiKey, const char* sessionID,
                         const char* cId) {
  // All four texts turn null into empty, so the core cannot tell a missing key from an empty one.
  // A 0 is returned after an exception.
  return guarded("c_setPelloraEndpoint", kFailedEndpoint, [&] {
    return VQPathweave::setPelloraEndpoint(text(endpointURL), text(apiKey), text(sessionID),
                                           text(cId));
  });
}

int c_setQuaymarkEndpoint(const char* endpointURL, const char* jwtToken, const char* profileID,
                          const char* cId) {
  return guarded("c_setQuaymarkEndpoint", kFailedEndpoint, [&] {
    return VQPathweave::setQuaymarkEndpoint(text(endpointURL), text(jwtToken), text(profileID),
                                            text(cId));
  });
}

void c_updateSubscriber(const char* subscriberID, const char* subscriberType,
                        const char* subscriberTag) {
  // A missing ID drops the whole update, even when a type or tag is given. An empty ID is not null
  // and does go through, and a null type or tag is passed on as an empty text.
  if (subscriberID == nullptr) return;
  guarded("c_updateSubscriber", [&] {
    VQPathweave::updateSubscriber(text(subscriberID), text(subscriberType), text(subscriberTag));
  });
}

// ---- descriptive information

void c_reportDeviceInfo(const char* brand, const char* deviceModel, const char* osName,
                        const char* osVersion, const char* telecomOperator, int screenWidth,
                        int screenHeight, const char* deviceType) {
  // Only the OS name is converted to a string. The other texts keep their null, so a caller may
  // leave out, say, the telecom operator and the core sees it as absent.
  guarded("c_reportDeviceInfo", [&] {
    VQPathweave::reportDeviceInfo(brand, deviceModel, text(osName), osVersion, telecomOperator,
                                  screenWidth, screenHeight, deviceType);
  });
}

void c_reportExperimentName(const char* experimentName) {
  guarded("c_reportExperimentName",
          [&] { VQPathweave::reportExperimentName(text(experimentName)); });
}

void c_reportSubPropertyID(const char* subPropertyID) {
  guarded("c_reportSubPropertyID", [&] { VQPathweave::reportSubPropertyID(text(subPropertyID)); });
}

void c_reportViewSessionID(const char* viewSessionID) {
  // Goes through the instance, unlike the reports above that call static operations of the session
  // API; the split follows how VQPathweave declares each operation.
  guarded("c_reportViewSessionID", [&] { api()->reportViewSessionID(text(viewSessionID)); });
}

void c_reportAppSessionID(const char* appSessionID) {
  guarded("c_reportAppSessionID", [&] { api()->reportAppSessionID(text(appSessionID)); });
}

void c_reportPreload(bool preload) {
  guarded("c_reportPreload", [&] { api()->reportPreload(preload); });
}

void c_reportBasePlayerInfo(const char* basePlayerName, const char* basePlayerVersion) {
  guarded("c_reportBasePlayerInfo", [&] {
    VQPathweave::reportBasePlayerInfo(text(basePlayerName), text(basePlayerVersion));
  });
}

void c_reportPlayerInfo(const char* brand, const char* model, const char* version) {
  // The three texts are handed on as raw pointers, so null stays null here, in contrast to
  // c_reportBasePlayerInfo, where it becomes empty.
  guarded("c_reportPlayerInfo", [&] { VQPathweave::reportPlayerInfo(brand, model, version); });
}

void c_reportAppData(const char* appName, const char* appVersion) {
  guarded("c_reportAppData",
          [&] { VQPathweave::reportAppData(text(appName), text(appVersion)); });
}

void c_reportWifiSSID(const char* ssid) {
  guarded("c_reportWifiSSID", [&] { api()->reportWifiSSID(text(ssid)); });
}

void c_reportVideoQuality(const char* videoQuality) {
  guarded("c_reportVideoQuality", [&] { api()->reportVideoQuality(text(videoQuality)); });
}

void c_reportDeviceCapabilities(const char* capabilities) {
  guarded("c_reportDeviceCapabilities",
          [&] { api()->reportDeviceCapabilities(text(capabilities)); });
}

void c_reportSDKVersion(const char* sdkVersion) {
  guarded("c_reportSDKVersion", [&] { api()->reportSDKVersion(text(sdkVersion)); });
}

void c_reportDeviceID(const char* deviceID) {
  guarded("c_reportDeviceID", [&] { api()->reportDeviceID(text(deviceID)); });
}

void c_reportDeviceMarketingName(const char* marketingName) {
  guarded("c_reportDeviceMarketingName",
          [&] { api()->reportDeviceMarketingName(text(marketingName)); });
}

void c_reportCustomMetadata(const char* key, const char* value) {
  // Key and value are both converted, so a null key arrives as an empty key and the pair is still
  // passed to the core.
  guarded("c_reportCustomMetadata", [&] { api()->reportCustomMetadata(text(key), text(value)); });
}

void c_reportNetworkInfo(int64_t asn, const char* sourceHostName, const char* networkType,
                         const char* networkOperator) {
  guarded("c_reportNetworkInfo", [&] {
    api()->reportNetworkInfo(static_cast<long>(asn), text(sourceHostName), text(networkType),
                             text(networkOperator));
  });
}

void c_reportStreamInfo(const char* streamFormat, const char* mediaType, const char* sourceType) {
  guarded("c_reportStreamInfo", [&] {
    api()->reportStreamInfo(text(streamFormat), text(mediaType), text(sourceType));
  });
}

// ---- session start and stream structure

int c_initializeSession2(int /*mode: every session starts with optimisation disabled*/,
                         const char* registrationURI, const char* manifestURL,
                         const char* metaURL, const _VQCContentMetadata* metadata,
                         VQCSessionInitializationCompletedCallback callback) {
  // Returns the core's own value unchanged. If the start throws, the new callback nevertheless
  // stays installed in the shared observer, because nothing here restores the previous one.
  return guarded("c_initializeSession2", kFailedSessionStart, [&] {
    VQCImplPathweaveObserver* observer = vqsdkObserver();
    // The callback is stored before the start, since the completion notice may come from another
    // thread before initializeSession returns; stored later, that notice could find null and be
    // lost or go to the callback of an earlier start.
    observer->setCallback(callback);
    // Value-initialised, so its texts are null. Metadata passed as null is therefore treated
    // exactly like a structure with nothing filled in, and the mapping needs no null case.
    const _VQCContentMetadata none{};
    sdk::VQContentMetadata content;
    CStructsToCPPStructsMapping::getContentMetadata(metadata != nullptr ? *metadata : none,
                                                    content);
    // Only the manifest URL is converted; a null registration URI or meta URL reaches the core as
    // null.
    return api()->initializeSession(sdk::KDX_MODE_DISABLED, registrationURI, text(manifestURL),
                                    metaURL, content, observer);
  });
}

void c_setPresentationInformation(const _VQCPresentationInfo* presentation) {
  // Tested outside the guard because the lambda dereferences the pointer, and a null dereference
  // is not an exception that the guard could catch.
  if (presentation == nullptr) return;
  guarded("c_setPresentationInformation", [&] {
    // A fresh model is built for each call, so representations from an earlier call do not mix
    // with the new ones.
    sdk::VQPresentationInfo info;
    CStructsToCPPStructsMapping::getPresentation(*presentation, info);
    api()->setPresentationInformation(info);
  });
}

void c_reportRenditionInformation(const _VQCRenditionInfo* rendition) {
  if (rendition == nullptr) return;
  guarded("c_reportRenditionInformation", [&] {
    sdk::VQRenditionInfo info;
    // The numbers are copied without a range check, and the two codec texts pass through
    // copyString instead of being assigned as the caller's pointers.
    info.bitrate = rendition->bitrate;
    info.width = rendition->width;
    info.height = rendition->height;
    info.frameRate = rendition->frameRate;
    info.aCodec = sdk::VQRenditionInfo::copyString(rendition->aCodec);
    info.vCodec = sdk::VQRenditionInfo::copyString(rendition->vCodec);
    api()->reportRenditionInformation(info);
  });
}

void c_reportChunkRequest(const _VQCChunkInfo* chunk) {
  if (chunk == nullptr) return;
  guarded("c_reportChunkRequest", [&] {
    sdk::VQChunkInformation info;
    // Copies the same fields as addChunksToRepresentation does for a chunk inside a presentation;
    // a field added to the chunk structure has to be added in both places.
    info.trackIdx = chunk->trackIdx;
    info.bitrate = chunk->bitrate;
    info.sequence = chunk->sequence;
    info.startTime = chunk->startTime;
    info.startByte = chunk->startByte;
    info.endByte = chunk->endByte;
    info.duration = chunk->duration;
    info.setResourceURL(chunk->resourceURL);
    api()->reportChunkRequest(info);
  });
}

void c_reportABRSwitch(int prevBitrate, int newBitrate) {
  guarded("c_reportABRSwitch", [&] { api()->reportABRSwitch(prevBitrate, newBitrate); });
}

// ---- playback reports

void c_reportPlayerState(int state) {
  // An unknown state is still reported: 9, for example, arrives at the core as PLAYING.
  guarded("c_reportPlayerState", [&] {
    api()->reportPlayerState(CStructsToCPPStructsMapping::getPlayerState(state));
  });
}

void c_reportUserInitiatedPlayback(void) {
  guarded("c_reportUserInitiatedPlayback", [] { api()->reportUserInitiatedPlayback(); });
}

void c_reportBufferingStarted(void) {
  guarded("c_reportBufferingStarted", [] { api()->reportBufferingStarted(); });
}

void c_reportBufferingCompleted(void) {
  guarded("c_reportBufferingCompleted", [] { api()->reportBufferingCompleted(); });
}

void c_reportPlayerSeekStarted(void) {
  guarded("c_reportPlayerSeekStarted", [] { api()->reportPlayerSeekStarted(); });
}

void c_reportPlayerSeekCompleted(int positionMs) {
  // The position is handed on as given, negative values included; no limit is applied at this
  // level.
  guarded("c_reportPlayerSeekCompleted", [&] { api()->reportPlayerSeekCompleted(positionMs); });
}

void c_reportPlaybackPosition(int positionMs) {
  guarded("c_reportPlaybackPosition", [&] { api()->reportPlaybackPosition(positionMs); });
}

void c_reportPlaybackRateChange(void) {
  guarded("c_reportPlaybackRateChange", [] { api()->reportPlaybackRateChange(); });
}

void c_reportVolumeChange(const char* volume) {
  guarded("c_reportVolumeChange", [&] { api()->reportVolumeChange(text(volume)); });
}

void c_reportError(const char* error, int positionMs) {
  // A null error text does not suppress the report; it is sent with an empty text and the given
  // position.
  guarded("c_reportError", [&] { api()->reportError(text(error), positionMs); });
}

void c_reportDownloadRate(int rate) {
  guarded("c_reportDownloadRate", [&] { api()->reportDownloadRate(rate); });
}

void c_reportFrameLoss(int frames) {
  guarded("c_reportFrameLoss", [&] { api()->reportFrameLoss(frames); });
}

void c_reportPresentationSize(int width, int height) {
  guarded("c_reportPresentationSize", [&] { api()->reportPresentationSize(width, height); });
}

void c_reportPlayerResolution(int width, int height) {
  guarded("c_reportPlayerResolution", [&] { api()->reportPlayerResolution(width, height); });
}

void c_reportNetworkType(_VQCConnectionInfo networkType) {
  // A number outside the known connection types is reported as CELLULAR, so an unknown type still
  // produces a report.
  guarded("c_reportNetworkType", [&] {
    api()->reportNetworkType(CStructsToCPPStructsMapping::getConnectionInfo(networkType));
  });
}

void c_reportWifiSignalStrenthPercentage(double percent) {
  // The spelling of the exported name is part of the interface that C callers link against, and it
  // matches the operation of the session API; changing it here would break them.
  guarded("c_reportWifiSignalStrenthPercentage",
          [&] { api()->reportWifiSignalStrenthPercentage(percent); });
}

void c_reportWifiDataRate(int rate) {
  guarded("c_reportWifiDataRate", [&] { api()->reportWifiDataRate(rate); });
}

void c_reportMetricValue(int metric, const char* value) {
  // An unknown metric number is not dropped: with metric 9 the value is reported under LATENCY, so
  // a wrong number changes that metric.
  guarded("c_reportMetricValue", [&] {
    api()->reportMetricValue(CStructsToCPPStructsMapping::getOverridableMetric(metric),
                             text(value));
  });
}

void c_reportDimensionString(int /*dimension: the CDN is the only one*/, const char* value) {
  // The first argument has no effect; whatever number is passed, the value is reported under the
  // CDN dimension, with null turned into an empty text.
  guarded("c_reportDimensionString",
          [&] { api()->reportStringDimension(sdk::CDN, text(value)); });
}

void c_reportEventAndDescription(const char* eventName, const char* description) {
  guarded("c_reportEventAndDescription",
          [&] { api()->reportEventAndDescription(text(eventName), text(description)); });
}

void c_reportMediaTrackInfo(int isSubtitleActive, const char* subtitleTrack,
                            const char* audioTrack, int isVDSActive) {
  // The two flags go on as plain integers, without the reduction to true or false that the
  // run-time switches below apply.
  guarded("c_reportMediaTrackInfo", [&] {
    VQPathweave::reportMediaTrackInfo(isSubtitleActive, text(subtitleTrack), text(audioTrack),
                                      isVDSActive);
  });
}

// ---- ad reports

void c_reportAdState(_VQCAdState adState) {
  // A number outside the known ad states is reported as AD_REQUEST.
  guarded("c_reportAdState",
          [&] { api()->reportAdState(CStructsToCPPStructsMapping::getAdState(adState)); });
}

void c_reportAdInfo(const _VQCAdInfo* adInfo) {
  if (adInfo == nullptr) return;
  guarded("c_reportAdInfo", [&] {
    // The model starts from its defaults on each call, so a text left null in this report shows
    // the default and not the value of the previous ad.
    sdk::VQAdInfo info;
    CStructsToCPPStructsMapping::getAdInfo(*adInfo, info);
    api()->reportAdInfo(info);
  });
}

void c_reportAdPlaybackTime(int positionMs) {
  guarded("c_reportAdPlaybackTime", [&] { api()->reportAdPlaybackTime(positionMs); });
}

void c_reportAdError(const char* error, int positionMs) {
  // As with c_reportError, a null text is sent as an empty one and the report is still made.
  guarded("c_reportAdError", [&] { api()->reportAdError(text(error), positionMs); });
}

void c_reportAdBufferingStarted(void) {
  guarded("c_reportAdBufferingStarted", [] { api()->reportAdBufferingStarted(); });
}

void c_reportAdBufferingCompleted(void) {
  guarded("c_reportAdBufferingCompleted", [] { api()->reportAdBufferingCompleted(); });
}

// ---- run-time switches

void c_disableManifestsFetch(int disable) {
  // Any non-zero argument, -1 as well as 1, switches the manifest fetch off; 0 allows it again.
  guarded("c_disableManifestsFetch", [&] { VQPathweave::disableManifestsFetch(disable != 0); });
}

void c_disableVRTBuffering(int disable) {
  guarded("c_disableVRTBuffering", [&] { VQPathweave::disableVRTBuffering(disable != 0); });
}

// The sense is opposite to the two switches above: here non-zero turns the feature on and 0 turns
// it off.
void c_enableLogTrace(int enable) {
  guarded("c_enableLogTrace", [&] { VQPathweave::enableLogTrace(enable != 0); });
}

}  // extern "C"
