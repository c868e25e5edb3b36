// The Linux AsyncHttpClient: a bounded work pool whose workers perform the GETs on the
// transport's session layer, each with its own cancel token and total limit.
//
// Lifetimes: a request (Job) is shared by the pool's entry, the running list and nothing else;
// its handle only watches it. The client's state that workers touch lives in a block shared
// with them, so a client destroyed by a completion (the completion held its last owner) never
// leaves a worker touching freed memory.
#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "BodyCollector.h"
#include "CancelToken.h"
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

// What the workers share with the client.
struct ClientState {
  explicit ClientState(std::function<void()> dropHook) : onDropped(std::move(dropHook)) {}

  const std::function<void()> onDropped;
  std::mutex lock;
  bool stopped = false;                       // guarded by lock
  std::vector<std::shared_ptr<Job>> running;  // guarded by lock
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

void runJob(ClientState& state, const std::shared_ptr<Job>& job) {
  if (job->finished()) return;  // cancelled while it waited
  bool stopped = false;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    stopped = state.stopped;
    if (!stopped) state.running.push_back(job);
  }
  if (stopped) {
    job->finish(endedWith(HttpResult::Cancelled, kStoppedText));
    return;
  }
  HttpResponse response;
  try {
    response = perform(*job);
  } catch (const std::exception& error) {
    response = endedWith(HttpResult::Failed, error.what());
  } catch (...) {
    response = endedWith(HttpResult::Failed, "internal error");
  }
  {
    std::lock_guard<std::mutex> guard(state.lock);
    auto& running = state.running;
    running.erase(std::remove(running.begin(), running.end(), job), running.end());
  }
  // Last: the completion may hold the client's last owner, and nothing here needs the client.
  job->finish(std::move(response));
}

class CurlAsyncHttpClient : public AsyncHttpClient {
 public:
  explicit CurlAsyncHttpClient(const AsyncHttpClientOptions& options)
      : state_(std::make_shared<ClientState>(options.onDropped)),
        pool_(options.workers, options.maxWaiting, options.name) {}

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
    auto run = [state, job] { runJob(*state, job); };
    auto discarded = [state, job](Discarded why) {
      if (why == Discarded::Stopped) {
        job->finish(endedWith(HttpResult::Cancelled, kStoppedText));
      } else if (job->finish(endedWith(HttpResult::Dropped, kDroppedText)) && state->onDropped) {
        state->onDropped();
      }
    };
    const bool accepted = pool_.submit(std::move(run), std::move(discarded));
    // From here on only locals: a hook above may have ended this client's owner.
    if (!accepted) job->finish(endedWith(HttpResult::Cancelled, kStoppedText));
    return handle;
  }

  void stop() override {
    std::vector<std::shared_ptr<Job>> running;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->stopped = true;
      running = state_->running;
    }
    for (const auto& job : running) job->token().cancel();
    // Waiting requests complete as Cancelled; the running ones end promptly now.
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
