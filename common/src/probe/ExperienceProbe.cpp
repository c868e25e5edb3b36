// ExperienceProbe core: singleton, reset per session command, registration hooks, record
// producers and the statistics tick. The locking scheme is described in ExperienceProbe.h.
#include "ExperienceProbe.h"

#include <utility>

#include "AdEventName.h"
#include "EPProbeSender.h"
#include "MetricsStorage.h"
#include "VQClock.h"
#include "VQCommon.h"
#include "VQLogOutput.h"
#include "VQLogger.h"

namespace {
constexpr const char* kOnloadMarker = "ONLOAD";
constexpr const char* kErrorMarker = "ERROR";
constexpr int64_t kMsPerSecond = 1000;
}  // namespace

const std::string Registration_InvalidArgPlayerNameOrCustIdMissing =
    "Invalid Arg. Player Name or Customer Id Missing";
const std::string Registration_InvalidArgComponentMissing = "Invalid Arg. Component Name Missing";

int64_t ExperienceProbe::activeCmd_ = ExperienceProbe::kInitialCmd;
EPProbeSender* ExperienceProbe::eventProbeSenderASAP_ = nullptr;
EPProbeSender* ExperienceProbe::eventProbeSenderGated_ = nullptr;
EPProbeSender* ExperienceProbe::statsProbeSender_ = nullptr;
std::string ExperienceProbe::contentProvider_;
std::atomic<bool> ExperienceProbe::isCustInfoRegistered_{false};
VQAdvertisementInformation* ExperienceProbe::advertisementInformation_ = nullptr;
int64_t ExperienceProbe::kAdKeepAliveInterval_ = 5000;
uint64_t ExperienceProbe::eventId_ = 0;
uint64_t ExperienceProbe::statsId_ = 0;
const std::string ExperienceProbe::logTag = "ExperienceProbe";
ExperienceProbe::RecordObserver ExperienceProbe::recordObserver_;

// ---- lock guard ----

ExperienceProbe::ProbeGuard::ProbeGuard(const ExperienceProbe& probe)
    : probe_(const_cast<ExperienceProbe&>(probe)) {
  // The depth changes only while the lock is held, so it counts the nesting of the owning thread
  // alone. The constructor casts const away because const queries such as activeCommand lock too.
  probe_.probeLock_.lock();
  ++probe_.lockDepth_;
}

ExperienceProbe::ProbeGuard::~ProbeGuard() {
  std::vector<std::unique_ptr<StatsTimerSlot>> retired;
  // Only the outermost guard takes the list. With reset() called inside another guarded operation,
  // its guard goes from depth 2 to 1 and leaves the list; the outer one goes from 1 to 0 and takes
  // it. An inner guard must not cancel, because its thread still owns the recursive lock and a
  // waiting tick could never finish. The swap comes before the unlock since the lock also guards
  // the list.
  if (--probe_.lockDepth_ == 0) retired.swap(probe_.retiredTimers_);
  probe_.probeLock_.unlock();
  // Outside the lock: a running tick of a retired timer needs probeLock_ to return, and
  // Cancel waits for it. The destructor cancels again (a no-op) and frees the timer.
  for (auto& slot : retired) slot->timer.Cancel();
  retired.clear();
}

// ---- creation and test hooks ----

ExperienceProbe* ExperienceProbe::getInstance() {
  // Created once even when several threads make the first call; never destroyed.
  static ExperienceProbe* const instance = new ExperienceProbe();
  return instance;
}

// The senders must exist before reset(), which flushes and stops them through the static pointers
// without a null check. That reset also retires the slot made here, so the slot in use afterwards
// has generation 1.
ExperienceProbe::ExperienceProbe() {
  ProbeGuard guard(*this);
  eventProbeSenderASAP_ = new EPProbeSenderASAP(EP_ASAP);
  eventProbeSenderGated_ = new EPProbeSenderGated(EP_ASAP);
  statsProbeSender_ = new EPProbeSenderASAP(EP_ASAP);
  statsTimer_ = std::make_unique<StatsTimerSlot>(statsGeneration_, this);
  reset(kInitialCmd);
}

