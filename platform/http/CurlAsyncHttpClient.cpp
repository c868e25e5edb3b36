// The Linux AsyncHttpClient: worker threads that perform the GETs on the transport's session
// layer, each with its own cancel token and total limit, taking them from a waiting list kept
// per host (HostFairQueue.h).
//
// Scheduling: a worker of the pool runs a runner, which takes waiting requests one after
// another, as long as one may run, and then ends; a new request starts a runner when fewer
// runners than workers are active and a request may run. So a worker is never left idle while
// a request may run, and a host that stalls holds at most maxPerHost workers.
//
// Lifetimes: a request (Job) is shared by the waiting list or the running list and nothing
// else; its handle only watches it. The client's state that runners touch lives in a block
// shared with them, so a client destroyed by a completion (the completion held its last owner)
// never leaves a runner touching freed memory.
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BodyCollector.h"
#include "CancelToken.h"
#include "HostFairQueue.h"
#include "HttpSession.h"
#include "TransportSettings.h"
#include "dispatch/BoundedWorkPool.h"
#include "http/AsyncHttpClient.h"

namespace VQPathweavePlatform {
namespace {

constexpr const char* kRefusedText =
    "refused: only http and https URLs without control characters or blanks are requested";
constexpr const char* kDroppedText = "dropped: too many requests were waiting";
constexpr const char* kStoppedText = "cancelled: the client has stopped";
constexpr const char* kCancelledText = "cancelled";

HttpResponse endedWith(HttpResult result, const char* why) {
  HttpResponse response;
  response.result = result;
  response.error = why;
  return response;
}

class Job : public HttpCancellable {
 public:
  Job(HttpGetRequest request, std::shared_ptr<Executor> executor, HttpCompletion completion)
      : request_(std::move(request)),
        executor_(std::move(executor)),
        completion_(std::move(completion)) {}

  const HttpGetRequest& request() const { return request_; }
  vqtransport::CancelToken& token() { return token_; }
  bool finished() const { return finished_.load(std::memory_order_acquire); }

  void cancel() override {
    token_.cancel();
    finish(endedWith(HttpResult::Cancelled, kCancelledText));
  }

  // Hands the completion its response; only the first call does anything (true).
  bool finish(HttpResponse response) {
    if (finished_.exchange(true, std::memory_order_acq_rel)) return false;
    std::shared_ptr<Executor> executor = std::move(executor_);
    HttpCompletion completion = std::move(completion_);
    if (executor && completion) {
      executor->async([completion = std::move(completion), response = std::move(response)] {
        completion(response);
      });
    }
    return true;
  }

 private:
  const HttpGetRequest request_;
  vqtransport::CancelToken token_;
  std::atomic<bool> finished_{false};
  // Touched only by the one call of finish() that wins, and by the destructor.
  std::shared_ptr<Executor> executor_;
  HttpCompletion completion_;
};

// What the runners share with the client.
struct ClientState {
  explicit ClientState(const AsyncHttpClientOptions& options)
      : onDropped(options.onDropped),
        workers(std::max(1, options.workers)),
        waiting(options.maxWaiting, options.maxPerHost) {}

