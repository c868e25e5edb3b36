// The demo's analytics back end, ad service and beacon host in one: a small HTTP server on
// 127.0.0.1 that answers the registration, serves the stream's HLS master and media playlists
// and its ad metadata (one ad break with one ad, a beacon URL for each tracking event),
// collects the payloads posted to the producer URL and takes the beacons. Each request it
// receives is read (Received.h), printed as one line at once, in the order of arrival, and
// counted; with `printPayloads` the request follows its line exactly as the wire carried it
// (the body of a post, the target of a get).
//
// The stream is <url>/live/master.m3u8?sessid=<id>, so the ad tracker asks for
// <url>/live/metadata?sessid=<id>. Anything else the server is asked counts as a failure.
//
// Threads: the server's own threads handle the requests; the other operations may be called
// from any thread. One mutex guards the tally and keeps the lines in the order they are
// counted: each request is counted and printed under it (the console's own lock is taken
// inside); nothing waits on the server while holding it.
// Failure: listening() is false when no port could be had; the destructor stops the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Tally.h"

namespace httplib {
class Server;
}

namespace vqdemo {

struct DemoAd {
  std::string id;
  int64_t startMs = 0;
  int64_t durationMs = 0;
};

struct BackendSettings {
  std::string customerId;
  std::string sessionId;
  int statsIntervalSec = 1;
  DemoAd ad;
  bool printPayloads = false;
};

class DemoBackend {
 public:
  explicit DemoBackend(BackendSettings settings);
  ~DemoBackend();
  DemoBackend(const DemoBackend&) = delete;
  DemoBackend& operator=(const DemoBackend&) = delete;

  bool listening() const { return port_ > 0; }
  std::string url(const std::string& path) const;
  // Where the session registers (the customer id follows), and the stream it plays.
  std::string registrationURI() const;
  std::string streamURL() const;

  Tally tally() const;
  // Waits until `reached` holds for the tally, or `bound` has passed; says which.
  bool waitUntil(std::chrono::milliseconds bound,
                 const std::function<bool(const Tally&)>& reached) const;

 private:
  void record(const Received& received, const std::string& wire);
  std::string registrationAnswer() const;
  std::string adMetadataAnswer() const;
  void route();

  const BackendSettings settings_;
  const std::chrono::steady_clock::time_point started_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = -1;

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  Tally tally_;  // guarded by lock_
};

}  // namespace vqdemo
