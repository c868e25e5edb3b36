#include "LoopbackServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "TestCertificateAuthority.h"

namespace vqtest {
namespace {

// Enough workers that a test can hold a dozen requests and still be served.
constexpr std::size_t kWorkerThreads = 32;
// Keep-alive limits high enough that a client is never forced onto a new connection
// within a test; idle connections are cut at shutdown anyway.
constexpr std::size_t kKeepAliveMaxRequests = 100000;
constexpr time_t kKeepAliveTimeoutSeconds = 30;
constexpr std::chrono::milliseconds kStartupWait{5000};
constexpr std::chrono::milliseconds kStartupPoll{1};
constexpr int kNotFound = 404;

// cpp-httplib writes with plain send(): a client that hangs up must not kill the test
// process with SIGPIPE.
void ignoreSigpipeOnce() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

// Ports are stored in network byte order, so they are converted before comparing: 8080 is 0x1F90,
// which a little-endian machine would otherwise read as 0x901F, 36895. The -1 for other address
// families matches no bound port, so Unix sockets are passed over.
int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// Shuts down (without closing: the server still owns the descriptor) every accepted socket
// of the server on localPort whose peer port is remotePort, or every one when remotePort < 0.
// The server does not hand its sockets to handlers, so they are found through the
// process's descriptor table.
void shutdownServerSockets(int localPort, int remotePort) {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int dirFd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which hold no number, and the descriptor of this very directory listing.
    if (end == entry->d_name || *end != '\0' || fd == dirFd) continue;
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    // Fails for descriptors that are not sockets, such as files and pipes, which drops them from
    // the search.
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
      continue;
    // A client in the same process has the server's port as its peer, not as its local port, so
    // its end of the connection is left alone.
    if (portOf(local) != localPort) continue;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
      continue;  // the listening socket has no peer
    if (remotePort >= 0 && portOf(peer) != remotePort) continue;
    shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(dir);
}

std::string lowerCase(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An HTTPS server presents the test authority's server certificate (held by the authority).
std::unique_ptr<httplib::Server> makeServer(LoopbackScheme scheme) {
  if (scheme == LoopbackScheme::Http) return std::make_unique<httplib::Server>();
  const TestCertificateAuthority& authority = testCertificateAuthority();
  auto server = std::make_unique<httplib::SSLServer>(authority.serverCertificate(),
                                                     authority.serverKey());
  if (!server->is_valid()) throw std::runtime_error("LoopbackServer: no TLS context");
  return server;
}

}  // namespace

LoopbackAnswer LoopbackAnswer::with(int code, std::string body) {
  LoopbackAnswer answer;
  answer.status = code;
  answer.body = std::move(body);
  return answer;
}

// Names compare without regard to case and the first match wins. An empty result means either an
// absent or an empty header; headerCount() tells the two apart.
std::string RecordedRequest::header(const std::string& name) const {
  const std::string wanted = lowerCase(name);
  for (const auto& field : headers) {
    if (lowerCase(field.first) == wanted) return field.second;
  }
  return std::string();
}

std::size_t RecordedRequest::headerCount(const std::string& name) const {
  const std::string wanted = lowerCase(name);
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(),
                    [&](const auto& field) { return lowerCase(field.first) == wanted; }));
}

