// The message postman: the process-wide sending component of the core.
//
// The probe senders hand it finished payload texts with the kind of record they came from; it
// checks the back end's permission for that kind, queues the text (bounded, the oldest dropped
// when full) and its one sending thread posts the texts one at a time through VQiOSHttpCurl:
// analytics payloads to the producer URL, customer frames to the active customer's endpoint.
// Once an analytics payload's post has ended, its copy for the secondary producers goes to
// their own lane (EPSecondaryLane: its own thread, bounded queue and time limit, answers
// ignored), so no secondary producer ever holds up the primary one. The thread takes nothing
// from the queue before the first Start.
//
// Threads: PostMessage on the senders' threads (application, timer, registrar); Start from
// the registrar thread; Shutdown from the session API's destructor; the sending thread is the
// only consumer of the queue.
// Locking: `lock` guards started, the destinations and the customer fields; the sending thread
// copies the destinations under it for each text, so a concurrent Start never changes them
// under a running post. Lock order: session lock, postman lock, secondary lane's lock, queue
// lock. `stopping` is atomic and read without a lock.
// Promises: PostMessage never blocks for room. Nothing is ever posted to an empty URL. A post
// that got no HTTP status is tried once more, with the same text (the first copy may have
// arrived: delivery is at least once, and the payload id lets the back end drop a second
// copy); any status (also 4xx/5xx) counts as an answer.
// Shutdown first lets the sending thread deliver what is queued, then stops accepting and
// sending, discards what is left (the secondaries' copies too), clears the destinations and
// lets both threads end, all within kShutdownWaitMs counted from its start. The customer token
// and API key never reach a log line.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "VQTransport.h"

#include "VQThreadLock.h"

class CircularQueue;
class EPSecondaryLane;
class VQSemaphore;
class VQThread;

// Which back-end permission a text needs: decided by the record it was built from, never by
// searching the text.
enum class EPRecordKind { Video, Ad };

// The two customers whose events travel as frames "_<code>_<event><json>".
enum class EPCustomer { None, Pellora, Quaymark };

struct EPCustomerFrame {
  EPCustomer customer = EPCustomer::None;
  std::string eventName;  // letters, digits and '_' only
  std::string body;       // the JSON object, from its opening '{'
};

// Customer event id: "_plrp_" or "_qymk_" at offset 0 followed by a non-empty event name of
// letters, digits and '_'. Anything else is not a customer event. eventName gets the name.
EPCustomer customerOfEventId(const std::string& eventId, std::string& eventName);
// Splits a queue frame: a customer event id directly followed by a JSON object. Returns false
// (and leaves `out` unspecified) for anything else.
bool parseCustomerFrame(const std::string& text, EPCustomerFrame& out);
// True when the text starts with a customer marker, well-formed or not: such a text is never an
// analytics payload.
bool hasCustomerMarker(const std::string& text);

class EPMsgPostman {
 public:
  static constexpr int kDefaultCapacity = 256;
  // A text of this many characters or fewer is never posted (the shutdown wake-up is one).
  static constexpr std::size_t kMinPostableLength = 4;
  static constexpr int kShutdownWaitMs = 3000;
  // The part of that bound kept for ending a post still in flight once the drain gives up.
  static constexpr int kShutdownAbortGraceMs = 250;

  // First call creates the postman with `capacity` slots and starts its sending thread; later
  // calls return the same object. Never destroyed.
  static EPMsgPostman* instance(int capacity);

  // Drops the text when shutting down or when the back end's permission for `kind` is off;
  // otherwise queues a copy. Never blocks for room.
  void PostMessage(std::string& text, EPRecordKind kind);
  // The same with the text itself, queued without a copy (the caller is done with it: it is left
  // valid but unspecified).
  void PostMessage(std::string&& text, EPRecordKind kind);
  // Replaces the destinations; the first call (and the first after a Stop) releases the thread.
  void Start(const std::string& producerURL, const std::string& userAgent,
             const std::vector<std::string>& secondaryProducers);
  // The thread finishes its current text, then waits for a later Start.
  void Stop();
  // Delivers what is queued (when started), then stops accepting and sending, discards what is
  // left, clears the destinations and waits for the thread to end: at most kShutdownWaitMs in
  // all. True when the sending thread has ended (a later call says what the first one found).
  bool Shutdown();
  // Empties the queue; returns the number of texts removed.
  int DiscardMsgs();

  void setPelloraURL(const std::string& url, const std::string& apiKey,
                     const std::string& sessionId, const std::string& contentId);
  void setQuaymarkURL(const std::string& url, const std::string& token,
                      const std::string& profileId, const std::string& contentId);

  // Debug line, tag "POSTMAN"; credentials are masked out of the text first.
  void loginfo(const std::string& text);
  // Whether loginfo writes at the log level of the moment: a line composed for every text is
  // composed only then.
  bool writesDebugLines() const;

  int capacity() const { return capacity_; }
  bool isStarted() const;
  bool isStopping() const { return stopping.load(); }
  bool isCustomerEndpointSet() const;

 private:
  explicit EPMsgPostman(int capacity);
  ~EPMsgPostman() = delete;

  struct Destinations {
    std::string producerURL;
  };

  static void* threadEntry(void* self);
  void runSendingLoop();
  void deliver(const std::string& text);
  // One POST with the JSON headers (and the extra header when non-empty); returns the response
  // code, empty when no HTTP status came back after all attempts.
  std::string postWithRetry(const std::string& url, const std::string& body,
                            const std::string& authorization, bool logBody);
  std::string maskSecrets(const std::string& text) const;

  std::atomic<bool> stopping{false};
  bool started VQ_GUARDED_BY(lock) = false;
  int retryCount = 1;
  const bool logEnabled = true;
  const int capacity_;
  std::unique_ptr<CircularQueue> queue;
  std::string userAgent VQ_GUARDED_BY(lock) = "VQSDK/DefaultUserAgent";
  std::unique_ptr<VQSemaphore> startSignal;
  std::unique_ptr<VQThread> thread;
  std::unique_ptr<VQThreadLock> lock;
  bool customerEndpointSet VQ_GUARDED_BY(lock) = false;
  Destinations destinations VQ_GUARDED_BY(lock);
  std::string customerEndpointURL VQ_GUARDED_BY(lock);
  std::string customerToken VQ_GUARDED_BY(lock);
  std::string customerProfileId VQ_GUARDED_BY(lock);
  std::string customerApiKey VQ_GUARDED_BY(lock);
  std::string customerSessionId VQ_GUARDED_BY(lock);
  std::string customerContentId VQ_GUARDED_BY(lock);
  std::atomic<bool> shutdownCalled{false};
  std::atomic<bool> threadEnded{false};  // set by the Shutdown that saw the thread end
  // Every post of the sending thread runs with it; Shutdown cancels it when its bound runs out.
  VQPostCancel* const postCancel;
  // The secondary producers' copies; never destroyed, like the postman.
  EPSecondaryLane* const secondaryLane;
};

// Posts the text once to each URL in order with the JSON headers; outcomes are ignored and
// nothing is logged. Empty URLs are skipped. The posts use `cancel` (null: none) and each gives
// up after totalTimeoutMs (0: only the transport's connect and stall time-outs).
void sendDataToSecondaryProducerList(std::string& text, std::vector<std::string>& urls,
                                     VQPostCancel* cancel = nullptr, long totalTimeoutMs = 0);
