#include "VQPathweaveSessionRegistrar.h"

#include <mutex>

#include "VQCommon.h"
#include "VQLogOutput.h"
#include "VQResultCodes.h"
#include "VQLogger.h"
#include "VQRegistration.h"
#include "VQiOSHttpCurl.h"

using VQPathweaveSDK::AsyncSDKInitialisationEntry;
using VQPathweaveSDK::SESSION_DISCARDED;
using VQPathweaveSDK::SESSION_REGISTERED;
using VQPathweaveSDK::SESSION_REGISTRATION_FAILED;

VQPathweaveSessionRegistrar* VQPathweaveSessionRegistrar::registrar = nullptr;

namespace {

std::mutex& instanceMutex() {
  static std::mutex mutex;
  return mutex;
}

// Signalled by the worker as its very last act. It is process-wide and never destroyed, so
// the worker's Signal may still be returning while the registrar it belonged to is destroyed.
VQSemaphore& registrarBarrier() {
  static VQSemaphore* barrier = [] {
    auto* semaphore = new VQSemaphore();
    semaphore->Create(0);
    return semaphore;
  }();
  return *barrier;
}

void complete(AsyncSDKInitialisationEntry& entry,
              VQPathweaveSDK::VQPathweaveSessionRegistrationStatus status) {
  if (entry.callback != nullptr) entry.callback(status, entry);
}

}  // namespace

VQPathweaveSessionRegistrar* VQPathweaveSessionRegistrar::instance(int limit) {
  std::lock_guard<std::mutex> guard(instanceMutex());
  if (registrar == nullptr) registrar = new VQPathweaveSessionRegistrar(limit);
  return registrar;
}

void VQPathweaveSessionRegistrar::destroyInstance() {
  VQPathweaveSessionRegistrar* doomed = nullptr;
  {
    std::lock_guard<std::mutex> guard(instanceMutex());
    doomed = registrar;
    registrar = nullptr;
  }
  delete doomed;
}

VQPathweaveSessionRegistrar::VQPathweaveSessionRegistrar(int limit) : maxQueued(limit) {
  queue.reserve(static_cast<size_t>(limit > 0 ? limit : 0) + 1);
  wakeup_.Create(0);
  registrarBarrier();
  workerThread.Create(ProcessMsgThread, 0, this, false);
}

VQPathweaveSessionRegistrar::~VQPathweaveSessionRegistrar() {
  shutdown.store(true);
  VQiOSHttpCurl::cancelNetworkGetReqs();
  wakeup_.Signal();
  // A registration or playlist GET that was about to begin when the downloads were cancelled
  // misses that cancel and would hold the worker (and the process's exit) for its whole
  // time-out; the cancel is repeated until the worker has ended, and sticks for its further
  // attempts.
  if (workerThread.isCreated()) {
    while (registrarBarrier().TimedWait(kCancelRepeatMs) != VQResult::kOk) {
      VQiOSHttpCurl::cancelNetworkGetReqs();
    }
  }
  DiscardMsgs();
  wakeup_.Close();
}

void VQPathweaveSessionRegistrar::RegisterSession(AsyncSDKInitialisationEntry& entry) {
  {
    VQLockGuard guard(queueLock);
    if (static_cast<int>(queue.size()) > maxQueued) {
      for (AsyncSDKInitialisationEntry& waiting : queue) complete(waiting, SESSION_DISCARDED);
      queue.clear();
    }
    queue.push_back(entry);
  }
  wakeup_.Signal();
}

void VQPathweaveSessionRegistrar::DiscardMsgs() {
  VQLockGuard guard(queueLock);
  queue.clear();
}

void* VQPathweaveSessionRegistrar::ProcessMsgThread(void* argument) {
  auto* self = static_cast<VQPathweaveSessionRegistrar*>(argument);
  while (!self->shutdown.load()) {
    try {
      self->processOnePass();
    } catch (...) {
      // A fault in one entry's registration or completion must not end the worker: the entry
      // gets no further completion and the next one is taken.
    }
  }
  registrarBarrier().Signal();
  return nullptr;
}

void VQPathweaveSessionRegistrar::processOnePass() {
  bool taken = false;
  AsyncSDKInitialisationEntry entry(0);
  {
    VQLockGuard guard(queueLock);
    if (!queue.empty()) {
      entry = std::move(queue.front());
      queue.erase(queue.begin());
      taken = true;
    }
  }
  if (!taken) {
    wakeup_.TimedWait(kIdleSleepMs);
    return;
  }
  processEntry(entry);
}

std::string VQPathweaveSessionRegistrar::missingParamsText(
    const AsyncSDKInitialisationEntry& entry) {
  return "Required params missing. Platform - " + entry.platform + ", Component - " +
         entry.component + ", PlayerName - " + entry.playerName;
}

void VQPathweaveSessionRegistrar::processEntry(AsyncSDKInitialisationEntry& entry) {
  if (entry.platform.empty() || entry.component.empty() || entry.registrationURI.empty() ||
      entry.playerName.empty()) {
    const std::string text = missingParamsText(entry);
    vqlog::writeLine(text + "\n");
    VQLogger::e(kLogTag, text);
    complete(entry, SESSION_REGISTRATION_FAILED);
    return;
  }

  VQRegistration::registerationRequestInfo request;
  request.uri = entry.registrationURI;
  request.customerID = entry.customerID;
  request.platform = entry.platform;
  request.component = entry.component;
  request.userAgent = entry.userAgent;
  request.hintFileVersion = KMaxSupportedHintFileVersion;
  request.schemaVersion = KMaxSupportedEPSchemaVersion;
  request.sdkVersion = entry.sdkVersion;
  request.setDeviceInformation(entry.brand, entry.model, entry.osVersion, entry.netOperator,
                               entry.scrnRes);
  request.modeId = entry.mode;

  const auto cancelled = [this, &entry] {
    return shutdown.load() ||
           (entry.downloadsCancelled != nullptr && entry.downloadsCancelled(entry));
  };
  const int result = VQRegistration::registerWithAnalyticsBackend(
      request, &entry.response, cancelled,
      entry.downloads != nullptr ? entry.downloads->handle() : nullptr);
  if (shutdown.load()) return;
  complete(entry, result < 0 ? SESSION_REGISTRATION_FAILED : SESSION_REGISTERED);
}