  const std::function<void()> onDropped;
  const int workers;
  std::mutex lock;
  // Guarded by lock.
  bool stopped = false;
  std::vector<std::shared_ptr<Job>> running;
  HostFairQueue<std::shared_ptr<Job>> waiting;
  int runners = 0;  // started on the pool and not yet ended
};

HttpResponse perform(Job& job) {
  const HttpGetRequest& asked = job.request();
  vqtransport::HttpRequest request;
  request.method = vqtransport::HttpMethod::Get;
  request.url = asked.url;
  request.headers = vqtransport::mergeHeaderFields(asked.headers);
  request.cancelToken = &job.token();
  const auto timeout = asked.timeout.count() > 0 ? asked.timeout : kDefaultHttpTimeout;
  request.totalTimeoutMs = static_cast<long>(std::min<long long>(timeout.count(), LONG_MAX));
  const std::int64_t keep = asked.maxBodyBytes >= 1 ? asked.maxBodyBytes : kDefaultMaxBodyBytes;
  vqtransport::BodyCollector collector(0, {}, std::min(keep, vqtransport::bodyCapBytes()));

  const vqtransport::HttpOutcome outcome = vqtransport::performRequest(request, collector, false);
  HttpResponse response;
  if (outcome.success) {
    response.result = HttpResult::Answered;
    response.status = outcome.status;
    response.body = collector.body();
  } else {
    response.result = outcome.cancelled ? HttpResult::Cancelled : HttpResult::Failed;
    response.error = outcome.error;
  }
  return response;
}

HttpResponse performContained(Job& job) {
  try {
    return perform(job);
  } catch (const std::exception& error) {
    return endedWith(HttpResult::Failed, error.what());
  } catch (...) {
    return endedWith(HttpResult::Failed, "internal error");
  }
}

// Runs waiting requests while one may run, then ends (one runner per active worker).
void runWaiting(ClientState& state) {
  for (;;) {
    std::string host;
    std::shared_ptr<Job> job;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      std::optional<std::pair<std::string, std::shared_ptr<Job>>> next;
      if (!state.stopped) next = state.waiting.take();
      if (!next) {
        --state.runners;
        return;
      }
      host = std::move(next->first);
      job = std::move(next->second);
      if (!job->finished()) state.running.push_back(job);  // else cancelled while it waited
    }
    HttpResponse response;
    const bool run = !job->finished();
    if (run) response = performContained(*job);
    {
      std::lock_guard<std::mutex> guard(state.lock);
      auto& running = state.running;
      running.erase(std::remove(running.begin(), running.end(), job), running.end());
      state.waiting.finished(host);
    }
    // The completion may hold the client's last owner; nothing here needs the client itself.
    if (run) job->finish(std::move(response));
  }
}

class CurlAsyncHttpClient : public AsyncHttpClient {
 public:
  explicit CurlAsyncHttpClient(const AsyncHttpClientOptions& options)
      : state_(std::make_shared<ClientState>(options)),
        pool_(state_->workers, static_cast<std::size_t>(state_->workers), options.name) {}

  ~CurlAsyncHttpClient() override { stop(); }

  HttpCancelHandle get(HttpGetRequest request, std::shared_ptr<Executor> completionExecutor,
                       HttpCompletion completion) override {
    auto job = std::make_shared<Job>(std::move(request), std::move(completionExecutor),
                                     std::move(completion));
    HttpCancelHandle handle(job);
    if (!isRequestableUrl(job->request().url)) {
      job->finish(endedWith(HttpResult::Refused, kRefusedText));
      return handle;
    }
    std::shared_ptr<ClientState> state = state_;
    std::optional<std::shared_ptr<Job>> pushedOut;
    bool stopped = false;
    bool startRunner = false;
    {
      std::lock_guard<std::mutex> guard(state->lock);
      stopped = state->stopped;
      if (!stopped) {
        pushedOut = state->waiting.push(hostKeyOf(job->request().url), job);
        startRunner = state->runners < state->workers && state->waiting.hasRunnable();
        if (startRunner) ++state->runners;
      }
    }
    if (stopped) {
      job->finish(endedWith(HttpResult::Cancelled, kStoppedText));
      return handle;
    }
    if (startRunner) {
      // The pool never holds more runners than it has workers, so none is pushed out; one
      // dropped by a stop ends with the client's waiting requests, which stop() completes.
      auto ended = [state](Discarded) {
        std::lock_guard<std::mutex> guard(state->lock);
        --state->runners;
      };
      if (!pool_.submit([state] { runWaiting(*state); }, std::move(ended))) {
        std::lock_guard<std::mutex> guard(state->lock);
        --state->runners;
      }
    }
    // From here on only locals: the hook may end this client's owner.
    if (pushedOut && (*pushedOut)->finish(endedWith(HttpResult::Dropped, kDroppedText)) &&
        state->onDropped) {
      state->onDropped();
    }
    return handle;
  }

  void stop() override {
    std::vector<std::shared_ptr<Job>> running;
    std::vector<std::shared_ptr<Job>> waiting;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->stopped = true;
      running = state_->running;
      waiting = state_->waiting.takeAllWaiting();
    }
    for (const auto& job : running) job->token().cancel();
    for (const auto& job : waiting) job->finish(endedWith(HttpResult::Cancelled, kStoppedText));
    // The running requests end promptly now.
    pool_.stop();
  }

 private:
  const std::shared_ptr<ClientState> state_;
  BoundedWorkPool pool_;
};

}  // namespace

std::unique_ptr<AsyncHttpClient> makeAsyncHttpClient(const AsyncHttpClientOptions& options) {
  return std::make_unique<CurlAsyncHttpClient>(options);
}

}  // namespace VQPathweavePlatform
