// Session API: the outcome of a session's registration, the stream's presentation and the
// rendition reports built from it.
#include <algorithm>
#include <cmath>
#include <limits>

#include "AsyncSDKInitialisationEntry.h"
#include "EPMsgPostman.h"
#include "ExperienceProbe.h"
#include "HLSPresentationInfoRetriever.h"
#include "MetricsStorage.h"
#include "ObserverNotification.h"
#include "RenditionSegmentInfo.h"
#include "VQInstrumentation.h"
#include "VQLogger.h"
#include "VQPathweave.h"
#include "VQThreadLock.h"

namespace VQPathweaveSDK {

namespace {

constexpr const char* kRegistrationLogTag = "VQRegistration";
constexpr const char* kModeFinalizedText = "KDXModeDisabled";
constexpr const char* kStreamFormatHLS = "HLS";
constexpr const char* kPlaylistSuffix = ".m3u8";
constexpr int64_t kMsPerSecond = 1000;
// A marker, not a length: it has to be tested for before a duration is scaled from seconds to
// milliseconds.
constexpr int64_t kLiveDuration = -1;
constexpr int kUnsetDimension = -1;
// Areas at or above this are never taken as the smallest resolution.
constexpr int64_t kSmallestAreaStart = 268435455;
constexpr float kUnknownFps = -1.0f;
constexpr double kFpsScale = 100.0;

// Compared, case included, with the start of each comma-separated piece of a codec list, so
// "mp4a.40.2" matches through "mp4a".
const char* const kAudioCodecPrefixes[] = {"ac-3", "alac", "ec-3", "fLaC", "mp4a"};
const char* const kVideoCodecPrefixes[] = {"avc1", "avc3", "dvh1", "dvhe", "hev1", "hvc1"};

// A double truncated toward zero into 32 bits; values outside the range (or NaN) are unset.
int32_t truncateToInt32(double value) {
  // The limits are one beyond the 32-bit range and exclusive, because truncation still brings
  // 2147483647.9 down to a valid 2147483647. The test is written as a negated "inside" so that
  // NaN, which fails each comparison, also ends up unset; the cast below would be undefined for
  // such values.
  if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0 &&
        value < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0)) {
    return kUnsetDimension;
  }
  return static_cast<int32_t>(value);
}

std::string resolutionText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Walks the comma-separated pieces and lets a later match overwrite an earlier one: with the audio
// prefixes, "mp4a.40.2,avc1.64001f,ec-3" gives "ec-3". The piece is returned whole, profile digits
// included. An empty list or one without a match gives an empty text.
template <size_t N>
std::string lastCodecWithPrefix(const std::string& codecs, const char* const (&prefixes)[N]) {
  std::string result;
  size_t start = 0;
  while (true) {
    const size_t comma = codecs.find(',', start);
    const std::string piece = codecs.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    for (const char* prefix : prefixes) {
      // A piece shorter than the prefix is simply unequal, since compare stops at the end of the
      // piece.
      if (piece.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) result = piece;
    }
    if (comma == std::string::npos) break;
    // After a trailing comma, start equals the size of the text; substr accepts that and gives an
    // empty piece, which ends the loop.
    start = comma + 1;
  }
  return result;
}

}  // namespace

// ---- registration outcome

void VQPathweave::notify(const AsyncSDKInitialisationEntry& entry,
                         VQPathweaveInitializationStatus status) {
  // A session start without an observer is allowed; its outcome is then told to nobody.
  if (entry.observer == nullptr) return;
  // Any status other than the first two gets the text for an older session.
  const char* description = status == REGISTERED            ? kRegisteredText
                            : status == REGISTRATION_FAILED ? kFailedText
                                                            : kOlderSessionText;
  // The observer runs with the session lock held: what it calls back that needs the lock is
  // refused on this thread instead of waiting for it for ever.
  ObserverNotificationScope notifying;
  entry.observer->sessionInitializationCompleted(
      entry.cmdIdx, status, description, MetricsStorage::instance()->getFernwickPermission());
}