void ExperienceProbe::setRecordObserver(RecordObserver observer) {
  ExperienceProbe* probe = getInstance();
  ProbeGuard guard(*probe);
  // Replaced under the lock that handOver's callers hold, so no other thread is still inside the
  // old observer once this returns.
  recordObserver_ = std::move(observer);
}

int64_t ExperienceProbe::activeCommand() const {
  ProbeGuard guard(*this);
  return activeCmd_;
}

bool ExperienceProbe::statisticsTimerArmed() const {
  ProbeGuard guard(*this);
  return statsTimerRunning_;
}

EPProbeSender* ExperienceProbe::sender(SenderRole role) const {
  ProbeGuard guard(*this);
  switch (role) {
    case SenderRole::Immediate: return eventProbeSenderASAP_;
    case SenderRole::Gated: return eventProbeSenderGated_;
    case SenderRole::Statistics: return statsProbeSender_;
  }
  // Reached only with a value outside the three roles, such as one made by a cast.
  return nullptr;
}

void ExperienceProbe::writeException(const std::exception& error) {
  vqlog::writeOutputLine(std::string("Exception: ") + error.what() + "\n");
}

void ExperienceProbe::writeUnknownException() {
  vqlog::writeOutputLine("Exception: unknown\n");
}

int64_t ExperienceProbe::timeNow() { return VQClock::nowMs(); }

bool ExperienceProbe::customerRoutingOn() {
  return MetricsStorage::instance()->isCustomerRoutingEnabled();
}

// ---- reset and registration hooks ----

void ExperienceProbe::retireStatsTimer() {
  // Bumped before the new slot is made, so that slot carries the current number: going from 4 to
  // 5, the retired slot keeps 4 and the fresh one gets 5.
  ++statsGeneration_;
  // Moving the pointer keeps the old slot allocated at its address. A late tick can therefore
  // still hold it as context, and the fresh slot cannot receive the same address and be mistaken
  // for it.
  if (statsTimer_) retiredTimers_.push_back(std::move(statsTimer_));
  statsTimer_ = std::make_unique<StatsTimerSlot>(statsGeneration_, this);
  statsTimerRunning_ = false;
}

void ExperienceProbe::resetViewState() {
  playbackActive_ = false;
  isPaused_ = false;
  startSent_ = false;
  // Start times of -1 mean that no such span is open; getPlaybackDuration treats only values above
  // 0 as open.
  pauseStartTime_ = -1;
  lastPauseDuration_ = -1;
  seekStartTime_ = -1;
  lastPlaybackDuration_ = 0;
  totalPauseDuration_ = 0;
  totalSeekDuration_ = 0;
  latencyOverride_.reset();
  statsTimerRunning_ = false;
  sessionInitFailed_ = false;
  userRequestedPlayback_ = false;
  loadStartTime_ = -1;
  startLatency_ = -1;
  streamingSessionRegistered_ = false;
  cdn_.clear();
  bufferingStartTime_ = -1;
  adBufferingStartTime_ = -1;
  completePosition_ = -1;
  needToSendComplete = true;
  lastPlayerState_.reset();
  inSeek_ = false;
  adPauseStartTime_ = -1;
  // With 0 here getPlaybackDuration returns 0, whatever the other members hold.
  playbackStartTime_ = 0;
  playDurationHeld_ = false;
  stallsBeforeView_ = 0;
  adIntervalSinceRecord_ = 0.0;
}

