// ExperienceProbe player state machine: the user's request to play, the player states with the
// automatic restart, stalls, seeks and errors. Every operation runs under the probe lock
// (ExperienceProbe.h) and writes "Exception: ..." to standard output instead of throwing.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>

#include "ExperienceProbe.h"
#include "MetricsStorage.h"
#include "VQLogger.h"

namespace {
constexpr const char* kEventsTag = "VQPathweaveIntgr.Events";
constexpr const char* kStateTag = "EP";
constexpr std::size_t kSkippedStopLineMax = 255;  // at most 254 characters and the NUL
constexpr int64_t kPercentBase = 100;

// The decimal number at the start of an application's latency text (leading blanks and a sign
// allowed), 0 when the text does not begin with one.
int64_t leadingInteger(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int64_t>(value);
}

int32_t clampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}
}  // namespace

void ExperienceProbe::refreshPlaybackDuration() {
  // The play duration freezes at its last computed value while an interval is open: compute
  // it now, so the records of a pause, seek or stall carry the time played up to its start.
  getPlaybackDuration();
}

bool ExperienceProbe::isLastState(VQPlayerState state) const {
  return lastPlayerState_.has_value() && *lastPlayerState_ == state;
}

void ExperienceProbe::disableVRTBuffering(bool disable) {
  MetricsStorage::disableVRTBuffering(disable);
}

