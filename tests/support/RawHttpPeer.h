// A deliberately broken HTTP peer on 127.0.0.1 for fault tests: it answers every connection in
// a way the scripted loopback server cannot (an answer cut off in the middle of its body, a
// connection closed while the request is still arriving, or one that never gets a byte back,
// which stalls an HTTPS client in the middle of its TLS handshake).
//
// Threads: one accept thread of its own, which serves one connection at a time; every public
// method may be called from any thread.
// mutex_ guards the counters; the accept thread never holds it while it reads or writes.
// Promises: the constructor returns listening (throws std::runtime_error when no port can be
// bound); every socket wait is bounded (poll with a short slice), and the destructor stops the
// accept thread and returns within about a second.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace vqtest {

class RawHttpPeer {
 public:
  enum class Behaviour {
    // Reads the request head, sends a 200 head announcing announcedLength bytes, sends
    // sentBytes of them, then closes.
    CloseMidBody,
    // Reads part of the request head and closes without answering.
    CloseMidRequest,
    // Reads the first bytes the client sends (over TLS: its hello) and then neither answers
    // nor closes until the client gives up or the peer is destroyed.
    NeverAnswer,
  };

  explicit RawHttpPeer(Behaviour behaviour, std::size_t announcedLength = 4096,
                       std::size_t sentBytes = 100);
  ~RawHttpPeer();
  RawHttpPeer(const RawHttpPeer&) = delete;
  RawHttpPeer& operator=(const RawHttpPeer&) = delete;

  std::string url(const std::string& path = "/") const;
  // "https://127.0.0.1:<port>" followed by path: the same peer, for a client that speaks TLS.
  std::string httpsUrl(const std::string& path = "/") const;
  // Connections that sent at least one byte.
  std::size_t requestCount() const;

 private:
  void acceptLoop();
  void serve(int socket);

  const Behaviour behaviour_;
  const std::size_t announcedLength_;
  const std::size_t sentBytes_;
  int listenSocket_ = -1;
  int port_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::size_t requests_ = 0;
  std::thread acceptThread_;
};

}  // namespace vqtest
