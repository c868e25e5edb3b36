#include "EPMsgPostman.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "CircularQueue.h"
#include "EPRecordDrops.h"
#include "EPSecondaryLane.h"
#include "MetricsStorage.h"
#include "VQLogger.h"
#include "VQSemaphore.h"
#include "VQThread.h"
#include "VQThreadLock.h"
#include "VQiOSHttpCurl.h"

namespace {

const char* const kLogTag = "POSTMAN";
const char* const kPelloraMarker = "_plrp_";
const char* const kQuaymarkMarker = "_qymk_";
const std::size_t kMarkerLength = 6;
const char* const kAuthorizationHeader = "Authorization";
const char* const kJwtPrefix = "JWT ";
const char* const kHttpOk = "200";
const char* const kSecretMask = "***";

// Signalled by the sending thread as it ends; Shutdown waits on it.
VQSemaphore g_PostmanCleanupBarrier;

bool isEventNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

EPCustomer customerOfMarker(const std::string& text) {
  if (text.compare(0, kMarkerLength, kPelloraMarker) == 0) return EPCustomer::Pellora;
  if (text.compare(0, kMarkerLength, kQuaymarkMarker) == 0) return EPCustomer::Quaymark;
  return EPCustomer::None;
}

// Length of the event name that starts right after the marker.
std::size_t eventNameLength(const std::string& text) {
  std::size_t end = kMarkerLength;
  while (end < text.size() && isEventNameChar(text[end])) ++end;
  return end - kMarkerLength;
}

void setJsonHeaders(VQiOSHttpCurl& http) {
  http.SetRequestHeader("charsets", "utf-8");
  http.SetRequestHeader("Accept", "application/json");
  http.SetRequestHeader("Content-Type", "application/json");
}

void replaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  for (std::size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + std::char_traits<char>::length(kSecretMask))) {
    text.replace(at, secret.size(), kSecretMask);
  }
}

}  // namespace

bool hasCustomerMarker(const std::string& text) {
  return customerOfMarker(text) != EPCustomer::None;
}

EPCustomer customerOfEventId(const std::string& eventId, std::string& eventName) {
  const EPCustomer customer = customerOfMarker(eventId);
  if (customer == EPCustomer::None) return EPCustomer::None;
  const std::size_t length = eventNameLength(eventId);
  if (length == 0 || kMarkerLength + length != eventId.size()) return EPCustomer::None;
  eventName = eventId.substr(kMarkerLength);
  return customer;
}

bool parseCustomerFrame(const std::string& text, EPCustomerFrame& out) {
  const EPCustomer customer = customerOfMarker(text);
  if (customer == EPCustomer::None) return false;
  const std::size_t length = eventNameLength(text);
  const std::size_t bodyStart = kMarkerLength + length;
  if (length == 0 || bodyStart >= text.size() || text[bodyStart] != '{') return false;
  out.customer = customer;
  out.eventName = text.substr(kMarkerLength, length);
  out.body = text.substr(bodyStart);
  return true;
}

void sendDataToSecondaryProducerList(std::string& text, std::vector<std::string>& urls,
                                     VQPostCancel* cancel, long totalTimeoutMs) {
  for (const std::string& url : urls) {
    if (url.empty()) continue;
    VQiOSHttpCurl http;
    http.SetCancelSwitch(cancel);
    http.SetTotalTimeoutMs(totalTimeoutMs);
    http.Init();
    http.Open("POST", url);
    setJsonHeaders(http);
    std::string ignoredCode;
    http.Send(text, ignoredCode);
  }
}

EPMsgPostman* EPMsgPostman::instance(int capacity) {
  // Never destroyed: the sending thread may outlive every other object of the process.
  static EPMsgPostman* const postman = new EPMsgPostman(capacity);
  return postman;
}

EPMsgPostman::EPMsgPostman(int queueCapacity)
    : capacity_(queueCapacity),
      queue(new CircularQueue(queueCapacity)),
      startSignal(new VQSemaphore()),
      thread(new VQThread()),
      lock(new VQThreadLock()),
      postCancel(c_createPostCancel()),
      secondaryLane(new EPSecondaryLane(queueCapacity)) {
  startSignal->Create(0);
  g_PostmanCleanupBarrier.Create(0);
  if (thread->Create(&EPMsgPostman::threadEntry, 0, this, false) != 0) {
    VQLogger::e(kLogTag, "sending thread could not be started");
  }
}

void* EPMsgPostman::threadEntry(void* self) {
  try {
    static_cast<EPMsgPostman*>(self)->runSendingLoop();
  } catch (...) {
    // Nothing may cross the thread's entry; the barrier still lets Shutdown return.
    g_PostmanCleanupBarrier.Signal();
  }
  return nullptr;
}

