// Our small HTTP session layer over libcurl: runs one request on the calling thread and reports
// its head and body to a ResponseSink, then its outcome.
//
// Connections: every thread has its own libcurl handle pair (created on first use, released
// when the thread ends), so sequential requests of one thread reuse the kept-alive connection
// instead of a new TCP/TLS handshake per message.
// Limits: TLS peer and host verification on, against the system's authorities or the CA file
// of TransportSettings; only http and https, for the request and every
// redirect (followed, at most kMaxRedirects); no signals; the connect time-out and the stall
// time-out of TransportSettings bound every wait, so a dead or stalled peer never blocks a
// thread for longer than those.
// Cancellation: a cancellable request is listed in the GET registry for as long as it runs;
// GetTaskRegistry::cancelAll ends it promptly from any thread (outcome "cancelled"). A request
// given a CancelToken is ended the same way by that token's cancel(), and only by it unless it
// is also cancellable; a token works for GETs and POSTs.
// Total limit: a request with a total time limit fails when it has not ended within it, however
// steadily the bytes move.
// Exit: once the transport has stopped for the process's exit (CurlLifetime.h), every running
// request is ended as cancelled and every later one ends so at once, without sending anything.
//
// Threads: any; the sink's callbacks run on the calling thread, inside performRequest.
// Failure: never throws; a failed exchange is an outcome with success false and an error text.
#pragma once

#include <cstddef>
#include <string>

#include "CancelToken.h"
#include "HeaderFields.h"

namespace vqtransport {

constexpr long kMaxRedirects = 10;

enum class HttpMethod { Get, Post };

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HeaderFieldList headers;
  const char* body = nullptr;  // POST only; must outlive the call
  std::size_t bodyLength = 0;
  CancelToken* cancelToken = nullptr;  // the caller's own cancel switch; must outlive the call
  long totalTimeoutMs = 0;             // 0 or less: no total limit (connect and stall only)
};

// The head of the final answer (after redirects).
struct HttpHead {
  int status = 0;
  long long announcedLength = -1;  // Content-Length, -1 when none
  std::string contentType;         // the Content-Type field as sent, "" when none
};

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  // Called once, before any body byte. Returning false cancels the exchange.
  virtual bool onHead(const HttpHead& head) = 0;
  // Returning false cancels the exchange.
  virtual bool onData(const char* data, std::size_t length) = 0;
  // Why the sink cancelled (for the log).
  virtual std::string refusal() const { return "refused by the receiver"; }
};

struct HttpOutcome {
  bool success = false;  // the exchange ended without an error, whatever the HTTP status
  int status = 0;
  long long announcedLength = -1;
  bool cancelled = false;  // ended by the registry's or the token's cancel
  std::string error;       // set when success is false
};

HttpOutcome performRequest(const HttpRequest& request, ResponseSink& sink, bool cancellable);

}  // namespace vqtransport