// Works in up to three sections under lock_: one stores the registration answer, one inside
// readPlaylistPresentation publishes the playlist, and one finalises the mode and tells the
// observer. A newer session start can slip in between them, so each section checks again whether
// this entry is superseded.
void VQPathweave::sdkSessionRegistrationCallback(VQPathweaveSessionRegistrationStatus status,
                                                 const AsyncSDKInitialisationEntry& entry) {
  // Has to be handled before the guard below: lock_ is not recursive, so taking it here would
  // block the thread on itself.
  if (status == SESSION_DISCARDED) {
    // The displacing session start holds lock_ and the registrar's queue lock already.
    notify(entry, OLDER_SESSION);
    return;
  }
  {
    // The enclosing block ends this guard before the download. That is also required because
    // readPlaylistPresentation takes lock_ itself when it publishes.
    VQLockGuard guard(lock_);
    if (isSuperseded(entry)) {
      notify(entry, OLDER_SESSION);
      return;
    }
    const int index = sdkInitCmdIdx_.load();
    // Any status left at this point other than SESSION_REGISTERED counts as a failure; the probe
    // is told before the observer, and no playlist is read.
    if (status != SESSION_REGISTERED) {
      ExperienceProbe::getInstance()->onSessionRegistered(false, index);
      notify(entry, REGISTRATION_FAILED);
      return;
    }
    const VQRegistration::registerationResponse_t& answer = entry.response;
    VQLogger::d(kRegistrationLogTag, "Mode Selected(" + std::to_string(static_cast<int>(entry.mode)) +
                                         "->" + "0" + ") " + answer.mode);
    MetricsStorage* store = MetricsStorage::instance();
    // Stream and registration data are stored before the probe hears of the success and before the
    // postman is started with the producer URL from the same answer.
    store->setStreamInfo(entry.manifestURL, std::string(), entry.assetId, entry.assetName,
                         entry.videoId);
    store->setRegistrationInfo(answer.statsInterval, answer.producerURL, answer.timestamp,
                               std::string(), answer.cfVal, answer.maxStepsUp,
                               answer.maxStepsDown, answer.fernwick, answer.vqVideo, answer.vqAd);
    ExperienceProbe::getInstance()->onSessionRegistered(true, index);
    EPMsgPostman::instance(EPMsgPostman::kDefaultCapacity)
        ->Start(answer.producerURL, entry.userAgent, answer.secProdList);
  }

  // Without lock_, so that reports and session starts are not held up by the download.
  if (!downloadCancelled(entry) && !disableManifestFetch.load()) readPlaylistPresentation(entry);

  VQLockGuard guard(lock_);
  // A newer session start must not have its mode finalised or be told about by this one.
  if (isSuperseded(entry)) {
    notify(entry, OLDER_SESSION);
    return;
  }
  MetricsStorage::instance()->setMode(kModeFinalizedText);
  ExperienceProbe::getInstance()->onKDXModeFinalized(entry.cmdIdx);
  notify(entry, REGISTERED);
}