void EPMsgPostman::runSendingLoop() {
  for (;;) {
    bool isRunning;
    {
      VQLockGuard guard(*lock);
      isRunning = started;
    }
    if (!isRunning) {
      startSignal->Wait();
    } else {
      std::unique_ptr<std::string> text(queue->dequeue());  // null once the queue shuts down
      if (text) {
        if (!stopping.load() && text->size() > kMinPostableLength) deliver(*text);
        queue->finished();
      }
    }
    if (stopping.load()) {
      g_PostmanCleanupBarrier.Signal();
      return;
    }
  }
}

void EPMsgPostman::PostMessage(std::string& text, EPRecordKind kind) {
  PostMessage(std::string(text), kind);  // the caller keeps its text as it was
}

void EPMsgPostman::PostMessage(std::string&& text, EPRecordKind kind) {
  if (stopping.load()) {
    EPRecordDrops::note(EPDropRule::AfterShutdown);
    return;
  }
  MetricsStorage* store = MetricsStorage::instance();
  const bool permitted =
      kind == EPRecordKind::Ad ? store->getAdQoEPermission() : store->getVideoQoEPermission();
  if (!permitted) {
    EPRecordDrops::note(EPDropRule::PermissionOff);
    return;
  }
  // The serializer yields the empty text (or "{}") for a record it refused; the sending thread
  // would never post it, so it must not take a slot from a record that counts.
  if (text.size() <= kMinPostableLength) {
    EPRecordDrops::note(EPDropRule::NotSerialised);
    return;
  }
  if (writesDebugLines()) loginfo("Post to Q " + std::to_string(capacity_));
  if (queue->enqueue(new std::string(std::move(text)))) EPRecordDrops::note(EPDropRule::QueueFull);
}

void EPMsgPostman::Start(const std::string& producerURL, const std::string& agent,
                         const std::vector<std::string>& secondaryProducers) {
  loginfo("Start the Q " + std::to_string(capacity_));
  VQLockGuard guard(*lock);
  if (stopping.load()) return;  // a shut-down postman never sends again
  if (!started) {
    started = true;
    startSignal->Signal();
  }
  userAgent = agent;
  destinations.producerURL = producerURL;
  secondaryLane->setProducers(secondaryProducers);
}

void EPMsgPostman::Stop() {
  loginfo("Stop the Q " + std::to_string(capacity_));
  VQLockGuard guard(*lock);
  started = false;
}

int EPMsgPostman::DiscardMsgs() {
  const int removed = queue->clear();
  loginfo("Cleaning the Q. Enteries Removed " + std::to_string(removed));
  EPRecordDrops::note(EPDropRule::Discarded, removed);
  return removed;
}

bool EPMsgPostman::Shutdown() {
  if (shutdownCalled.exchange(true)) return threadEnded.load();
  const auto begin = std::chrono::steady_clock::now();
  const auto remainingMs = [begin] {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - begin).count();
    return spent >= kShutdownWaitMs ? 0LL : static_cast<long long>(kShutdownWaitMs - spent);
  };
  // A view's last records (its error, the statistics of its stop, "ENDED") are often still
  // queued when the process ends: they go out first, within the one bound of the shutdown. A
  // postman that never started has nowhere to send them.
  if (isStarted() &&
      !queue->waitUntilDrained(std::max(0LL, remainingMs() - kShutdownAbortGraceMs))) {
    loginfo("shutdown bound reached with texts still to send");
  }
  // Then stop accepting and sending, so that no text can meet the cleared destinations.
  stopping.store(true);
  DiscardMsgs();
  queue->shutdown();  // wakes a thread waiting in dequeue
  {
    VQLockGuard guard(*lock);
    destinations = Destinations();
    userAgent.clear();
  }
  startSignal->Signal();  // wakes a thread still waiting for its first start
  // A post still in flight (a collector that stalls) is not waited for beyond the bound: it is
  // ended, and so is any attempt the thread would still begin. The secondaries' copies are
  // best-effort: what still waits is dropped, the copy in flight ended.
  c_cancelPosts(postCancel);
  secondaryLane->stop();
  bool ended = g_PostmanCleanupBarrier.TimedWait(remainingMs()) == 0;
  if (!ended) VQLogger::w(kLogTag, "sending thread still busy at shutdown");
  g_PostmanCleanupBarrier.Close();
  if (!secondaryLane->waitUntilEnded(remainingMs())) {
    VQLogger::w(kLogTag, "secondary producers' sending thread still busy at shutdown");
    ended = false;
  }
  threadEnded.store(ended);
  return ended;
}

void EPMsgPostman::setPelloraURL(const std::string& url, const std::string& apiKey,
                                 const std::string& sessionId, const std::string& contentId) {
  VQLockGuard guard(*lock);
  customerEndpointSet = true;
  customerEndpointURL = url;
  customerApiKey = apiKey;
  customerSessionId = sessionId;
  customerContentId = contentId;
}