void ExperienceProbe::reset(int64_t cmdId, const std::function<void()>& describeNewStream) {
  ProbeGuard guard(*this);
  MetricsStorage* store = MetricsStorage::instance();
  VQLogger::d(logTag, "Before Starting Event and Stats Payloads");
  // This is still the ending session's flag, since resetViewState clears it only at the end of
  // this method. Moving that call up would skip the release of held records.
  if (streamingSessionRegistered_) {
    // The previous session was registered: let what its senders still hold go out.
    VQLogger::d(logTag, "Starting Event and Stats Payloads");
    store->setMode(kKDXModeDisabled);
    store->populateHintFileVersion();
    store->setRecordsMode(kKDXModeDisabled);
    eventProbeSenderGated_->start();
    statsProbeSender_->start();
  }
  // Records held by a sender that never started (an unregistered session) are dropped here.
  for (EPProbeSender* s : {eventProbeSenderASAP_, eventProbeSenderGated_, statsProbeSender_})
    s->flush();
  for (EPProbeSender* s : {eventProbeSenderASAP_, eventProbeSenderGated_, statsProbeSender_})
    s->stop();

  // A tick already running finds its timer retired and produces nothing; the wait for it
  // happens when the outermost guard leaves.
  retireStatsTimer();

  // From here on a registration hook that arrives late with the previous index fails its
  // comparison with activeCmd_ and returns.
  activeCmd_ = cmdId;
  playbackActive_ = false;
  isPaused_ = false;
  // The store clears the customer progress marks itself, except for the automatic restart,
  // which continues the same view.
  store->reset(cmdId);
  // The default argument is an empty function, and calling one would throw std::bad_function_call.
  if (describeNewStream) describeNewStream();
  resetViewState();
}

void ExperienceProbe::onSessionRegistered(bool success, int64_t cmdId) {
  ProbeGuard guard(*this);
  if (cmdId != activeCmd_) return;
  if (!success) {
    // streamingSessionRegistered_ stays false, so the statistics timer is not armed and the next
    // reset() drops the held records instead of releasing them.
    sessionInitFailed_ = true;
    return;
  }
  // Must be set before the StartStatisticsSender call below, which refuses to arm for an
  // unregistered session.
  streamingSessionRegistered_ = true;
  MetricsStorage* store = MetricsStorage::instance();
  const int64_t offset = store->getServerTimeOffset();
  const std::string networkType = store->getNetworkType();
  // The settings go in ahead of the start calls, because starting is what releases the records
  // held so far.
  eventProbeSenderASAP_->setTimeOffset(offset);
  statsProbeSender_->setTimeOffset(offset);
  eventProbeSenderASAP_->setNetworkType(networkType);
  statsProbeSender_->setNetworkType(networkType);
  eventProbeSenderGated_->setTimeOffset(offset);
  // Immediate first, so held "ONLOAD" and "ERROR" records precede the other held events.
  eventProbeSenderASAP_->start();
  eventProbeSenderGated_->start();
  statsProbeSender_->start();
  // A view that began playing before registration completed gets its statistics now rather
  // than only after its next resume.
  if (playbackActive_) StartStatisticsSender();
}

void ExperienceProbe::onPresentationInformationReceived(int64_t cmdId) {
  ProbeGuard guard(*this);
  if (cmdId != activeCmd_) return;
  MetricsStorage* store = MetricsStorage::instance();
  store->populateWorkingRecordsStreamInfo();
  store->setRecordsLive(store->getIsLive(), true);
}

// Works on the store alone and leaves the senders and the probe's own members as they are.
void ExperienceProbe::onKDXModeFinalized(int64_t cmdId) {
  ProbeGuard guard(*this);
  if (cmdId != activeCmd_) return;
  MetricsStorage* store = MetricsStorage::instance();
  store->populateHintFileVersion();
  store->populateResAndFPS();
  store->populateMediaTrackInfo();
  std::string mode;
  store->getMode(mode);
  store->setRecordsMode(mode);
}

bool ExperienceProbe::readyToSendBeacons() const {
  ProbeGuard guard(*this);
  VQLogger::d(logTag, std::string("readyToSendBeacons streamingSessionRegistered_") +
                          (streamingSessionRegistered_ ? "1" : "0"));
  return streamingSessionRegistered_;
}

// ---- record production ----

void ExperienceProbe::setContentProvider(const std::string& code) {
  ProbeGuard guard(*this);
  contentProvider_ = code;
}

// A case-sensitive substring search: "AD_ERROR" goes the immediate way, "Error" does not.
bool ExperienceProbe::isASAPEvent(const std::string& name) const {
  return name.find(kOnloadMarker) != std::string::npos ||
         name.find(kErrorMarker) != std::string::npos;
}