LoopbackServer::LoopbackServer(LoopbackScheme scheme)
    : scheme_(scheme), server_(makeServer(scheme)) {
  ignoreSigpipeOnce();
  // Until scriptDefault() is called, an unscripted path gets a 404 with an empty body. The cleared
  // content type sends it through the branch of handle() that sets none.
  defaultAnswer_ = LoopbackAnswer::with(kNotFound);
  defaultAnswer_.contentType.clear();

  server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(kKeepAliveMaxRequests);
  server_->set_keep_alive_timeout(kKeepAliveTimeoutSeconds);
  const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response);
  };
  // One handler takes every path, so a request to an unscripted path is recorded too instead of
  // being refused by the library's routing.
  const std::string everyPath = ".*";
  server_->Get(everyPath, handler);
  server_->Post(everyPath, handler);
  server_->Put(everyPath, handler);
  server_->Patch(everyPath, handler);
  server_->Delete(everyPath, handler);
  server_->Options(everyPath, handler);

  // Binding happens before the listener thread starts, so port_ is settled and url() can be used
  // as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("LoopbackServer: cannot bind 127.0.0.1");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  const auto deadline = std::chrono::steady_clock::now() + kStartupWait;
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStartupPoll);
  }
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Must come before the join: a held request waits without a deadline, and its worker would
    // keep the listener thread from ending. The flag is set under the mutex so that a worker
    // between its check and its wait cannot miss the notify.
    stopping_ = true;
  }
  changed_.notify_all();
  server_->stop();
  // Idle keep-alive connections would otherwise keep their workers (and so stop()) waiting
  // for the keep-alive timeout.
  cutAllConnections();
  if (listener_.joinable()) listener_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  const char* scheme = scheme_ == LoopbackScheme::Https ? "https" : "http";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackServer::script(const std::string& path, const LoopbackAnswer& answer) {
  scriptSequence(path, {answer});
}

void LoopbackServer::scriptSequence(const std::string& path,
                                    const std::vector<LoopbackAnswer>& answers) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An empty list removes the script, so the path falls back to the default answer. This also
  // keeps every stored queue non-empty, which nextAnswer() relies on when it calls front().
  if (answers.empty()) {
    scripts_.erase(path);
  } else {
    scripts_[path] = std::deque<LoopbackAnswer>(answers.begin(), answers.end());
  }
}

void LoopbackServer::scriptDefault(const LoopbackAnswer& answer) {
  std::lock_guard<std::mutex> guard(mutex_);
  defaultAnswer_ = answer;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_.size();
}

bool LoopbackServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

std::size_t LoopbackServer::heldCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return held_;
}

bool LoopbackServer::waitForHeld(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_ >= n; });
}

void LoopbackServer::releaseHeld() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // A counter rather than a flag, so a release frees the requests held now while later ones hold
    // again, with nothing to reset.
    ++releaseGeneration_;
  }
  changed_.notify_all();
}

std::size_t LoopbackServer::connectionCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return remotePorts_.size();
}

LoopbackAnswer LoopbackServer::nextAnswer(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto found = scripts_.find(path);
  if (found == scripts_.end()) return defaultAnswer_;
  std::deque<LoopbackAnswer>& queue = found->second;
  LoopbackAnswer answer = queue.front();
  // The last answer stays and repeats: after scripting 503 then 200, the first request gets 503
  // and all later ones 200.
  if (queue.size() > 1) queue.pop_front();
  return answer;
}

// Waits for a release when heldGeneration is given, ignoring the deadline, and otherwise until the
// deadline. Returns false only when the server is stopping; a deadline that passes is the normal
// end of a delay and returns true.
bool LoopbackServer::waitInterruptible(std::chrono::steady_clock::time_point deadline,
                                       const std::uint64_t* heldGeneration) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto released = [&] {
    return stopping_ || (heldGeneration != nullptr && releaseGeneration_ != *heldGeneration);
  };
  if (heldGeneration != nullptr) {
    changed_.wait(lock, released);
  } else {
    changed_.wait_until(lock, deadline, released);
  }
  return !stopping_;
}

void LoopbackServer::cutConnection(int remotePort) { shutdownServerSockets(port_, remotePort); }

void LoopbackServer::cutAllConnections() { shutdownServerSockets(port_, -1); }

