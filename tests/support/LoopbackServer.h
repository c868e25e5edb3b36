// A real HTTP/1.1 server on 127.0.0.1 for tests that talk HTTP (cpp-httplib underneath), plain
// or over TLS.
//
// A test starts one, scripts what each path answers, points the code under test at url(),
// and reads back what arrived. An HTTPS server presents the server certificate of the test
// process's certificate authority (TestCertificateAuthority.h): a client trusts it only when
// told to trust that authority's CA file. The server listens on a free port chosen by the kernel, keeps
// connections alive (so a test can count how many TCP connections a client opened), and
// answers unscripted paths with 404.
//
// Threads: the server's own worker threads run the handlers; every public method may be
// called from any thread. mutex_ guards the scripts, the request record, the connection set
// and the hold bookkeeping; handlers never hold it while they sleep, hold or write.
//
// Promises: the constructor returns with the server listening (it throws std::runtime_error
// when no port can be bound). The destructor releases every held request, cuts every open
// connection and returns within about a second, whatever the handlers were doing. Waits are
// bounded by the timeout the caller gives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestTiming.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vqtest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One scripted answer.
struct LoopbackAnswer {
  int status = 200;
  std::string contentType = "text/plain";  // empty: no Content-Type header
  HeaderList headers;                      // sent as given; the same name may repeat
  std::string body;
  // Content-Length framing by default; chunked sends the body in chunks of chunkSize bytes.
  bool chunked = false;
  std::size_t chunkSize = 1024;
  // Wait this long before answering (cut short when the server shuts down).
  std::chrono::milliseconds delay{0};
  // Wait before answering until releaseHeld() or shutdown; the request is recorded first.
  bool hold = false;
  // Cut the connection without sending a single byte of an answer.
  bool closeWithoutAnswer = false;
  // When positive: the head at once (Content-Length framing), then the body one byte at a time,
  // each after this pause; ends early when the client goes away or the server shuts down.
  std::chrono::milliseconds trickleEvery{0};

  static LoopbackAnswer with(int code, std::string body = std::string());
};

// One request as the server saw it.
struct RecordedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // raw text after '?', still percent-encoded; empty when none
  std::map<std::string, std::string> params;  // decoded query parameters (last one wins)
  HeaderList headers;                         // names as sent, ordered by name (cpp-httplib keeps a sorted map), not wire order
  std::string body;
  int remotePort = -1;  // identifies the client's TCP connection

  // Header lookup ignoring the case of the name: first value, or "" when absent.
  std::string header(const std::string& name) const;
  std::size_t headerCount(const std::string& name) const;
};

enum class LoopbackScheme { Http, Https };

class LoopbackServer {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait = scaledBound(std::chrono::seconds(5));

  explicit LoopbackServer(LoopbackScheme scheme = LoopbackScheme::Http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (or "https://...") followed by path (which should start with '/').
  std::string url(const std::string& path = "/") const;

  // Every later request to path (any method) gets this answer.
  void script(const std::string& path, const LoopbackAnswer& answer);
  // Requests to path get these answers in turn; the last one repeats.
  void scriptSequence(const std::string& path, const std::vector<LoopbackAnswer>& answers);
  // The answer for paths without a script (initially 404 with an empty body).
  void scriptDefault(const LoopbackAnswer& answer);

  // Every request so far, in arrival order (recorded before any delay or hold).
  std::vector<RecordedRequest> requests() const;
  std::size_t requestCount() const;
  // True once at least n requests have arrived; false when timeout passed first. The default
  // bound is stretched for sanitizer builds: only a request that never comes exceeds it.
  bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;

  // Number of requests currently held, a bounded wait for it, and their release.
  std::size_t heldCount() const;
  bool waitForHeld(std::size_t n, std::chrono::milliseconds timeout = kDefaultWait) const;
  void releaseHeld();

  // Distinct client connections that carried at least one request.
  std::size_t connectionCount() const;

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  LoopbackAnswer nextAnswer(const std::string& path);
  // Waits until the deadline, until shutdown, or (when heldGeneration is given) until
  // releaseHeld() moves past it. Returns false on shutdown.
  bool waitInterruptible(std::chrono::steady_clock::time_point deadline,
                         const std::uint64_t* heldGeneration);
  void cutConnection(int remotePort);
  void cutAllConnections();

  const LoopbackScheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = -1;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::deque<LoopbackAnswer>> scripts_;
  LoopbackAnswer defaultAnswer_;
  std::vector<RecordedRequest> requests_;
  std::set<int> remotePorts_;
  std::size_t held_ = 0;
  std::uint64_t releaseGeneration_ = 0;
  bool stopping_ = false;
};

}  // namespace vqtest