void ExperienceProbe::handOver(SenderRole role, MetricBundle&& record, uint64_t number) {
  // The observer has to run before the record is moved on, as the sender may leave it emptied.
  if (recordObserver_) recordObserver_(role, record);
  EPProbeSender* target = role == SenderRole::Immediate ? eventProbeSenderASAP_
                          : role == SenderRole::Gated   ? eventProbeSenderGated_
                                                        : statsProbeSender_;
  target->AddNewProbe(std::move(record), static_cast<long long>(number));
}

template <typename Build>
void ExperienceProbe::buildAndHandOver(SenderRole role, uint64_t number, Build&& build) {
  // An observer that reports an event from its callback gets here, because the lock is recursive
  // and the flag is still set. Building into the shared record then would overwrite the one the
  // outer call is about to hand over.
  if (eventRecordInUse_) {
    MetricBundle own;
    build(own);
    handOver(role, std::move(own), number);
    return;
  }
  eventRecordInUse_ = true;
  try {
    build(eventRecord_);
    handOver(role, std::move(eventRecord_), number);
  } catch (...) {
    // Without this an exception would leave the flag set, and each later event would have to
    // allocate a record of its own.
    eventRecordInUse_ = false;
    throw;
  }
  eventRecordInUse_ = false;
}

void ExperienceProbe::notifyEvent(const std::string& name, const char* description) {
  ProbeGuard guard(*this);
  // Constructing a std::string from a null pointer is undefined, hence the substitution.
  const std::string desc = description ? description : "";
  const bool adEvent = AdEventName::isAdEventName(name);
  MetricsStorage* store = MetricsStorage::instance();
  // Comes before the build because the record is filled from the store, which learns the current
  // play time only through this call.
  store->setPlaybackDuration(getPlaybackDuration());
  // Advanced before use, so the first event is number 1, while statistics records start at 0.
  // reset() leaves both counters alone.
  ++eventId_;
  buildAndHandOver(isASAPEvent(name) ? SenderRole::Immediate : SenderRole::Gated, eventId_,
                   [&](MetricBundle& bundle) {
                     if (adEvent)
                       store->getSerializedAdEventRecord(name, desc, bundle);
                     else
                       store->getSerializedEventRecord(name, desc, bundle);
                   });
}

void ExperienceProbe::notifyCPEvent(const std::string& event, const char* description) {
  ProbeGuard guard(*this);
  const std::string desc = description ? description : "";
  const std::string customerName = "_" + contentProvider_ + "_" + event;
  // The route is chosen from the bare event name, so a provider code containing "ERROR" has no
  // influence. eventId_ is passed without being advanced: a customer event sent after event 12
  // also carries 12.
  buildAndHandOver(isASAPEvent(event) ? SenderRole::Immediate : SenderRole::Gated, eventId_,
                   [&](MetricBundle& bundle) {
                     MetricsStorage::instance()->getSerializedEventRecord(event, desc, bundle);
                     // The senders recognise customer records by this name.
                     bundle.metrics.pbEventInfo.eventId = customerName;
                     bundle.metrics.pbEventInfo.event = customerName;
                   });
}

int64_t ExperienceProbe::getPlaybackDuration() {
  ProbeGuard guard(*this);
  if (playbackStartTime_ <= 0) return 0;
  // The formula below subtracts only summed totals and has no term for a span still open, so the
  // last computed value is returned instead.
  if (playDurationHeld_ || pauseStartTime_ > 0 || adPauseStartTime_ > 0 || seekStartTime_ > 0 ||
      bufferingStartTime_ > 0)
    return lastPlaybackDuration_;
  // With a session sum of 5000 ms, of which 3000 came before this view's start, 2000 ms are
  // subtracted.
  const int64_t stalls =
      static_cast<int64_t>(MetricsStorage::instance()->getSumBuffWaitCIRR()) - stallsBeforeView_;
  // For example, a start at 100000, pauses of 10000, seeks of 5000 and stalls of 2000 give 160000
  // - 117000 = 43000 ms at time 160000.
  const int64_t d = timeNow() - (playbackStartTime_ + totalPauseDuration_ + totalSeekDuration_ +
                                 stalls);
  lastPlaybackDuration_ = d;
  return d < 0 ? 0 : d;
}

