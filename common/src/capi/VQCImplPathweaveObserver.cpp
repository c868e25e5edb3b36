/*
 * Passes the core's completion notice on to one C function pointer. A session start obtains the
 * adapter through vqsdkObserver() and stores its callback there; a later notice loads that
 * pointer, normalises the status and description, and makes the call. The pointer is shared by all
 * sessions, so a new start also redirects notices still due for earlier ones.
 */
#include "VQCImplPathweaveObserver.h"

#include <cstring>
#include <mutex>
#include <type_traits>

std::atomic<VQCImplPathweaveObserver*> g_vqsdkObserver{nullptr};

namespace {
std::once_flag gObserverOnce;
}  // namespace

VQCImplPathweaveObserver* vqsdkObserver() {
  std::call_once(gObserverOnce, [] { g_vqsdkObserver.store(new VQCImplPathweaveObserver()); });
  return g_vqsdkObserver.load();
}

void VQCImplPathweaveObserver::setCallback(VQCSessionInitializationCompletedCallback callback) {
  callback_.store(callback);
}

VQCSessionInitializationCompletedCallback VQCImplPathweaveObserver::callback() const {
  return callback_.load();
}

int VQCImplPathweaveObserver::statusHandedOn(int status) {
  constexpr int kLowestStatus = VQPathweaveSDK::STATUS_NONE;
  constexpr int kHighestStatus = VQPathweaveSDK::OLDER_SESSION;
  if (status < kLowestStatus || status > kHighestStatus) return VQPathweaveSDK::REGISTERED;
  return status;
}

void VQCImplPathweaveObserver::sessionInitializationCompleted(
    int cmdIdx, VQPathweaveSDK::VQPathweaveInitializationStatus status, const char* description,
    bool fernwickPermission) {
  // One load serves both the test and the call: setCallback may store null in between, and a
  // second load could then return it.
  VQCSessionInitializationCompletedCallback callback = callback_.load();
  if (callback == nullptr) return;
  // The status may carry a value outside the enumeration; reading its bytes avoids loading an
  // out-of-range enumeration value.
  std::underlying_type_t<VQPathweaveSDK::VQPathweaveInitializationStatus> raw;
  static_assert(sizeof(raw) == sizeof(status), "status representation");
  std::memcpy(&raw, &status, sizeof(raw));
  callback(cmdIdx, statusHandedOn(static_cast<int>(raw)), description != nullptr ? description : "",
           fernwickPermission);
}
