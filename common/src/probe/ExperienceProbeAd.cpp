// ExperienceProbe ad state machine: ad reports become ad-event records ("AD_..." names, so the
// store fills the ad part from the kept record it is attached to). Every operation runs under
// the probe lock (ExperienceProbe.h); the kept record's fields are touched only with the
// store's lock held, through editAdRecord, because the store's ad-event builder reads and
// resets the same record.
#include <algorithm>
#include <limits>
#include <string>

#include "ExperienceProbe.h"
#include "MetricsStorage.h"
#include "VQLogger.h"

namespace {
// Internal ad states (the public numbering up to 11; quartiles and end are shifted by one).
constexpr int kAdNone = 0;
constexpr int kAdRequest = 1;
constexpr int kAdPlaying = 2;
constexpr int kAdPaused = 3;
constexpr int kAdSkipped = 4;
constexpr int kAdComplete = 5;
constexpr int kAdError = 6;
constexpr int kAdBlock = 7;
constexpr int kAdImpression = 8;
constexpr int kAdPlay = 9;
constexpr int kAdClick = 10;
constexpr int kAdResumed = 11;
// Internal 12 stays unused: public 12 to 15 become 13 to 16, so these four values can't be
// compared with a public state directly. The values up to 11 are the same in both numberings,
// which is what lets the code below test a public state against kAdRequest or kAdImpression.
constexpr int kAdFirstQuartile = 13;
constexpr int kAdMidpoint = 14;
constexpr int kAdThirdQuartile = 15;
constexpr int kAdEnded = 16;

constexpr int kLastUnshiftedPublicState = 11;
constexpr int kLastPublicState = 15;
constexpr int kQuartileShift = 1;

// The integer constant drops fractions of a second when dividing, the real one below keeps them:
// 1900 ms gives 1 with this one and 1.9 with the other.
constexpr int64_t kMsPerSecond = 1000;
constexpr double kMsPerSecondReal = 1000.0;
// An ad before "START" at a position below this is a pre-roll.
constexpr int64_t kPreRollPositionLimitMs = 2;
// An ad within this distance of the content's end is a post-roll.
constexpr double kPostRollMarginMs = 3.0;

struct AdEventText {
  int internalState;
  const char* name;
  const char* description;
};

// Each state that reportAdState emits through its event pointer needs a row here, because the
// pointer is used there without a null check. The error row's text serves a plain error state;
// reportAdError sends the caller's text instead.
constexpr AdEventText kAdEvents[] = {
    {kAdRequest, "AD_REQUEST", "Ad has been requested"},
    {kAdPlaying, "AD_PLAYING", "AD KEEP ALIVE"},
    {kAdPaused, "AD_PAUSED", "Ad has been paused"},
    {kAdSkipped, "AD_SKIPPED", "Ad has been skipped"},
    {kAdComplete, "AD_COMPLETE", "Ad completed playing"},
    {kAdError, "AD_ERROR", "AD Unknown Error"},
    {kAdBlock, "AD_BLOCK", "Ad blocked"},
    {kAdImpression, "AD_IMPRESSION", "Ad impression has been made"},
    {kAdPlay, "AD_PLAY", "Ad Playback started"},
    {kAdClick, "AD_CLICK", "Ad has been clicked"},
    {kAdResumed, "AD_RESUMED", "Ad has been resumed"},
    {kAdFirstQuartile, "AD_PLAYED_FIRST_QUARTILE", "Ad reached first quartile"},
    {kAdMidpoint, "AD_PLAYED_SECOND_QUARTILE", "Ad reached midpoint"},
    {kAdThirdQuartile, "AD_PLAYED_THIRD_QUARTILE", "Ad reached third quartile"},
    {kAdEnded, "AD_ENDED", "Ad ended"},
};

// Returns null for kAdNone, which has no row; reportAdState then takes its default branch and
// never touches the pointer.
const AdEventText* adEventFor(int internalState) {
  for (const AdEventText& entry : kAdEvents)
    if (entry.internalState == internalState) return &entry;
  return nullptr;
}

constexpr const char* kAdBufferingStart = "AD_BUFFERING_START";
constexpr const char* kAdBufferingStartText = "Ad Buffering Started";
constexpr const char* kAdBufferingComplete = "AD_BUFFERING_COMPLETE";
constexpr const char* kAdBufferingCompleteText = "Ad Buffering Completed";
constexpr const char* kAdErrorEvent = "AD_ERROR";

constexpr const char* kPreRoll = "pre";
constexpr const char* kMidRoll = "mid";
constexpr const char* kPostRoll = "post";

// Limits the value instead of letting the cast wrap: 3000000000 becomes 2147483647, not a negative
// latency.
int32_t clampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

// ---- the kept record ----

void ExperienceProbe::ensureAdRecord() {
  if (advertisementInformation_ == nullptr)
    advertisementInformation_ = new VQAdvertisementInformation();  // kept for the process
}

// Runs the callback with the store's lock held and returns false, without running it, while no
// record exists. Callers that pull a value out through a captured variable therefore give it a
// default first. Keep callbacks to the record and local or probe values, and make store calls
// outside them.
bool ExperienceProbe::editAdRecord(
    const std::function<void(VQAdvertisementInformation&)>& edit) {
  if (advertisementInformation_ == nullptr) return false;
  MetricsStorage::ScopedLock lock;
  edit(*advertisementInformation_);
  return true;
}

// The unreported play time is cleared after the event is handed over, so a caller that wants it in
// the record must run reportAdInterval beforehand.
void ExperienceProbe::emitAdEvent(const std::string& name, const char* description) {
  notifyEvent(name, description);
  adIntervalSinceRecord_ = 0.0;
}

// Ends a stall that is still open when the ad itself ends, so its length reaches the store before
// the closing event. Both 0 and -1 in adBufferingStartTime_ mean that no stall is open.
void ExperienceProbe::closeAdStall() {
  if (adBufferingStartTime_ <= 0) return;
  const int64_t stall = timeNow() - adBufferingStartTime_;
  adBufferingToDiscount_ = stall;
  MetricsStorage::instance()->reportAdBuffering(stall, inSeek_);
  adBufferingStartTime_ = -1;
}

// Public 1 to 11 pass unchanged, 12 to 15 move up by one (12 gives 13, 15 gives 16), and anything
// else, such as 0 or 16, gives kAdNone.
int ExperienceProbe::getInternalAdState(VQAdState state) {
  const int value = static_cast<int>(state);
  if (value >= kAdRequest && value <= kLastUnshiftedPublicState) return value;
  if (value > kLastUnshiftedPublicState && value <= kLastPublicState)
    return value + kQuartileShift;
  return kAdNone;
}

// ---- state machine ----

void ExperienceProbe::reportAdState(VQAdState state) {
  runCatching([&] {
    const int internal = getInternalAdState(state);
    const int64_t now = timeNow();
    ensureAdRecord();
    const int publicState = static_cast<int>(state);
    bool afterComplete = false;
    // Reads the state of the previous report; this has to happen before resetAdInfoIfInitialState
    // overwrites it with the new one.
    editAdRecord([&](VQAdvertisementInformation& ad) {
      afterComplete = ad.internalAdState == kAdComplete;
    });
    // After a completed ad only the start of the next one counts.
    if (afterComplete && publicState != kAdImpression && publicState != kAdRequest) return;

    // Comes before the interval is computed: for an impression that opens a new ad it sets
    // intervalStartTime to -1, so the gap since the previous ad is not counted as play time.
    resetAdInfoIfInitialState(state);
    // Settles the play time up to this report before any branch changes the pause, stall or
    // interval marks it is computed from.
    reportAdInterval(now);
    MetricsStorage* store = MetricsStorage::instance();
    const AdEventText* event = adEventFor(internal);

    switch (internal) {
      case kAdRequest:
        editAdRecord([](VQAdvertisementInformation& ad) { ad.adPlaybackTime = 0; });
        emitAdEvent(event->name, event->description);
        // With -1 no span is open, so waiting between the request and "AD_PLAY" adds nothing to
        // the ad's play time.
        editAdRecord([](VQAdvertisementInformation& ad) { ad.intervalStartTime = -1; });
        break;
      case kAdPlaying:
        // When this sends nothing, the time just settled is not lost: it stays in
        // adIntervalSinceRecord_ and goes out with a later record.
        sendAdPlayingEvent(now, false);
        break;
      case kAdPaused:
        // The play duration freezes while the ad pause is open: take it up to now first.
        refreshPlaybackDuration();
        // Set after the interval was settled above, so the play time up to the pause is counted in
        // full; from here on getAdInterval ends its spans at this moment.
        adPauseStartTime_ = now;
        sendStatsNow();
        isPaused_ = true;
        emitAdEvent(event->name, event->description);
        editAdRecord([now](VQAdvertisementInformation& ad) { ad.intervalStartTime = now; });
        break;
      case kAdSkipped:
      case kAdComplete:
      case kAdEnded:
        closeAdStall();
        emitAdEvent(event->name, event->description);
        editAdRecord([now](VQAdvertisementInformation& ad) {
          // Until the next "AD_PLAY", keep-alives and stall reports are ignored. Clearing the flag
          // also lets the next ad send its own "AD_PLAY".
          ad.adPlaying = false;
          ad.intervalStartTime = now;
        });
        break;
      // None of these ends the ad: adPlaying stays as it was, and a new span starts at this
      // report.
      case kAdError:
      case kAdBlock:
      case kAdClick:
      case kAdFirstQuartile:
      case kAdMidpoint:
      case kAdThirdQuartile:
        emitAdEvent(event->name, event->description);
        editAdRecord([now](VQAdvertisementInformation& ad) { ad.intervalStartTime = now; });
        break;
      case kAdImpression:
        adImpressionTime_ = now;
        // An impression that follows its own request skips the clearing in
        // resetAdInfoIfInitialState, so marks left since the request are dropped here. A leftover
        // pause start would otherwise keep freezing the interval.
        adPauseStartTime_ = -1;
        adBufferingStartTime_ = 0;
        editAdRecord([](VQAdvertisementInformation& ad) { ad.adPlaybackTime = 0; });
        emitAdEvent(event->name, event->description);
        editAdRecord([](VQAdvertisementInformation& ad) { ad.intervalStartTime = -1; });
        break;
      case kAdPlay: {
        bool alreadyPlaying = false;
        // The flag is read and set in one edit, so both happen under a single hold of the store's
        // lock.
        editAdRecord([&](VQAdvertisementInformation& ad) {
          alreadyPlaying = ad.adPlaying;
          ad.adPlaying = true;
        });
        if (alreadyPlaying) break;  // one "AD_PLAY" per ad
        // An impression at 10000 and a play at 10800 give 800 ms. Without an impression the
        // earlier value stays, which is 0 after a request; a clock that moved back gives 0, not a
        // negative latency.
        if (adImpressionTime_ > 0) adStartLatency_ = std::max<int64_t>(now - adImpressionTime_, 0);
        store->setAdLatency(clampToInt32(adStartLatency_));
        reportAdInterval(now);
        emitAdEvent(event->name, event->description);
        // The impression is used up, so a later "AD_PLAY" without its own impression does not
        // measure from this one.
        adImpressionTime_ = 0;
        // A fresh clock reading keeps the time spent on sending the event out of the ad's play
        // time and out of the first keep-alive distance.
        const int64_t started = timeNow();
        editAdRecord([started](VQAdvertisementInformation& ad) {
          ad.lastKeepAliveTime = started;
          ad.intervalStartTime = started;
        });
        break;
      }
      case kAdResumed:
        if (adPauseStartTime_ > 0) {
          const int64_t paused = std::max<int64_t>(now - adPauseStartTime_, 0);
          totalPauseDuration_ += paused;
          adPauseToDiscount_ = paused;
          store->setAdPauseDuration(paused);
        }
        isPaused_ = false;
        // Uses up adPauseToDiscount_ here, where the span is already empty and the result is held
        // at 0. Left for the next report, the pause would be taken off play time that came after
        // it.
        reportAdInterval(now);
        emitAdEvent(event->name, event->description);
        editAdRecord([now](VQAdvertisementInformation& ad) { ad.intervalStartTime = now; });
        adPauseStartTime_ = -1;
        break;
      default:
        break;  // unknown state: record created, position decided, interval computed
    }
  });
}

void ExperienceProbe::resetAdInfoIfInitialState(VQAdState state) {
  ProbeGuard guard(*this);
  ensureAdRecord();
  const int publicState = static_cast<int>(state);
  bool clearProbeMembers = false;
  if (publicState == kAdRequest) {
    editAdRecord([](VQAdvertisementInformation& ad) { ad.Reset(); });
    clearProbeMembers = true;
  } else if (publicState == kAdImpression) {
    // An impression without its own request starts a new ad: its running values go, the
    // descriptive fields and the position stay.
    editAdRecord([&](VQAdvertisementInformation& ad) {
      const int last = ad.internalAdState;
      // After a request, an impression or a play, this impression still belongs to the same ad and
      // its values stay. After any other state, for example a keep-alive or an end, it opens a new
      // one.
      if (last == kAdRequest || last == kAdImpression || last == kAdPlay) return;
      ad.internalAdState = kAdNone;
      ad.adPlaybackTime = -1;
      ad.adPlaying = false;
      ad.lastKeepAliveTime = -1;
      ad.intervalStartTime = -1;
      ad.adPlayDuration = 0.0;
      ad.adInterval = 0.0;
      clearProbeMembers = true;
    });
  }
  if (clearProbeMembers) {
    adBufferingStartTime_ = 0;
    adImpressionTime_ = 0;
    adPauseStartTime_ = 0;
    adStartLatency_ = 0;
    adBufferingToDiscount_ = 0;
    // Play time of the previous ad that no record reported is not the new ad's.
    adIntervalSinceRecord_ = 0.0;
  }
  decideAdPosition();
  // The new state is stored last because the impression branch above decides by the previous one.
  const int internal = getInternalAdState(state);
  editAdRecord([internal](VQAdvertisementInformation& ad) { ad.internalAdState = internal; });
}

void ExperienceProbe::decideAdPosition() {
  bool undecided = false;
  // A position that came through reportAdInfo or was decided earlier is left alone; only an empty
  // one is worked out.
  editAdRecord([&](VQAdvertisementInformation& ad) { undecided = ad.adPosition.empty(); });
  if (!undecided) return;

  // Store operations take the store's lock: read them before editing the record.
  MetricsStorage* store = MetricsStorage::instance();
  const int64_t position = store->playbackTime();
  const int64_t total = store->getTotalDuration();
  const double nearEnd = static_cast<double>(position) + kPostRollMarginMs;
  const double totalReal = static_cast<double>(total);

  const char* decided = nullptr;
  // Tested before the player state: with "START" not yet sent, position 0 or 1 gives a pre-roll,
  // while 2 falls through to the tests below.
  if (!startSent_ && position < kPreRollPositionLimitMs) {
    decided = kPreRoll;
  } else if (isLastState(VQPathweaveSDK::PLAYING) || isLastState(VQPathweaveSDK::PAUSED)) {
    // With a total of 60000, position 59996 is a mid-roll (59999 is below the total), and 59997 is
    // a post-roll because it reaches 60000.
    decided = (position > 0 && totalReal > nearEnd) ? kMidRoll : kPostRoll;
  } else if (position > 0 && nearEnd >= totalReal) {
    decided = kPostRoll;  // stopped or no state yet: only an ad at the end is placed now
  }
  // The position stays empty, so the next ad state report tries again with the player's position
  // at that time.
  if (decided == nullptr) return;
  editAdRecord([decided](VQAdvertisementInformation& ad) { ad.adPosition = decided; });
}

// ---- interval, play time and keep-alive ----

void ExperienceProbe::reportAdInterval(long nowMs) {
  ProbeGuard guard(*this);
  // Adds up the spans since the last ad record: two reports that send nothing, covering 1.5 and 2
  // seconds, leave 3.5 for the next record.
  adIntervalSinceRecord_ += getAdInterval(nowMs);
  const double interval = adIntervalSinceRecord_;
  MetricsStorage::instance()->editAdInformation(
      [interval](VQAdvertisementInformation& ad) { ad.adInterval = interval; });
}

// Returns seconds and consumes what it measures: it moves the span's start, clears both discounts
// and adds the result to the ad's total play duration. A call just to look at the value would take
// that time away from the next record.
double ExperienceProbe::getAdInterval(long nowMs) {
  ProbeGuard guard(*this);
  const int64_t now = nowMs;
  double interval = 0.0;
  const int64_t pauseStart = adPauseStartTime_;
  editAdRecord([&](VQAdvertisementInformation& ad) {
    if (ad.intervalStartTime <= 0) return;
    // While a pause is open the span ends where the pause began. With a pause and span start at
    // 8000, a call at 10000 gives 0 and moves the start to 10000; a call at 12000 then gives -2
    // seconds, which the lower limit below turns into 0.
    const int64_t end = pauseStart > 0 ? pauseStart : now;
    interval = static_cast<double>(end - ad.intervalStartTime) / kMsPerSecondReal;
    // Each span is counted once: the next computation starts where this one ended.
    ad.intervalStartTime = now;
  });
  if (adPauseToDiscount_ > 0) {
    // Discounts come off in whole seconds: a pause of 1900 ms removes 1 second, one of 900 ms
    // removes none. The mark is cleared either way, so each discount is applied once.
    interval -= static_cast<double>(adPauseToDiscount_ / kMsPerSecond);
    adPauseToDiscount_ = 0;
  }
  if (adBufferingToDiscount_ > 0) {
    interval -= static_cast<double>(adBufferingToDiscount_ / kMsPerSecond);
    adBufferingToDiscount_ = 0;
  }
  interval = std::max(interval, 0.0);
  double playDuration = 0.0;
  if (!editAdRecord([&](VQAdvertisementInformation& ad) {
        ad.adPlayDuration += interval;
        playDuration = ad.adPlayDuration;
      }))
    return interval;
  MetricsStorage::instance()->editAdInformation(
      [playDuration](VQAdvertisementInformation& ad) { ad.adPlayDuration = playDuration; });
  return interval;
}

void ExperienceProbe::sendAdPlayingEvent(long nowMs, bool force) {
  ProbeGuard guard(*this);
  const int64_t now = nowMs;
  bool playing = false;
  int64_t lastKeepAlive = 0;
  // Without a record, or with an ad that is not playing, nothing is sent, not even when forced;
  // force skips just the timing test.
  if (!editAdRecord([&](VQAdvertisementInformation& ad) {
        playing = ad.adPlaying;
        lastKeepAlive = ad.lastKeepAliveTime;
      }) ||
      !playing)
    return;
  const int64_t elapsed = now - lastKeepAlive;
  if (!force) {
    // A keep-alive goes out only at a report that falls on a whole multiple of the interval.
    const int64_t intervalSeconds = std::max<int64_t>(kAdKeepAliveInterval_ / kMsPerSecond, 1);
    // With an interval of 10000 ms, 10400 ms since the last keep-alive sends one (10 % 10 is 0),
    // but 11000 does not, and the next chance is at 20 seconds. The one-second floor is needed
    // because 0 % 10 is 0 too, and the lower limit of 1 on the interval prevents a division by
    // zero.
    if (elapsed < kMsPerSecond || (elapsed / kMsPerSecond) % intervalSeconds != 0) return;
  }
  editAdRecord([now](VQAdvertisementInformation& ad) { ad.lastKeepAliveTime = now; });
  // After reportAdState has already settled the same moment this adds 0; for a direct call it is
  // what brings the play time up to date before the record.
  reportAdInterval(now);
  const AdEventText* event = adEventFor(kAdPlaying);
  emitAdEvent(event->name, event->description);
  const int64_t restarted = timeNow();
  editAdRecord([restarted](VQAdvertisementInformation& ad) { ad.intervalStartTime = restarted; });
}

// ---- descriptive data, position, errors and stalls ----

void ExperienceProbe::reportAdInfo(VQAdvertisementInformation* info) {
  runCatching([&] {
    if (info == nullptr) return;
    // The caller keeps its record; copy it first in case it is the kept one itself.
    const VQAdvertisementInformation given = *info;
    ensureAdRecord();
    // Merges rather than replaces: an empty text or a number outside its accepted range leaves the
    // kept value, so an application can report an ad's details in several steps.
    editAdRecord([&given](VQAdvertisementInformation& ad) {
      auto copyText = [](std::string& to, const std::string& from) {
        if (!from.empty()) to = from;
      };
      copyText(ad.adClient, given.adClient);
      copyText(ad.adId, given.adId);
      copyText(ad.adCreativeId, given.adCreativeId);
      copyText(ad.adPosition, given.adPosition);
      copyText(ad.adCreativeType, given.adCreativeType);
      copyText(ad.adServer, given.adServer);
      copyText(ad.adResolution, given.adResolution);
      copyText(ad.adUrl, given.adUrl);
      copyText(ad.adTitle, given.adTitle);
      if (given.adDuration > 0) ad.adDuration = given.adDuration;
      // The type and the bumper flag have no value that means "not given", so each call overwrites
      // them and a partial report has to repeat them.
      ad.adType = given.adType;
      ad.isBumper = given.isBumper;
      // Index 0 and the negative values -1 and -2 are accepted as real; anything lower counts as
      // not given.
      if (given.adPodIndex >= -2) ad.adPodIndex = given.adPodIndex;
      if (given.adPodLength > 0) ad.adPodLength = given.adPodLength;
      if (given.adPositionInPod > 0) ad.adPositionInPod = given.adPositionInPod;
      if (given.adBitrate > 0) ad.adBitrate = given.adBitrate;
      // Unlike the duration or bitrate, 0 is a valid value here, so just negative times are
      // skipped.
      if (given.adScheduleTime >= 0) ad.adScheduleTime = given.adScheduleTime;
    });
    // Attached after the merge, so the store is given a record that is already filled. It receives
    // the pointer itself, which is why the record must not be freed or replaced later.
    MetricsStorage::instance()->attachAdInformation(advertisementInformation_);
  });
}

void ExperienceProbe::reportAdPlaybackTime(long positionMs) {
  runCatching([&] {
    const int64_t position = positionMs;
    MetricsStorage::instance()->editAdInformation(
        [position](VQAdvertisementInformation& ad) { ad.adPlaybackTime = position; });
    if (position >= 0)
      editAdRecord([position](VQAdvertisementInformation& ad) { ad.adPlaybackTime = position; });
  });
}

void ExperienceProbe::reportAdError(const std::string& error, long positionMs) {
  runCatching([&] {
    // An error before any ad report still belongs to an ad: request one first.
    if (advertisementInformation_ == nullptr) reportAdState(VQPathweaveSDK::AD_REQUEST);
    ensureAdRecord();
    int64_t position = positionMs;
    // A position of 0 asks for the ad's last known one: with 4200 kept, the error is reported at
    // 4200. The kept value can itself be -1 after a new impression, so the test for -1 has to
    // follow this one.
    if (position == 0)
      editAdRecord([&position](VQAdvertisementInformation& ad) { position = ad.adPlaybackTime; });
    if (position == -1) position = 0;
    const int64_t now = timeNow();
    reportAdInterval(now);
    MetricsStorage::instance()->editAdInformation(
        [position](VQAdvertisementInformation& ad) { ad.adPlaybackTime = position; });
    // Sent directly rather than as a state report, so internalAdState keeps its value and an error
    // after a completed ad is not filtered out here.
    emitAdEvent(kAdErrorEvent, error.c_str());
    editAdRecord([now](VQAdvertisementInformation& ad) { ad.intervalStartTime = now; });
  });
}

void ExperienceProbe::reportAdBufferingStarted() {
  runCatching([&] {
    bool playing = false;
    // With no record the edit does not run and the flag stays false, so a stall before the first
    // ad report is ignored as well.
    editAdRecord([&playing](VQAdvertisementInformation& ad) { playing = ad.adPlaying; });
    if (!playing) {
      VQLogger::d(logTag, "reportAdBufferingStarted - Ignored");
      return;
    }
    const int64_t now = timeNow();
    adBufferingStartTime_ = now;
    emitAdEvent(kAdBufferingStart, kAdBufferingStartText);
    editAdRecord([now](VQAdvertisementInformation& ad) { ad.intervalStartTime = now; });
  });
}

void ExperienceProbe::reportAdBufferingCompleted() {
  runCatching([&] {
    bool playing = false;
    editAdRecord([&playing](VQAdvertisementInformation& ad) { playing = ad.adPlaying; });
    if (!playing) {
      VQLogger::d(logTag, "reportAdBufferingCompleted - Ignored");
      return;
    }
    if (adBufferingStartTime_ <= 0) return;  // an end without a start produces nothing
    const int64_t stall = timeNow() - adBufferingStartTime_;
    // The open span began at the stall's start, so the next interval has to lose the stall: a
    // stall from 50000 to 52000 and a next report at 55000 give 5 minus 2, or 3 seconds of play.
    adBufferingToDiscount_ = stall;
    MetricsStorage::instance()->reportAdBuffering(stall, inSeek_);
    emitAdEvent(kAdBufferingComplete, kAdBufferingCompleteText);
    // Marks the stall as closed, so neither a second completion nor the end of the ad reports it
    // again.
    adBufferingStartTime_ = -1;
  });
}