// Downloads and converts the playlist into local objects without lock_, then takes the lock just
// to publish the result. It reports nothing back: if the playlist can't be read, the caller still
// goes on to announce the session as registered.
void VQPathweave::readPlaylistPresentation(const AsyncSDKInitialisationEntry& entry) {
  HLSPresentationInfoRetriever retriever(entry.manifestURL);
  // A newer session start or shutdown cancels running downloads; no attempt follows.
  retriever.cancelled = [&entry] { return downloadCancelled(entry); };
  if (entry.downloads != nullptr) retriever.cancelSwitch = entry.downloads->handle();
  // A negative result leaves the previously published presentation untouched.
  if (retriever.parseManifest() < 0) return;

  VQPresentationInfo playlist;
  const auto& variants = retriever.representations;
  if (variants.empty()) {
    playlist.isLive = false;
    playlist.duration = 0;
  } else {
    // The first variant speaks for the whole stream, both for live state and for duration.
    playlist.isLive = variants.front()->isLive;
    const int64_t total = variants.front()->totalDuration;
    // Seconds become milliseconds, but the live marker is passed through: 90 becomes 90000, while
    // -1 stays -1 instead of turning into -1000, which would no longer be recognised as live.
    playlist.duration = total == kLiveDuration ? kLiveDuration : total * kMsPerSecond;
  }
  for (size_t i = 0; i < variants.size(); ++i) {
    const HLSRepresentationInfo& variant = *variants[i];
    int width = kUnsetDimension;
    int height = kUnsetDimension;
    if (!variant.resolution.empty()) {
      // "1920x1080" is split into 1920 and 1080. Without an "x" the whole text is tried as the
      // width and the height stays unset.
      const size_t separator = variant.resolution.find('x');
      width = dimensionOrUnset(variant.resolution.substr(0, separator));
      height = separator == std::string::npos
                   ? kUnsetDimension
                   : dimensionOrUnset(variant.resolution.substr(separator + 1));
    }
    // The index is taken before the sort below, so it records the variant's place in the playlist,
    // not its rank by bitrate.
    VQRepresentation representation(static_cast<int32_t>(i), variant.bitrate, width, height,
                                     variant.codecs.c_str());
    for (const VQSegmentInfo& segment : variant.segments) {
      VQChunkInformation chunk;
      // Fractions of the duration are dropped, so 9.97 becomes 9.
      chunk.duration = truncateToInt32(segment.duration);
      chunk.sequence = static_cast<int32_t>(segment.sequenceNumber);
      chunk.setResourceURL(segment.url.c_str());
      representation.addChunkToRepresentation(chunk);
    }
    playlist.addRepresentation(&representation);
  }
  std::sort(playlist.representations.begin(), playlist.representations.end(), sortByBitrate);

  VQLockGuard guard(lock_);
  // Session starts hold lock_ as well, so none can come between this check and the stores that
  // follow.
  if (isSuperseded(entry)) return;  // a newer stream never sees this one's renditions
  presentationInfoInternal_ = playlist;
  presentationInfoInternalSet_ = true;
  ConcludePresentationInformation();
}

// ---- presentation

void VQPathweave::setPresentationInformation(const VQPresentationInfo& info) {
  VQInstrumentation scope("setPresentationInformation");
  if (tracing()) {
    traceS(" setPresentationInformation presentationInfo= [" + std::to_string(info.duration) +
           "] " + "isLive: " + (info.isLive ? "1" : "0") +
           "Rep Count: " + std::to_string(info.representations.size()));
  }
  // Comes after the trace, so a refused call still shows up there, but before the guard, which
  // would otherwise wait for a lock this thread already holds.
  if (refusedWhileNotifying("setPresentationInformation")) return;
  VQLockGuard guard(lock_);
  presentationInfoExternal_ = info;
  presentationInfoExternalSet_ = true;
  // The merge copies renditions only into an empty list. Without this reset, the renditions of an
  // earlier call or of the playlist would stay and the new ones would be ignored.
  presentationInfoConcluded_.Reset();
  ConcludePresentationInformation();
}