// ---- statistics tick ----

bool ExperienceProbe::StartStatisticsSender() {
  ProbeGuard guard(*this);
  // The running flag prevents a second arming, so calling this repeatedly is harmless.
  if (streamingSessionRegistered_ && playbackActive_ && statsTimer_ && !statsTimerRunning_) {
    int64_t intervalSec = MetricsStorage::instance()->getBackendStatsInterval();
    // The back end's value is not validated upstream: never arm a non-positive delay.
    if (intervalSec <= 0) intervalSec = MetricsStorage::kDefaultStatsIntervalSec;
    const int64_t delayMs = intervalSec * kMsPerSecond;
    // The slot's address is the context that TimeOutOccurred compares with the current slot. If
    // Start does not report kStarted the flag stays false, and a later call can try again.
    if (statsTimer_->timer.Start(static_cast<long long>(delayMs), statsTimer_.get()) ==
        VQAsyncTimer::kStarted)
      statsTimerRunning_ = true;
    return statsTimerRunning_;
  }
  return statsTimerRunning_;
}

void ExperienceProbe::TimeOutOccurred(AsyncTimeoutStatus /*status*/, const void* context) {
  try {
    ProbeGuard guard(*this);
    // A tick of a timer retired by a stop or reset (possibly blocked on the lock while that
    // ran) must neither build a record nor re-arm.
    const auto* slot = static_cast<const StatsTimerSlot*>(context);
    // The address is compared first, so the generation is read only from the slot in force.
    if (slot == nullptr || slot != statsTimer_.get() || slot->generation != statsGeneration_)
      return;
    // The one-shot timer has fired. Left set, the flag would make StartStatisticsSender below
    // return without arming, and the periodic records would end.
    statsTimerRunning_ = false;
    if (statsProbeSender_ && playbackActive_) {
      MetricBundle bundle;
      MetricsStorage* store = MetricsStorage::instance();
      store->setPlaybackDuration(getPlaybackDuration());
      if (store->getSerializedStatsRecord(bundle)) {
        // Has to follow the build, which fills the record, and precede the hand-over, which gives
        // it away.
        if (isPaused_) bundle.metrics.streamId.dataSrc = EPProbeSender::kPingDataSource;
        handOver(SenderRole::Statistics, std::move(bundle), statsId_);
        // Advanced only when a record was produced, so a tick without one leaves no gap in the
        // numbers.
        ++statsId_;
        if (customerRoutingOn()) notifyCPEvent("PLAYBACK_UPDATE", "Periodic playback updates");
      }
    }
    // Reached even when no record was built. The interval is read anew each time, so a changed
    // back-end value applies from the next delay; when playback is inactive nothing is armed.
    StartStatisticsSender();
  } catch (const std::exception& error) {
    // Nothing may leave the timer's thread.
    writeException(error);
  } catch (...) {
    writeUnknownException();
  }
}

void ExperienceProbe::stopStatisticsTimer() {
  ProbeGuard guard(*this);
  // The wait for a running tick happens as the guard leaves; if the calling thread already holds
  // another guard, it is put off until that one leaves.
  retireStatsTimer();
}

void ExperienceProbe::sendStatsNow() {
  ProbeGuard guard(*this);
  if (!statsProbeSender_) return;
  MetricBundle bundle;
  MetricsStorage* store = MetricsStorage::instance();
  store->setPlaybackDuration(getPlaybackDuration());
  if (store->getSerializedStatsRecord(bundle)) {
    // Shares its numbering with the periodic tick and leaves the timer's schedule alone: after
    // tick 4 this record is 5 and the next tick's is 6.
    handOver(SenderRole::Statistics, std::move(bundle), statsId_);
    ++statsId_;
  }
}
