// Session API: lifetime, switches, trace machinery, registration, customer endpoints and the
// public helpers.
#include "VQPathweave.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>

#include "EPMsgPostman.h"
#include "StackTraceLogTag.h"
#include "VQExitSequence.h"
#include "ExperienceProbe.h"
#include "MD5.h"
#include "MetricsStorage.h"
#include "VQCommon.h"
#include "VQInstrumentation.h"
#include "VQLogOutput.h"
#include "VQLogger.h"
#include "VQPathweaveSessionRegistrar.h"

namespace VQPathweaveSDK {

namespace {

constexpr const char* kPelloraCode = "plrp";
constexpr const char* kQuaymarkCode = "qymk";
// Marks a screen side as not given. reportDeviceInfo turns it into a null text for the probe, and
// dimensionOrUnset returns it for a side it cannot read, so both must keep using the same value.
constexpr int kUnsetScreenSize = -1;

// Whether the core's drain is a stage of the process's exit (it is unless the session API object
// was made after exit had passed that stage: its destructor then drains by itself).
std::atomic<bool> gDrainRunsInTheExit{false};

// The core's part of the exit: no statistics tick may outlive the session API object (it would
// reach the store while exit destroys it); the registrar goes next, so that no registration
// outcome can start the postman again; then the postman delivers the view's last records
// within its bound. Ended when the sending thread has ended.
vqexit::StopResult stopTimerRegistrarAndPostman() {
  ExperienceProbe::getInstance()->stopStatisticsTimer();
  VQPathweaveSessionRegistrar::destroyInstance();
  return EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)->Shutdown()
             ? vqexit::StopResult::Ended
             : vqexit::StopResult::ThreadLeftRunning;
}

}  // namespace

const std::string VQPathweave::StackTraceLogTag = kStackTraceLogTag;

std::atomic<int> VQPathweave::sdkInitCmdIdx_{0};
std::atomic<bool> VQPathweave::logSTrace{false};
std::atomic<bool> VQPathweave::disableManifestFetch{false};
std::atomic<bool> VQPathweave::hashSubscriberID_{false};
std::atomic<bool> VQPathweave::shuttingDown_{false};
VQPresentationInfo VQPathweave::presentationInfoExternal_;
VQPresentationInfo VQPathweave::presentationInfoInternal_;
VQPresentationInfo VQPathweave::presentationInfoConcluded_;
bool VQPathweave::presentationInfoExternalSet_ = false;
bool VQPathweave::presentationInfoInternalSet_ = false;
std::string VQPathweave::previousSubtitleTrack_ = "OFF";
std::string VQPathweave::previousAudioTrack_ = "NA";
// Never destroyed: a detached library thread may still take it while the process exits.
VQThreadLock& VQPathweave::lock_ = *new VQThreadLock();

// ---- lifetime

VQPathweave* VQPathweave::getInstance() {
  // A function-local static: the first caller constructs it, concurrent first callers wait for
  // that, and its destructor runs during process exit, which is what triggers the exit sequence
  // below.
  static VQPathweave instance;
  return &instance;
}

VQPathweave::VQPathweave() {
  // The registrar is created before the stop step is registered, so the step that later destroys
  // it cannot be in place ahead of it.
  VQPathweaveSessionRegistrar::instance(kRegistrarQueueLimit);
  // The result of registerStopStep is kept because the destructor needs it: false means the exit
  // had already passed the CoreDrain stage, and the destructor must then drain by itself. The
  // lambda captures nothing and touches only static state, so it does not depend on this object
  // being alive.
  gDrainRunsInTheExit.store(
      vqexit::registerStopStep(vqexit::ExitStage::CoreDrain, [] {
        // Raised before the timer, registrar and postman are stopped, so code that reads the flag
        // sees the shutdown while the drain is still under way.
        shuttingDown_.store(true);
        return stopTimerRegistrarAndPostman();
      }));
}

VQPathweave::~VQPathweave() {
  // The process is ending: everything the library started stops now, in the exit's order, the
  // drain above among it (unless an exit handler has run it all already).
  vqexit::runExitSequence();
  // Fallback for an object made too late to take part in the exit's stages. It repeats the step's
  // order, flag first and then the drain; without it nothing would stop the timer, registrar and
  // postman in that case.
  if (!gDrainRunsInTheExit.load()) {
    shuttingDown_.store(true);
    stopTimerRegistrarAndPostman();
  }
  // The session's own values are dropped only after the drain, when the registrar has been
  // destroyed and the statistics timer stopped.
  currentEntry_.reset();
  lastRendition_.ClearAll();
}

