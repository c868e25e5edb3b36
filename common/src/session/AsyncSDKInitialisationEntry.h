// One session start, as the registrar queues and completes it.
//
// A plain value: the session start builds one, the session API keeps it as the current entry,
// the registrar's queue holds a copy and the worker processes a copy of its own, filling its
// `response`. It owns its texts and its response record; it never owns the observer. Its
// download switch is shared by all its copies.
// Threads: each copy is touched by one thread at a time (the queue's copies under the
// registrar's queue lock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "VQClock.h"
#include "VQPathweaveObserver.h"
#include "VQPathweaveTypes.h"
#include "VQRegistrationResponse.h"
#include "VQRequestCancel.h"

namespace VQPathweaveSDK {

// What the registrar hands to an entry's callback. The fixed type lets the session API's public
// header declare it without this header.
enum VQPathweaveSessionRegistrationStatus : int {
  SESSION_REGISTERED = 0,  // the back end answered with a usable configuration
  SESSION_REGISTRATION_FAILED = 1,  // required fields missing, or the registration failed
  SESSION_DISCARDED = 2,  // removed from the queue before it was processed
};

struct AsyncSDKInitialisationEntry {
  using Callback = void (*)(VQPathweaveSessionRegistrationStatus status,
                            const AsyncSDKInitialisationEntry& entry);
  // Whether the entry's downloads are cancelled (a newer session start, or shutdown): once it
  // answers true, no further network attempt is made for the entry. Null: never cancelled.
  using CancelledTest = bool (*)(const AsyncSDKInitialisationEntry& entry);

  static constexpr int64_t kMsPerSecond = 1000;

  explicit AsyncSDKInitialisationEntry(int32_t index)
      : creationTime(VQClock::nowMs() / kMsPerSecond), cmdIdx(index) {}
  AsyncSDKInitialisationEntry(const AsyncSDKInitialisationEntry&) = default;
  AsyncSDKInitialisationEntry& operator=(const AsyncSDKInitialisationEntry&) = default;
  AsyncSDKInitialisationEntry(AsyncSDKInitialisationEntry&&) = default;
  AsyncSDKInitialisationEntry& operator=(AsyncSDKInitialisationEntry&&) = default;
  ~AsyncSDKInitialisationEntry() = default;

  int64_t creationTime;  // seconds since 1970
  int32_t cmdIdx;
  std::string registrationURI;
  std::string customerID;
  std::string platform;
  std::string component;
  std::string sdkVersion;
  std::string userAgent;
  std::string playerName;
  VQPathweaveObserver* observer = nullptr;
  VQRegistration::registerationResponse_t response;
  Callback callback = nullptr;
  VQKDXMode mode = KDX_MODE_DISABLED;
  std::string manifestURL;
  std::string metaURL;
  std::string assetId;
  std::string assetName;
  std::string videoId;
  std::string contentType;
  std::string drmProtection;
  std::string episodeNumber;
  std::string genre;
  std::string season;
  std::string seriesTitle;
  std::string brand;
  std::string model;
  std::string osVersion;
  std::string netOperator;
  std::string scrnRes;
  CancelledTest downloadsCancelled = nullptr;
  // The switch the entry's registration and playlist GETs run with: the next session start
  // throws it, so a GET of this session that was about to begin ends at once as well. Null:
  // only downloadsCancelled and cancelNetworkGetReqs end them.
  std::shared_ptr<VQRequestCancel> downloads;
};

}  // namespace VQPathweaveSDK