void ExperienceProbe::reportUserInitiatedPlayback() {
  try {
    ProbeGuard guard(*this);
    const int64_t now = timeNow();
    loadStartTime_ = now;
    VQLogger::d(logTag, "reportUserInitiatedPlayback " + std::to_string(now));
    notifyEvent("ONLOAD", "Player Loading");
    if (customerRoutingOn()) notifyCPEvent("ONLOAD", "Player loading");
    userRequestedPlayback_ = true;
    if (lastPlayerState_.has_value()) {
      VQLogger::d(logTag,
                  "Unexpected State Transition - reportUserInitiatedPlayback initiated when the "
                  "previous state is -" +
                      std::to_string(static_cast<int>(*lastPlayerState_)) + "Start Sent ? " +
                      (startSent_ ? "1" : "0"));
    }
    startSent_ = false;
    // A new view owes its own "COMPLETE" or "ENDED", also after an earlier view of the
    // same session ended.
    needToSendComplete = true;
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::reportPlayerState(VQPlayerState state) {
  try {
    ProbeGuard guard(*this);
    const int64_t now = timeNow();
    VQLogger::d(logTag, "onPlayerStateChanged - " + std::to_string(static_cast<int>(state)) +
                            " ts= " + std::to_string(now));
    if (sessionInitFailed_) {
      VQLogger::d(logTag, "onPlayerStateChanged noop. Session Initialization Failed.");
      return;
    }
    switch (state) {
      case VQPathweaveSDK::PLAYING:
        isPaused_ = false;
        if (userRequestedPlayback_ && !startSent_) {
          startSequence(now);
        } else if (!userRequestedPlayback_ && !startSent_) {
          VQLogger::d(logTag,
                      "onPlayerStateChanged - Invalid State Transition, in PLAYING state, without "
                      "user requested for initialisation of session.");
        } else if (isLastState(VQPathweaveSDK::PAUSED)) {
          resumeSequence(now);
        } else if (isLastState(VQPathweaveSDK::STOPPED)) {
          // Restarting under -200 fakes a registration: only a session that really registered
          // may do so. Otherwise its records stay held for the real outcome.
          if (streamingSessionRegistered_)
            autoRestart();
          else
            replayViewInSession();
        }
        lastPlayerState_ = VQPathweaveSDK::PLAYING;
        break;
      case VQPathweaveSDK::PAUSED:
        if (startSent_ && isLastState(VQPathweaveSDK::PLAYING)) pauseSequence(now);
        break;
      case VQPathweaveSDK::STOPPED:
        if (!userRequestedPlayback_) {
          VQLogger::d(kEventsTag, "Already in STOPPED State");
        } else if (!needToSendComplete) {
          char line[kSkippedStopLineMax];
          std::snprintf(line, sizeof line,
                        "VQPathweaveIntgr.Events - STOPPED skipped Unknown State ?=> "
                        "needToSendComplete %d PBTime=>%lld",
                        needToSendComplete ? 1 : 0,
                        static_cast<long long>(MetricsStorage::instance()->playbackTime()));
          VQLogger::d(kEventsTag, line);
        } else {
          stopSequence(now);
        }
        break;
      default:
        VQLogger::d(kStateTag, "Unknown State");
        break;
    }
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::startSequence(int64_t now) {
  bufferingStartTime_ = -1;  // a stall reported before the start is dropped
  startLatency_ = now - loadStartTime_;
  VQLogger::d(logTag, "reportPlayerState START " + std::to_string(now));
  if (latencyOverride_.has_value()) {
    VQLogger::i(logTag, "Overriding Latency of " + std::to_string(startLatency_) +
                            " with externally set latency value of " + *latencyOverride_);
    startLatency_ = leadingInteger(*latencyOverride_);
  }
  if (!readyToSendBeacons())
    VQLogger::d(logTag, "Stat Sender tasks not initiated, as init not completed yet.");
  playbackStartTime_ = now;
  playDurationHeld_ = false;
  if (startLatency_ < 0) startLatency_ = 0;
  // Pauses, seeks and stalls of an earlier view (or seeks before this start) are not part of
  // the play time counted from this start.
  totalPauseDuration_ = 0;
  totalSeekDuration_ = 0;
  stallsBeforeView_ = MetricsStorage::instance()->getSumBuffWaitCIRR();
  // The customer's START reads the start-up time from the store: it must be this view's.
  MetricsStorage::instance()->setLatency(clampToInt32(startLatency_));
  if (customerRoutingOn()) notifyCPEvent("START", "Playback attempted to start");
  notifyEvent("START", "Playback Attempted to Start");
  startSent_ = true;
  playbackActive_ = true;
  StartStatisticsSender();
}

void ExperienceProbe::resumeSequence(int64_t now) {
  if (pauseStartTime_ > 0) {
    lastPauseDuration_ = now - pauseStartTime_;
    totalPauseDuration_ += lastPauseDuration_;
    MetricsStorage::instance()->setPauseDuration(lastPauseDuration_);
  }
  playbackActive_ = true;
  StartStatisticsSender();
  notifyEvent("RESUME", "Playback Resumed");
  if (customerRoutingOn()) notifyCPEvent("RESUME", "Playback Resumed");
  pauseStartTime_ = -1;
}

void ExperienceProbe::pauseSequence(int64_t now) {
  refreshPlaybackDuration();
  pauseStartTime_ = now;
  sendStatsNow();
  isPaused_ = true;
  notifyEvent("PAUSE", "Playback Paused");
  if (customerRoutingOn()) notifyCPEvent("PAUSE", "Playback Paused");
  lastPlayerState_ = VQPathweaveSDK::PAUSED;
}

void ExperienceProbe::stopSequence(int64_t now) {
  MetricsStorage* store = MetricsStorage::instance();
  if (seekStartTime_ > 0) {
    lastSeekDuration_ = now - seekStartTime_;
    store->setSeekDuration(lastSeekDuration_);
    if (pauseStartTime_ > 0) {
      // The seek's time is not pause time: a pause from before the seek moves past it, a
      // pause that began during the seek is dropped.
      if (pauseStartTime_ < seekStartTime_)
        pauseStartTime_ += lastSeekDuration_;
      else
        pauseStartTime_ = 0;
    }
  }
  if (pauseStartTime_ > 0) {
    lastPauseDuration_ = now - pauseStartTime_;
    store->setPauseDuration(lastPauseDuration_);
  } else if (adPauseStartTime_ > 0) {
    lastPauseDuration_ = now - adPauseStartTime_;
    store->setPauseDuration(lastPauseDuration_);
  }
  if (bufferingStartTime_ > 0) store->reportBuffering(now - bufferingStartTime_, inSeek_);

  const int64_t total = store->getTotalDuration();
  if (total > 0 && store->playbackTime() >= total * kCompletePercent / kPercentBase) {
    sendStatsNow();
    notifyEvent("COMPLETE", "Playback Completed");
    completePosition_ = store->playbackTime();
  } else {
    sendStatsNow();
    notifyEvent("ENDED", "Playback Ended");
  }

  // The records above carry the view's play duration at the stop; later records of the
  // ended view (an error, the next request) carry the same, not the time since.
  playDurationHeld_ = true;
  needToSendComplete = false;
  pauseStartTime_ = -1;
  adPauseStartTime_ = -1;
  seekStartTime_ = -1;
  bufferingStartTime_ = -1;
  // No statistics follow a stop: the timer is retired (cancelled once the lock is released)
  // and a registration completing later does not arm it for this ended view.
  retireStatsTimer();
  playbackActive_ = false;
  userRequestedPlayback_ = false;
  lastPlayerState_ = VQPathweaveSDK::STOPPED;
}

void ExperienceProbe::autoRestart() {
  VQLogger::i(logTag, "AUTO initialisation of new session");
  MetricsStorage* store = MetricsStorage::instance();

  const int64_t serverTimeOffset = store->getServerTimeOffset();
  const int64_t backendTimestamp = store->getBackendTimestamp();
  const int32_t statsInterval = store->getBackendStatsInterval();
  const std::string producerUrl = store->getBackendProducerUrl();
  std::string manifestURL, metaURL, streamAssetId, streamAssetName, streamVideoId;
  store->getStreamInfo(manifestURL, metaURL, streamAssetId, streamAssetName, streamVideoId);
  std::string assetId, assetName, videoId, contentType, drmProtection, episodeNumber, genre,
      season, seriesTitle;
  store->getContentMetadata(assetId, assetName, videoId, contentType, drmProtection,
                            episodeNumber, genre, season, seriesTitle);
  std::string mode;
  store->getMode(mode);
  const int64_t totalDuration = store->getTotalDuration();
  const double cfValue = store->getCFValue();
  const int32_t maxStepsUp = store->getMaxStepsUp();
  const int32_t maxStepsDown = store->getMaxStepsDown();
  const bool fernwick = store->getFernwickPermission();
  const bool videoQoE = store->getVideoQoEPermission();
  const bool adQoE = store->getAdQoEPermission();
  const bool isLive = store->getIsLive();
  double latitude = -1.0, longitude = -1.0;
  store->getLocation(latitude, longitude);
  const std::map<std::string, std::string> customTags = store->getCustomMetadata();
  std::string maxRes, minRes, streamFormat;
  double maxFps = -1.0, minFps = -1.0;
  uint32_t profileCount = 0;
  store->getStreamMediaInfo(maxRes, minRes, streamFormat, maxFps, minFps, profileCount);

  reset(MetricsStorage::kAutoRestartCmdId);
  store->reset(MetricsStorage::kAutoRestartCmdId);

  if (!store->setStreamInfo(manifestURL, metaURL, streamAssetId, streamAssetName, streamVideoId))
    throw std::runtime_error("automatic restart: customer id is not a number");
  store->setAssetInfo(assetId, assetName, videoId);
  store->setAssetMetadata(contentType, drmProtection, episodeNumber, genre, season, seriesTitle);
  store->setRegistrationInfo(statsInterval, producerUrl, backendTimestamp, mode, cfValue,
                             maxStepsUp, maxStepsDown, fernwick, videoQoE, adQoE);
  store->setServerTimeOffset(serverTimeOffset);

  onSessionRegistered(true, MetricsStorage::kAutoRestartCmdId);

  store->setIsLive(isLive);
  store->setTotalDuration(totalDuration);
  store->setStreamMediaInfo(maxRes, minRes, streamFormat, static_cast<float>(maxFps),
                            static_cast<float>(minFps), profileCount);
  onPresentationInformationReceived(MetricsStorage::kAutoRestartCmdId);

  store->setMode(kKDXModeDisabled);
  onKDXModeFinalized(MetricsStorage::kAutoRestartCmdId);
  store->setLocation(latitude, longitude);
  for (const auto& tag : customTags) store->setCustomMetadata(tag.first, tag.second);

  reportUserInitiatedPlayback();
  reportPlayerState(VQPathweaveSDK::PLAYING);
}

void ExperienceProbe::replayViewInSession() {
  VQLogger::d(logTag, "Playing after a stop before registration completed: new view in the "
                      "same session");
  reportUserInitiatedPlayback();
  reportPlayerState(VQPathweaveSDK::PLAYING);
}

void ExperienceProbe::reportBufferingStarted() {
  try {
    ProbeGuard guard(*this);
    if (startSent_ && !isLastState(VQPathweaveSDK::STOPPED)) {
      refreshPlaybackDuration();
      bufferingStartTime_ = timeNow();
      notifyEvent("BUFFERING_START", "Buffering Started");
      if (customerRoutingOn()) notifyCPEvent("BUFFERING", "Buffering Started");
    } else {
      VQLogger::d(logTag, "reportBufferingStarted - Ignored");
    }
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::reportBufferingCompleted() {
  try {
    ProbeGuard guard(*this);
    if (startSent_ && !isLastState(VQPathweaveSDK::STOPPED)) {
      if (bufferingStartTime_ > 0) {
        const int64_t stall = timeNow() - bufferingStartTime_;
        MetricsStorage::instance()->reportBuffering(stall, inSeek_);
        VQLogger::d(logTag, "onBufferingEnd - Buffering for " + std::to_string(stall) +
                                "millisec");
      }
      notifyEvent("BUFFERING_COMPLETE", "Buffering Completed");
      bufferingStartTime_ = -1;
    } else {
      VQLogger::d(logTag, "reportBufferingCompleted - Ignored");
    }
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::reportPlayerSeekStarted() {
  try {
    ProbeGuard guard(*this);
    refreshPlaybackDuration();
    seekStartTime_ = timeNow();
    inSeek_ = true;
    notifyEvent("SEEK_START", "Playback Seek Started");
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::reportPlayerSeekCompleted(int64_t positionMs) {
  try {
    ProbeGuard guard(*this);
    const int64_t now = timeNow();
    MetricsStorage* store = MetricsStorage::instance();
    store->setPlaybackTime(positionMs);
    const bool seekRecorded = seekStartTime_ > 0;
    if (seekRecorded) {
      lastSeekDuration_ = now - seekStartTime_;
      totalSeekDuration_ += lastSeekDuration_;
      store->setSeekDuration(lastSeekDuration_);
    }
    inSeek_ = false;
    // Only a recorded seek moves an open pause; without one there is no seek time to take out.
    if (pauseStartTime_ > 0 && seekRecorded) {
      if (pauseStartTime_ < seekStartTime_)
        pauseStartTime_ += lastSeekDuration_;
      else
        pauseStartTime_ = now;
    }
    notifyEvent("SEEK_COMPLETE", "Playback Seek Completed");
    if (customerRoutingOn()) notifyCPEvent("SEEKED", "Playback Seeked");
    seekStartTime_ = -1;
  } catch (const std::exception& error) {
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::reportError(const std::string& error) {
  try {
    ProbeGuard guard(*this);
    notifyEvent("ERROR", error.c_str());
    if (customerRoutingOn()) notifyCPEvent("ERROR", error.c_str());
  } catch (const std::exception& failure) {
    writeException(failure);
  } catch (...) {
    writeUnknownException();
  }
}