// Merges two sources into the concluded presentation and passes the result to the store and the
// probe. What the application supplied goes first; the playlist fills in a missing duration and an
// empty rendition list, each on its own. An application that gives a duration but no renditions
// thus keeps its duration and gets the playlist's renditions.
void VQPathweave::ConcludePresentationInformation() {
  VQPresentationInfo& target = presentationInfoConcluded_;
  if (presentationInfoExternalSet_) {
    target.duration = presentationInfoExternal_.duration;
    target.isLive = presentationInfoExternal_.isLive;
    if (target.representations.empty()) {
      for (const VQRepresentation* representation : presentationInfoExternal_.representations) {
        target.addRepresentation(representation);
      }
    }
  }
  if (presentationInfoInternalSet_) {
    if (target.duration == VQPresentationInfo::kDurationUnset) {
      target.duration = presentationInfoInternal_.duration;
    }
    // On the playlist side, the live state follows from the duration marker; the playlist's own
    // isLive is not copied.
    if (target.duration == kLiveDuration) target.isLive = true;
    if (target.representations.empty()) {
      for (const VQRepresentation* representation : presentationInfoInternal_.representations) {
        target.addRepresentation(representation);
      }
    }
  }

  MetricsStorage* store = MetricsStorage::instance();
  if (!target.representations.empty()) {
    // Positions in this sorted list are what reportABRSwitch later hands on as profile numbers.
    std::sort(target.representations.begin(), target.representations.end(), sortByBitrate);
    int64_t largestArea = -1;
    int64_t smallestArea = kSmallestAreaStart;
    std::string maxRes;
    std::string minRes;
    for (const VQRepresentation* representation : target.representations) {
      // A rendition lacking either dimension still counts towards the total but takes no part in
      // the comparison. If no rendition has both, the two resolution texts stay empty.
      if (representation->width == kUnsetDimension || representation->height == kUnsetDimension) {
        continue;
      }
      // Both factors are widened first, so that a product beyond 32 bits can't overflow. With
      // 640x360 (230400) and 1920x1080 (2073600), the second becomes the maximum and the first the
      // minimum; on equal areas the one sorted first is kept.
      const int64_t area =
          static_cast<int64_t>(representation->width) * static_cast<int64_t>(representation->height);
      if (area > largestArea) {
        largestArea = area;
        maxRes = resolutionText(representation->width, representation->height);
      }
      if (area < smallestArea) {
        smallestArea = area;
        minRes = resolutionText(representation->width, representation->height);
      }
    }
    store->setStreamMediaInfo(maxRes, minRes, kStreamFormatHLS, kUnknownFps, kUnknownFps,
                              static_cast<uint32_t>(target.representations.size()));
  } else {
    // The count of -1 says that no rendition is known.
    store->setStreamMediaInfo(std::string(), std::string(), GetStreamFormat(), kUnknownFps,
                              kUnknownFps, static_cast<uint32_t>(-1));
  }
  // While the duration is unknown, the store keeps its previous live state and duration.
  if (target.duration != VQPresentationInfo::kDurationUnset) {
    store->setIsLive(target.isLive);
    store->setTotalDuration(target.duration);
  }
  // Comes last, when the store already holds the merged values.
  ExperienceProbe::getInstance()->onPresentationInformationReceived(sdkInitCmdIdx_.load());
}

// Judges by the manifest URL in the store, with the query cut off: "live/a.m3u8?t=1" is tested as
// "live/a.m3u8" and gives "HLS". The comparison is case-sensitive.
const char* VQPathweave::GetStreamFormat() {
  std::string url;
  MetricsStorage::instance()->getManifestURL(url);
  const std::string path = url.substr(0, url.find('?'));
  const size_t suffixLength = std::char_traits<char>::length(kPlaylistSuffix);
  constexpr size_t kMinimumLength = 5;
  // The length test also keeps the subtraction from wrapping below zero; a path that is nothing
  // but the suffix is not accepted.
  if (path.size() > kMinimumLength &&
      path.compare(path.size() - suffixLength, suffixLength, kPlaylistSuffix) == 0) {
    return kStreamFormatHLS;
  }
  return "";
}

// ---- renditions

SegmentInfo getSegmentInfoFromRendition(const VQRenditionInfo& rendition) {
  // Fields the rendition doesn't supply keep the defaults of SegmentInfo, so zero or negative
  // numbers and null codecs are never copied.
  SegmentInfo segment;
  if (rendition.bitrate > 0) segment.cbrBitrate = rendition.bitrate;
  if (rendition.aCodec != nullptr) segment.aCodec = rendition.aCodec;
  if (rendition.vCodec != nullptr) segment.vCodec = rendition.vCodec;
  if (rendition.width >= 1 && rendition.height >= 1) {
    segment.res = resolutionText(rendition.width, rendition.height);
  }
  if (rendition.frameRate > 0) {
    // Rounds to two decimals, so 29.97003 becomes 29.97 and tiny differences between reports don't
    // look like a new frame rate.
    segment.fps = std::round(rendition.frameRate * kFpsScale) / kFpsScale;
  }
  return segment;
}

