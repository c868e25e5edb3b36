// Asynchronous HTTP GETs for the layers above the platform (the facade, the ad tracker): the
// caller never waits on the network; the answer is handed to a completion on an executor the
// caller chooses. This header is the whole interface: nothing of the transport below shows.
//
// The Linux implementation (makeAsyncHttpClient) runs each request on one of its own worker
// threads, over the platform's libcurl session layer: TLS verification on, http and https only
// (for the request and every redirect), a connect limit, a stall limit, and the request's own
// total limit. Its requests are never in the GET registry that the core cancels at each session
// start (c_cancelGetReqs): only their own handle or their client's stop() ends them early. At
// most `workers` requests run at once, at most `maxPerHost` of them to one host (scheme, host
// and port) when that is set, and at most `maxWaiting` wait; requests start oldest first among
// those whose host may run one more, so a host that stalls holds back only its own requests. A
// request that arrives at a full waiting list pushes out the oldest waiting request of the host
// with the most waiting, so neither threads nor memory grow with the number of requests asked
// for, and a host that piles up requests loses its own.
//
// Threads: get() and stop() from any thread; a completion may call get() again.
// Locking: the client's lock guards its stopped mark and the list of running requests; it is a
// leaf lock, never held while a completion, the drop hook, a cancel or a transfer runs.
// Promises:
// - Every get() ends in exactly one call of its completion, on completionExecutor, never on
//   the thread that called get(): Answered (an HTTP answer came, whatever its status), Failed
//   (no usable answer, see error), Refused (not an http/https URL, or a control character or
//   blank in it: never requested), Dropped (pushed out of a full waiting list: never
//   requested), Cancelled (by its handle, or by the client's stop). A completion or executor
//   that is null makes the request fire-and-forget; an executor that has stopped drops the
//   completion unrun (it is destroyed).
// - HttpCancelHandle::cancel() from any thread, at any time: a request still waiting is never
//   sent; one in flight is ended promptly; one already finished is left alone. The completion
//   (Cancelled) is handed to its executor at once, not when the transfer has wound down.
// - stop() (and destroying the client) refuses later requests (Cancelled), cancels what runs,
//   completes what waits as Cancelled and returns once the worker threads have ended, within
//   moments whatever the servers do. Called from a completion that runs on one of the client's
//   own threads it does not wait for that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "VQExport.h"
#include "dispatch/Executor.h"

namespace VQPathweavePlatform {

// The ad service and the beacon hosts answer within seconds; a minute covers a slow mobile
// network without letting a dead peer hold a worker for longer.
constexpr std::chrono::milliseconds kDefaultHttpTimeout{60 * 1000};
// Ad metadata and beacon answers are kilobytes; anything far larger is refused, not kept.
constexpr std::int64_t kDefaultMaxBodyBytes = 4LL * 1024 * 1024;
// A client's default bound: a few requests at once, a few seconds' worth of the ad tracker's
// beacons waiting.
constexpr int kDefaultHttpWorkers = 4;
constexpr std::size_t kDefaultHttpMaxWaiting = 1024;

struct HttpGetRequest {
  std::string url;  // http or https only
  // A later pair whose name matches an earlier one (ignoring case) replaces it; a pair with a
  // name outside the HTTP token characters or a line break in its value is not sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Total limit from start to the last byte; 0 or less counts as the default.
  std::chrono::milliseconds timeout = kDefaultHttpTimeout;
  // Largest body kept; a longer answer fails the request. Below 1 counts as the default; the
  // transport's own hard cap bounds it as well.
  std::int64_t maxBodyBytes = kDefaultMaxBodyBytes;
};

enum class HttpResult { Answered, Failed, Refused, Dropped, Cancelled };

struct HttpResponse {
  HttpResult result = HttpResult::Failed;
  int status = 0;     // Answered: the HTTP status (of the final answer after redirects)
  std::string body;   // Answered: the body as received
  std::string error;  // every other result: why, for a log line
};

using HttpCompletion = std::function<void(const HttpResponse&)>;

// What a cancel handle points at; implemented by each request of a client (and by fakes).
class VQ_EXPORT HttpCancellable {
 public:
  virtual ~HttpCancellable() = default;
  virtual void cancel() = 0;
};

// A copyable handle that cancels one request. It does not keep the request alive: once the
// request is over, cancel() does nothing. A default-constructed handle does nothing.
class HttpCancelHandle {
 public:
  HttpCancelHandle() = default;
  explicit HttpCancelHandle(std::weak_ptr<HttpCancellable> request)
      : request_(std::move(request)) {}

  void cancel() const {
    if (auto request = request_.lock()) request->cancel();
  }

 private:
  std::weak_ptr<HttpCancellable> request_;
};

class VQ_EXPORT AsyncHttpClient {
 public:
  virtual ~AsyncHttpClient() = default;

  virtual HttpCancelHandle get(HttpGetRequest request,
                               std::shared_ptr<Executor> completionExecutor,
                               HttpCompletion completion) = 0;
  virtual void stop() = 0;
};

struct AsyncHttpClientOptions {
  int workers = kDefaultHttpWorkers;                // below 1 counts as 1
  std::size_t maxWaiting = kDefaultHttpMaxWaiting;  // below 1 counts as 1
  int maxPerHost = 0;                               // below 1: no bound per host
  // Called once for every request pushed out of the full waiting list, on the thread of the
  // get() that pushed it out, right after that request's completion (Dropped) is handed over.
  std::function<void()> onDropped;
  std::string name = "vq-http";  // thread names
};

// Starts a client's worker threads. Never null.
VQ_EXPORT std::unique_ptr<AsyncHttpClient> makeAsyncHttpClient(const AsyncHttpClientOptions& options = {});

// True for an http or https URL with a host and no control character or blank in it: the only
// URLs a client requests.
VQ_EXPORT bool isRequestableUrl(const std::string& url);

}  // namespace VQPathweavePlatform