// ---- trace machinery

// The tag and its message leave in one write, so a trace from another thread (the network
// monitor's, say) cannot land between them.
void VQPathweave::writeTagged(const std::string& message, bool lineEnd) {
  // Tag, message and optional newline are joined into one text first, because a single writeLine
  // call is what keeps them together. lineEnd only decides whether a newline is appended here.
  vqlog::writeLine(StackTraceLogTag + message + (lineEnd ? "\n" : ""));
}

// Sends the message to two places: the tagged trace output and the logger. lineEnd affects the
// first alone; the logger gets the bare message and the tag as separate arguments.
void VQPathweave::traceS(const std::string& message, bool lineEnd) {
  writeTagged(message, lineEnd);
  VQLogger::s(StackTraceLogTag, message);
}

// Trace output only, always with a newline. A caller that also wants the message in the logger
// must call VQLogger itself, as reportDeviceInfo does.
void VQPathweave::traceE(const std::string& message) { writeTagged(message, true); }

// Called from the catch-all handlers, so it knows the operation's name but not the exception.
// asError picks the logger level, and the trace output is written either way, whether or not
// tracing is on.
void VQPathweave::unhandledException(const std::string& name, bool asError) {
  const std::string text = "Unhandled Exception - " + name;
  writeTagged(text, false);
  if (asError) {
    VQLogger::e(StackTraceLogTag, text);
  } else {
    VQLogger::s(StackTraceLogTag, text);
  }
}

void VQPathweave::writeException(const std::exception& error) {
  vqlog::writeOutputLine(std::string("Exception: ") + error.what() + "\n");
}

// Used for trace text only; updateSubscriber still hands the unmodified id to the probe.
std::string VQPathweave::traceableSubscriberId(const std::string& subscriberID) {
  // The application asked not to have the id seen in the clear: show what the store keeps.
  if (!hashSubscriberID_.load()) return subscriberID;
  // An empty id stays empty, since the MD5 of an empty text would look like a real subscriber in
  // the trace.
  return subscriberID.empty() ? std::string() : md5(subscriberID);
}

// ---- switches

void VQPathweave::enableLogTrace(bool enable) {
  VQInstrumentation scope("enableLogTrace");
  logSTrace.store(enable);
}

void VQPathweave::disableManifestsFetch(bool disable) {
  VQInstrumentation scope("disableManifestsFetch");
  // Traced before the store, so the line shows the requested value, not the one in force until
  // now.
  if (tracing()) traceS(" disableManifestsFetch = [" + std::to_string(disable ? 1 : 0) + "] ");
  disableManifestFetch.store(disable);
}

void VQPathweave::disableVRTBuffering(bool disable) {
  VQInstrumentation scope("disableVRTBuffering");
  if (tracing()) traceS(" disableVRTBuffering = [" + std::to_string(disable ? 1 : 0) + "] ");
  // Unlike the manifest switch, this one is not kept here: the probe holds it.
  ExperienceProbe::disableVRTBuffering(disable);
}

// ---- status and registration

const char* VQPathweave::getVersion() {
  VQInstrumentation scope("getVersion");
  if (tracing()) traceS(" getVersion", false);
  return KSDKVersion;
}

bool VQPathweave::getRegistrationStatus() {
  // The scope stands outside the try block, so it closes after the handler has run and the logged
  // time covers the failure path too. The other operations with a handler do the same.
  VQInstrumentation scope("getRegistrationStatus");
  try {
    if (tracing()) traceS(" getRegistrationStatus", false);
    return ExperienceProbe::getRegistrationStatus();
  } catch (...) {
    unhandledException("getRegistrationStatus", false);
    // A failed query reads as "not registered"; the caller can tell the two apart only by the
    // trace and log lines.
    return false;
  }
}