void VQPathweave::reportRenditionInformation(const VQRenditionInfo& rendition) {
  if (refusedWhileNotifying("reportRenditionInformation")) return;
  VQLockGuard guard(lock_);
  // Both sides go through the same conversion, so that the comparison sees equally normalised
  // values.
  const SegmentInfo previous = getSegmentInfoFromRendition(lastRendition_);
  SegmentInfo next = getSegmentInfoFromRendition(rendition);
  ExperienceProbe* probe = ExperienceProbe::getInstance();
  const bool changed = probe->reportRenditionChange(previous, next);
  // Filled in after the comparison, so the current download rate goes into the chunk request
  // without having taken part in the change test.
  next.downloadRate = MetricsStorage::instance()->getDownloadRate();
  if (changed) probe->onChunkRequest(next);
  // Stored even when nothing changed: the next report is compared with the latest one.
  lastRendition_ = rendition;
}

// Looks up both bitrates in the concluded presentation and describes the switch to the probe. The
// guard lasts to the end of the method, which keeps the list from being rebuilt while the pointers
// found in it are in use.
void VQPathweave::reportABRSwitch(int prevBitrate, int newBitrate) {
  VQInstrumentation scope("reportABRSwitch");
  if (tracing()) {
    traceS(" reportABRSwitch = [" + std::to_string(prevBitrate) + "->" +
           std::to_string(newBitrate) + "] ");
  }
  if (refusedWhileNotifying("reportABRSwitch")) return;
  VQLockGuard guard(lock_);
  const VQRepresentation* previousRepresentation = nullptr;
  const VQRepresentation* nextRepresentation = nullptr;
  int previousPosition = -1;
  int nextPosition = -1;
  const auto& representations = presentationInfoConcluded_.representations;
  // There is no early exit, so with bitrates 800, 800 and 2500 a search for 800 ends at position
  // 1, the last match.
  for (size_t i = 0; i < representations.size(); ++i) {
    if (representations[i]->bitrate == prevBitrate) {
      previousRepresentation = representations[i];
      previousPosition = static_cast<int>(i);
    }
    if (representations[i]->bitrate == newBitrate) {
      nextRepresentation = representations[i];
      nextPosition = static_cast<int>(i);
    }
  }

  MetricsStorage* store = MetricsStorage::instance();
  const auto describe = [](SegmentInfo& segment, const VQRepresentation& representation,
                           int position) {
    if (representation.width >= 1 && representation.height >= 1) {
      segment.res = resolutionText(representation.width, representation.height);
    }
    std::string codecs =
        representation.codecIdentifier == nullptr ? std::string() : representation.codecIdentifier;
    segment.aCodec = getAcodec(codecs);
    segment.vCodec = getVcodec(codecs);
    segment.cbrProfileNum = position;
  };
  SegmentInfo previous;
  SegmentInfo next;
  previous.cbrBitrate = prevBitrate;
  next.cbrBitrate = newBitrate;
  // A bitrate missing from the list is still reported, but its segment then carries no resolution,
  // codecs or position.
  if (previousRepresentation != nullptr) {
    describe(previous, *previousRepresentation, previousPosition);
    previous.downloadRate = store->getDownloadRate();
  }
  if (nextRepresentation != nullptr) describe(next, *nextRepresentation, nextPosition);

  ExperienceProbe* probe = ExperienceProbe::getInstance();
  // The result is not used: unlike in reportRenditionInformation, the chunk request below is sent
  // whether or not the probe sees a change.
  probe->reportRenditionChange(previous, next);
  next.downloadRate = store->getDownloadRate();
  probe->onChunkRequest(next);
}

// The text is left unmodified, although it is taken by non-const reference; a temporary therefore
// can't be passed.
std::string VQPathweave::getAcodec(std::string& codecs) {
  return lastCodecWithPrefix(codecs, kAudioCodecPrefixes);
}

std::string VQPathweave::getVcodec(std::string& codecs) {
  return lastCodecWithPrefix(codecs, kVideoCodecPrefixes);
}

}  // namespace VQPathweaveSDK
