// The session start, the completion callback and g_ObserverDict.
#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "api/FlatConversions.h"
#include "api/ObserverTable.h"
#include "api/SessionCompletion.h"
#include "api/VQPathweave.h"
#include "vqpathweave_c.h"

namespace VQPathweavePlatform {

namespace {

std::atomic<SessionStartReturnedHook> sessionStartReturnedHook{nullptr};

// Made on first use and never released, so a completion that arrives while the process exits
// still finds it.
ObserverTable& observerDict() {
  static ObserverTable* const g_ObserverDict = new ObserverTable();
  return *g_ObserverDict;
}

void reportObserverFailure(const char* what) noexcept {
  std::fprintf(stderr, "VQPathweave: the session observer threw: %s\n", what);
}

// Runs the observer; what it throws stops here, before the core's or the caller's frames.
void deliver(VQPathweaveObserver& observer, const ObserverTable::Completion& completion) noexcept {
  try {
    observer.sessionInitializationCompleted(completion.status, completion.description,
                                            completion.cmdId, completion.fernwickPermission);
  } catch (const std::exception& error) {
    reportObserverFailure(error.what());
  } catch (...) {
    reportObserverFailure("an unknown exception");
  }
}

}  // namespace

int64_t VQPathweave::initializeSession(VQKDXMode mode, const OptionalText& registrationUri,
                                       const OptionalText& manifest, const OptionalText& metaURL,
                                       const std::optional<VQContentMetadata>& contentMetadata,
                                       std::shared_ptr<VQPathweaveObserver> observer) {
  const _VQCContentMetadata metadata = plainContentMetadata(contentMetadata);
  // There is one mode only, and the flat API does not pass it on: any other value starts too.
  const int32_t flatMode = getCKDXMode(mode).value_or(KDX_MODE_DISABLED);
  ObserverTable& table = observerDict();

  // The table's lock is not held across the flat API: the completion of a displaced start runs
  // inside this call, under the core's session lock, and takes the table's lock.
  table.beginStart();
  const int index =
      c_initializeSession2(flatMode, textOrNull(registrationUri), textOrNull(manifest),
                           textOrNull(metaURL), &metadata, pwSessionInitializationCompletedCallback);
  if (const SessionStartReturnedHook hook = sessionStartReturnedHook.load()) hook(index);
  std::optional<ObserverTable::Delivery> early = table.endStart(index, std::move(observer));
  if (early) deliver(*early->observer, early->completion);
  return index;
}

void pwSessionInitializationCompletedCallback(int cmdIdx, int status, const char* description,
                                              bool fernwickPermission) noexcept {
  try {
    ObserverTable& table = observerDict();
    const std::optional<VQPathweaveInitializationStatus> mapped =
        VQPathweave::getObjCInitialisationStatus(status);
    if (!mapped) {
      warnDroppedReport("sessionInitializationCompleted", "status", status, "0 to 3");
      table.release(cmdIdx);
      return;
    }
    ObserverTable::Completion completion;
    completion.cmdId = cmdIdx;
    completion.status = *mapped;
    completion.description = description != nullptr ? description : "";
    completion.fernwickPermission = fernwickPermission;
    const std::shared_ptr<VQPathweaveObserver> observer = table.claim(completion);
    if (observer != nullptr) deliver(*observer, completion);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "VQPathweave: a session completion was lost: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "VQPathweave: a session completion was lost\n");
  }
}

void setSessionStartReturnedHook(SessionStartReturnedHook hook) {
  sessionStartReturnedHook.store(hook);
}

std::size_t recordedObserverCount() { return observerDict().size(); }

std::size_t heldCompletionCount() { return observerDict().heldCount(); }

}  // namespace VQPathweavePlatform