void EPMsgPostman::setQuaymarkURL(const std::string& url, const std::string& token,
                                  const std::string& profileId, const std::string& contentId) {
  VQLockGuard guard(*lock);
  customerEndpointSet = true;
  customerEndpointURL = url;
  customerToken = token;
  customerProfileId = profileId;
  customerContentId = contentId;
}

bool EPMsgPostman::isStarted() const {
  VQLockGuard guard(*lock);
  return started;
}

bool EPMsgPostman::isCustomerEndpointSet() const {
  VQLockGuard guard(*lock);
  return customerEndpointSet;
}

std::string EPMsgPostman::maskSecrets(const std::string& text) const {
  std::string token, apiKey;
  {
    VQLockGuard guard(*lock);
    token = customerToken;
    apiKey = customerApiKey;
  }
  // The store holds the same credentials when the session API set them there first.
  std::string storeToken, storeApiKey, ignored, ignoredToo;
  MetricsStorage* store = MetricsStorage::instance();
  store->getQuaymarkParameters(storeToken, ignored, ignoredToo);
  store->getPelloraParameters(storeApiKey, ignored, ignoredToo);
  std::string masked = text;
  for (const std::string* secret : {&token, &apiKey, &storeToken, &storeApiKey}) {
    replaceAll(masked, *secret);
  }
  return masked;
}

bool EPMsgPostman::writesDebugLines() const {
  return logEnabled && VQLogger::logLevel.load() >= VQLogger::kDebugLevel;
}

void EPMsgPostman::loginfo(const std::string& text) {
  // Checked first so the masking costs nothing while debug logging is off.
  if (!writesDebugLines()) return;
  VQLogger::d(kLogTag, maskSecrets(text));
}

void EPMsgPostman::deliver(const std::string& text) {
  Destinations target;
  {
    VQLockGuard guard(*lock);
    target = destinations;
  }

  if (hasCustomerMarker(text)) {
    EPCustomerFrame frame;
    if (!parseCustomerFrame(text, frame)) {
      loginfo("dropped a malformed customer frame");
      EPRecordDrops::note(EPDropRule::NotSerialised);
      return;
    }
    MetricsStorage* store = MetricsStorage::instance();
    std::string url;
    if (frame.customer == EPCustomer::Quaymark) {
      store->getQuaymarkEndpointURL(url);
      std::string token, profileId, contentId;
      store->getQuaymarkParameters(token, profileId, contentId);
      postWithRetry(url, frame.body, kJwtPrefix + token, /*logBody=*/true);
    } else {
      store->getPelloraEndpointURL(url);
      // The first customer's body carries its API key: never logged.
      postWithRetry(url + frame.eventName, frame.body, std::string(), /*logBody=*/false);
    }
    return;  // customer frames are never mirrored to secondary producers
  }

  if (target.producerURL.empty()) {
    loginfo("no producer URL: message dropped");
    EPRecordDrops::note(EPDropRule::NoDestination);
    return;
  }
  postWithRetry(target.producerURL, text, std::string(), /*logBody=*/true);
  if (!stopping.load()) secondaryLane->offer(text);
}

std::string EPMsgPostman::postWithRetry(const std::string& url, const std::string& body,
                                        const std::string& authorization, bool logBody) {
  std::string responseCode;
  if (url.empty()) {
    loginfo("no destination URL: message dropped");
    EPRecordDrops::note(EPDropRule::NoDestination);
    return responseCode;
  }
  if (logBody) loginfo(body);
  std::string payload = body;
  for (int attempt = 0; attempt <= retryCount; ++attempt) {
    if (attempt > 0) {
      if (stopping.load()) break;
      // The first copy may well have arrived (a collector that took the text but never
      // answered): the same text goes again, and the payload id lets the back end drop it.
      loginfo("no answer: attempt " + std::to_string(attempt + 1) + " of " +
              std::to_string(retryCount + 1) + " posts the same text again");
      EPRecordDrops::noteRetry();
    }
    VQiOSHttpCurl http;
    http.SetCancelSwitch(postCancel);
    http.Init();
    http.Open("POST", url);
    setJsonHeaders(http);
    if (!authorization.empty()) http.SetRequestHeader(kAuthorizationHeader, authorization);
    http.Send(payload, responseCode);
    if (http.State() == VQHTTP_STATE_COMPLETED) break;  // any HTTP status is an answer
  }
  if (responseCode == kHttpOk) {
    loginfo("OK - " + responseCode);
  } else {
    loginfo("ERROR\n<< ResponseCode:" + responseCode);
  }
  if (responseCode.empty()) EPRecordDrops::note(EPDropRule::GivenUp);
  return responseCode;
}