bool VQPathweave::registerVQPathweave(const std::string& playerName,
                                      const std::string& customerID,
                                      const std::string& component, const char* subscriberID,
                                      const char* domainName, const char* subscriberType,
                                      const char* subscriberTag, int hashSubscriberID) {
  VQInstrumentation scope("registerVQPathweave");
  try {
    if (tracing()) traceS(" registerVQPathweave", false);
    // The four pointer arguments may be null and reach the probe as texts through textOrEmpty,
    // while the first three are references and must exist.
    const bool accepted = ExperienceProbe::registerCustomerInformation(
        playerName, customerID, component, textOrEmpty(subscriberID), textOrEmpty(domainName),
        textOrEmpty(subscriberType), textOrEmpty(subscriberTag), hashSubscriberID);
    // The switch follows accepted registrations only. After a refused one it keeps its earlier
    // value, so traceableSubscriberId goes on masking, or not masking, ids by the last accepted
    // choice. Any nonzero hashSubscriberID turns hashing on.
    if (accepted) hashSubscriberID_.store(hashSubscriberID != 0);
    return accepted;
  } catch (...) {
    unhandledException("registerVQPathweave", true);
    return false;
  }
}

void VQPathweave::updateSubscriber(const std::string& subscriberID,
                                   const std::string& subscriberType,
                                   const std::string& subscriberTag) {
  VQInstrumentation scope("updateSubscriber");
  try {
    if (tracing()) {
      traceS(" updateSubscriberID - subscriberID= " + traceableSubscriberId(subscriberID) +
             "subscriberType=" + subscriberType);
    }
    ExperienceProbe::updateSubscriber(subscriberID, subscriberType, subscriberTag);
  } catch (...) {
    unhandledException("updateSubscriberID", false);
  }
}

// ---- customer endpoints

int VQPathweave::setPelloraEndpoint(const std::string& endpointURL, const std::string& apiKey,
                                    const std::string& sessionID, const std::string& cId) {
  // The endpoint is spread over three objects: the probe gets the provider code, the postman the
  // address and credentials for sending, and the store the same parameters for the records. A
  // change to the parameter list has to reach both the postman and the store.
  ExperienceProbe::getInstance()->setContentProvider(kPelloraCode);
  EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)->setPelloraURL(endpointURL, apiKey, sessionID, cId);
  MetricsStorage::instance()->setPelloraParameters(endpointURL, apiKey, sessionID, cId);
  // Routing is switched on last, once the postman and the store both have their parameters, so it
  // is not enabled ahead of the values it depends on.
  MetricsStorage::instance()->setCustomerRoutingEnabled(true);
  return 1;
}

int VQPathweave::setQuaymarkEndpoint(const std::string& endpointURL, const std::string& jwtToken,
                                     const std::string& profileID, const std::string& cId) {
  // Same order as setPelloraEndpoint, with this endpoint's own provider code and parameters;
  // routing again comes last.
  ExperienceProbe::getInstance()->setContentProvider(kQuaymarkCode);
  EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)->setQuaymarkURL(endpointURL, jwtToken, profileID, cId);
  MetricsStorage::instance()->setQuaymarkParameters(endpointURL, jwtToken, profileID, cId);
  MetricsStorage::instance()->setCustomerRoutingEnabled(true);
  return 1;
}

// ---- descriptive information

void VQPathweave::reportDeviceInfo(const char* brand, const char* deviceModel,
                                   const std::string& osName, const char* osVersion,
                                   const char* telecomOperator, int screenWidth, int screenHeight,
                                   const char* deviceType) {
  VQInstrumentation scope("reportDeviceInfo");
  try {
    if (tracing()) {
      const std::string message =
          " reportDeviceInfo - brand=" + textOrEmpty(brand) + ", deviceModel=" +
          textOrEmpty(deviceModel) + ", os=" + osName + ", osVersion=" + textOrEmpty(osVersion) +
          ", telecomOperator=" + textOrEmpty(telecomOperator) +
          ", screenWidth=" + std::to_string(screenWidth) +
          ", screenHeight=" + std::to_string(screenHeight);
      // The message goes out through traceE and VQLogger::s separately, with marker lines around
      // the logger call. The last marker appears only if that call returned, which shows how far
      // the operation got.
      traceE(message);
      traceE("reportDeviceInfo In");
      VQLogger::s(StackTraceLogTag, message);
      traceE("reportDeviceInfo In - Logged to logfile(if possible)");
    }
    // Named locals, because the probe receives pointers into these texts and temporaries would
    // have to last until the call ends.
    const std::string width = std::to_string(screenWidth);
    const std::string height = std::to_string(screenHeight);
    // Null pointers are passed on as null here, so the probe can tell an absent value from an
    // empty one; textOrEmpty serves the trace only. A screen side of -1 also becomes null, while 0
    // is sent as "0". Each side is decided on its own, so one may be present without the other.
    ExperienceProbe::reportDeviceInfo(
        brand, deviceModel, osName.c_str(), osVersion, telecomOperator,
        screenWidth == kUnsetScreenSize ? nullptr : width.c_str(),
        screenHeight == kUnsetScreenSize ? nullptr : height.c_str(), deviceType);
  } catch (...) {
    unhandledException("reportDeviceInfo", true);
  }
}