void LoopbackServer::handle(const httplib::Request& request, httplib::Response& response) {
  RecordedRequest record;
  record.method = request.method;
  record.path = request.path;
  // The query is kept as sent, while params holds one value per name: for "/a?q=1&q=2" the query
  // is "q=1&q=2" and params has a single q.
  const std::size_t questionMark = request.target.find('?');
  if (questionMark != std::string::npos) record.query = request.target.substr(questionMark + 1);
  for (const auto& param : request.params) record.params[param.first] = param.second;
  for (const auto& field : request.headers) {
    // cpp-httplib adds these itself; they did not come from the client.
    if (field.first == "REMOTE_ADDR" || field.first == "REMOTE_PORT" ||
        field.first == "LOCAL_ADDR" || field.first == "LOCAL_PORT") {
      continue;
    }
    record.headers.emplace_back(field.first, field.second);
  }
  record.body = request.body;
  record.remotePort = request.remote_port;

  // Chosen before the request becomes visible to waiters, so a test that waits for the request and
  // then changes the script affects later requests only.
  const LoopbackAnswer answer = nextAnswer(request.path);
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(std::move(record));
    remotePorts_.insert(request.remote_port);
    // Read in the same locked step that raises held_. A test that sees the request held and
    // releases it moves the generation from, say, 4 to 5, and the wait below then ends at once
    // even if it had not begun.
    generation = releaseGeneration_;
    if (answer.hold) ++held_;
  }
  changed_.notify_all();

  bool running = true;
  if (answer.hold) {
    running = waitInterruptible(std::chrono::steady_clock::time_point::max(), &generation);
    {
      std::lock_guard<std::mutex> guard(mutex_);
      --held_;
    }
    changed_.notify_all();
  }
  // The delay starts after the hold ends, so a held answer with a 200 ms delay goes out 200 ms
  // after its release.
  if (running && answer.delay.count() > 0) {
    running = waitInterruptible(std::chrono::steady_clock::now() + answer.delay, nullptr);
  }
  if (!running || answer.closeWithoutAnswer) {
    // The socket is shut before returning because the library writes a response once the handler
    // ends; by then nothing can reach the client.
    cutConnection(request.remote_port);
    response.status = answer.status;
    return;
  }

  response.status = answer.status;
  for (const auto& field : answer.headers) response.set_header(field.first, field.second);
  if (answer.trickleEvery.count() > 0) {
    // The provider runs after this handler has returned, so it shares ownership of a copy of the
    // body.
    auto body = std::make_shared<std::string>(answer.body);
    const auto pause = answer.trickleEvery;
    response.set_content_provider(
        body->size(), answer.contentType,
        [this, body, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // Sends one byte per call after each pause, so "abc" with a 50 ms pause takes about 150
          // ms. Returning false aborts the transfer, which lets shutdown interrupt a long trickle.
          if (!waitInterruptible(std::chrono::steady_clock::now() + pause, nullptr)) return false;
          return sink.is_writable() && sink.write(body->data() + offset, 1);
        });
  } else if (answer.chunked) {
    auto body = std::make_shared<std::string>(answer.body);
    // At least 1, since a zero-sized chunk would never advance the offset. Ten bytes in chunks of
    // 4 go out as 4, 4 and 2, and the call at offset 10 ends the stream.
    const std::size_t chunk = std::max<std::size_t>(answer.chunkSize, 1);
    response.set_chunked_content_provider(
        answer.contentType, [body, chunk](std::size_t offset, httplib::DataSink& sink) {
          if (offset < body->size()) {
            return sink.write(body->data() + offset, std::min(chunk, body->size() - offset));
          }
          sink.done();
          return true;
        });
  } else if (answer.contentType.empty()) {
    response.body = answer.body;
  } else {
    response.set_content(answer.body, answer.contentType);
  }
}

}  // namespace vqtest

#if defined(__SANITIZE_THREAD__)
// libcpp-httplib is not built with ThreadSanitizer: its function-local static regexes are
// first built on one worker and read on others through an inline guard check that TSan cannot
// see, so memcmp/memcpy inside the library look like races. Only the library's own interceptor
// calls are exempted (its locking is still tracked); our handlers stay fully checked.
extern "C" const char* __tsan_default_suppressions() {
  // The sanitizer runtime looks this function up by name, hence the C linkage outside the
  // namespace.
  return "called_from_lib:libcpp-httplib.so\n";
}
#endif