// Pattern of the short report operations that follow: time the call, trace if enabled, forward to
// the probe, and swallow any exception after logging it below error level. They return nothing, so
// the application never learns of a failure.
void VQPathweave::reportExperimentName(const std::string& name) {
  VQInstrumentation scope("reportExperimentName");
  try {
    if (tracing()) traceS(" reportExperimentName - experimentName=" + name);
    ExperienceProbe::reportExperimentName(name);
  } catch (...) {
    unhandledException("reportExperimentName", false);
  }
}

void VQPathweave::reportSubPropertyID(const std::string& subPropertyId) {
  VQInstrumentation scope("reportSubPropertyID");
  try {
    if (tracing()) traceS("reportSubPropertyId - subPropertyId=" + subPropertyId);
    ExperienceProbe::reportSubPropertyId(subPropertyId);
  } catch (...) {
    unhandledException("reportSubPropertyId", false);
  }
}

void VQPathweave::reportViewSessionID(const std::string& viewSessionId) {
  VQInstrumentation scope("reportViewSessionID");
  try {
    if (tracing()) traceS("reportViewSessionId - viewSessionId=" + viewSessionId);
    ExperienceProbe::reportViewSessionId(viewSessionId);
  } catch (...) {
    unhandledException("reportViewSessionId", false);
  }
}

void VQPathweave::reportAppSessionID(const std::string& appSessionId) {
  VQInstrumentation scope("reportAppSessionID");
  try {
    if (tracing()) traceS("reportAppSessionId - appSessionId=" + appSessionId);
    ExperienceProbe::reportAppSessionId(appSessionId);
  } catch (...) {
    unhandledException("reportAppSessionId", false);
  }
}

void VQPathweave::reportPreload(bool preload) {
  VQInstrumentation scope("reportPreload");
  try {
    if (tracing()) traceS("reportPreload - preload=" + std::to_string(preload ? 1 : 0));
    ExperienceProbe::getInstance()->reportPreload(preload);
  } catch (...) {
    unhandledException("reportPreload", false);
  }
}

void VQPathweave::reportBasePlayerInfo(const std::string& name, const std::string& version) {
  VQInstrumentation scope("reportBasePlayerInfo");
  try {
    if (tracing()) {
      traceS("reportBasePlayerInfo - basePlayerName=" + name + ", basePlayerVersion = " + version);
    }
    ExperienceProbe::reportBasePlayerInfo(name, version);
  } catch (...) {
    unhandledException("reportBasePlayerInfo", false);
  }
}

void VQPathweave::reportPlayerInfo(const char* brand, const char* model, const char* version) {
  VQInstrumentation scope("reportPlayerInfo");
  try {
    if (tracing()) {
      traceS(" reportPlayerInfo - brand=" + textOrEmpty(brand) + ", model=" + textOrEmpty(model) +
             ", version=" + textOrEmpty(version));
    }
    // Here a null becomes an empty text before it reaches the probe, unlike in reportDeviceInfo,
    // where null is forwarded.
    ExperienceProbe::reportPlayerInfo(brand == nullptr ? "" : brand,
                                      model == nullptr ? "" : model,
                                      version == nullptr ? "" : version);
  } catch (...) {
    unhandledException("reportPlayerInfo", false);
  }
}

void VQPathweave::reportAppData(const std::string& appName, const std::string& appVersion) {
  VQInstrumentation scope("reportAppData");
  // Goes through traceE, so the names appear in the trace output but not in the logger.
  if (tracing()) traceE(" reportAppData = [" + appName + "," + appVersion + "] ");
  ExperienceProbe::getInstance()->reportAppData(appName, appVersion);
}

// ---- public helpers

int VQPathweave::dimensionOrUnset(const std::string& text) {
  // Reads like std::stoi (leading blanks, a sign, digits up to the first other character) but
  // a side without digits, or one out of range, is unset instead of an error.
  size_t position = 0;
  // The cast to unsigned char is needed: isspace and isdigit are undefined for negative values,
  // which a plain char can hold for non-ASCII text.
  while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position]))) {
    ++position;
  }
  // Steps over at most one sign. For "+-5" signEnd lands on the '-', which is no digit, so the
  // side is unset.
  const size_t signEnd = position < text.size() && (text[position] == '+' || text[position] == '-')
                             ? position + 1
                             : position;
  if (signEnd >= text.size() || !std::isdigit(static_cast<unsigned char>(text[signEnd]))) {
    return kUnsetScreenSize;
  }
  try {
    // Parsing starts at the sign, not after it, so "-5" stays negative, and it stops at the first
    // other character: " 1080p" gives 1080. A digit is known to be present, so what remains to be
    // caught is a number too large for int, such as "99999999999".
    return std::stoi(text.substr(position));
  } catch (...) {
    return kUnsetScreenSize;
  }
}

void VQPathweave::parseResolutionParams(const std::string& text, int& width, int& height) {
  const size_t separator = text.find('x');
  // Without an 'x', or with nothing after it, both outputs keep the caller's values. Past this
  // check both are written: "1920x1080" gives 1920 and 1080, and "x1080" gives -1 and 1080.
  if (separator == std::string::npos || separator + 1 == text.size()) return;
  width = dimensionOrUnset(text.substr(0, separator));
  height = dimensionOrUnset(text.substr(separator + 1));
}

void VQPathweave::getIpAddressByHostName(const std::string& url) {
  // The host is what follows "://" up to the next "/".
  constexpr size_t kSchemeSeparatorLength = 3;
  // Doubles as the success flag: it stays null until a step fails, and then holds the text to
  // write.
  const char* failure = nullptr;
  std::string address;
  if (url.empty()) {
    failure = "Invalid Manifest";
  } else {
    const size_t colon = url.find(':');
    // In a URL beginning with "https" the colon is at 5, so the host starts at 8. The result can
    // lie past the end of a short text, which is why the next two statements compare it with the
    // size before searching or cutting; substr would throw otherwise.
    const size_t hostStart = colon == std::string::npos ? 0 : colon + kSchemeSeparatorLength;
    const size_t hostEnd = hostStart < url.size() ? url.find('/', hostStart) : std::string::npos;
    // With no '/' after the host, hostEnd is npos and the count is huge; substr then simply takes
    // the rest of the text.
    std::string host = hostStart < url.size() ? url.substr(hostStart, hostEnd - hostStart)
                                              : std::string();
    // A port is no part of the name to resolve.
    const size_t portSeparator = host.rfind(':');
    if (portSeparator != std::string::npos) host.erase(portSeparator);
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast and the INET_ADDRSTRLEN
    // buffer below valid. The lookup is synchronous, so the calling thread waits for it.
    hints.ai_family = AF_INET;
    addrinfo* result = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 ||
        result == nullptr) {
      failure = "Could not able to get ip address";
    } else {
      char text[INET_ADDRSTRLEN] = {};
      // Only the first address of the result list is used.
      const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
      if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) != nullptr) {
        address = text;
      } else {
        failure = "Could not able to get ip address";
      }
      // Freed on both outcomes of inet_ntop; the address has been copied into a string by then, so
      // nothing points into the list any more.
      freeaddrinfo(result);
    }
  }
  if (failure != nullptr) {
    vqlog::writeLine(std::string("MetricStorage") + failure + "\n");
    // On failure the store is not called, so this operation leaves whatever address it holds
    // unchanged.
    return;
  }
  MetricsStorage::instance()->setIPAddress(address);
}

std::string VQPathweave::seekPositionText(int64_t positionMs) {
  constexpr int64_t kMsPerHour = 3600000;
  constexpr int64_t kMsPerMinute = 60000;
  constexpr int64_t kMsPerSecond = 1000;
  constexpr int64_t kPerMinuteOrHour = 60;
  // Zero and negative positions give an empty text, not "0:0:0".
  if (positionMs <= 0) return std::string();
  // Whole units without zero padding: 3725000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 =
  // 5 seconds, so "1:2:5". Hours are not wrapped, and a remainder below one second is dropped, so
  // 999 ms gives "0:0:0".
  return std::to_string(positionMs / kMsPerHour) + ":" +
         std::to_string((positionMs / kMsPerMinute) % kPerMinuteOrHour) + ":" +
         std::to_string((positionMs / kMsPerSecond) % kPerMinuteOrHour);
}

}  // namespace VQPathweaveSDK
