/*
 * Runs a one-thread TCP server on a loopback port that mistreats each client in the one way chosen
 * at construction. The constructor binds and listens, then starts the accept loop, which takes a
 * connection, hands it to serve() and closes it before accepting the next. serve() reads some or
 * all of the request head, counts the connection, then stalls, drops it or sends a truncated
 * answer. The loops that wait for input poll in short slices, so the shared stop flag set by the
 * destructor ends them promptly.
 */
#include "RawHttpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vqtest {

namespace {

constexpr int kPollSliceMs = 50;
constexpr int kReadDeadlineMs = 2000;
constexpr std::size_t kReadChunk = 4096;

// Reads until the end of the request head (or a deadline, or the peer closing). With
// stopEarly, returns after the first bytes instead.
bool readHead(int socket, bool stopEarly, const std::atomic<bool>& stopping) {
  // Kept across reads because the blank line that ends the head may be split between two of them.
  std::string received;
  char buffer[kReadChunk];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadDeadlineMs);
  while (!stopping.load() && std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{socket, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollSliceMs);
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
    if (n <= 0) return !received.empty();
    received.append(buffer, static_cast<std::size_t>(n));
    if (stopEarly || received.find("\r\n\r\n") != std::string::npos) return true;
  }
  // A partial head still counts as a request; a connection that stayed silent does not.
  return !received.empty();
}

void sendAll(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a departed client into an error return; otherwise SIGPIPE
    // could end the whole test process.
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Waits, reading and dropping what arrives, until the client closes or the peer stops.
void waitForClose(int socket, const std::atomic<bool>& stopping) {
  char buffer[kReadChunk];
  while (!stopping.load()) {
    pollfd waiting{socket, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, kPollSliceMs);
    if (ready < 0) return;
    if (ready > 0 && ::recv(socket, buffer, sizeof buffer, 0) <= 0) return;
  }
}

}  // namespace

RawHttpPeer::RawHttpPeer(Behaviour behaviour, std::size_t announcedLength, std::size_t sentBytes)
    : behaviour_(behaviour), announcedLength_(announcedLength), sentBytes_(sentBytes) {
  listenSocket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listenSocket_ < 0) throw std::runtime_error("RawHttpPeer: no socket");
  const int yes = 1;
  ::setsockopt(listenSocket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname() then writes the chosen port back into address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenSocket_, 16) != 0 ||
      ::getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listenSocket_);
    throw std::runtime_error("RawHttpPeer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, so the thread sees a listening socket, and a throw above leaves no thread to
  // join.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RawHttpPeer::~RawHttpPeer() {
  // The flag must be set before the join, and the socket closed only after it, because the loop
  // polls that socket until it ends.
  stopping_.store(true);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenSocket_);
}

std::string RawHttpPeer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string RawHttpPeer::httpsUrl(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::size_t RawHttpPeer::requestCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

void RawHttpPeer::acceptLoop() {
  while (!stopping_.load()) {
    pollfd waiting{listenSocket_, POLLIN, 0};
    if (::poll(&waiting, 1, kPollSliceMs) <= 0) continue;
    const int client = ::accept(listenSocket_, nullptr, nullptr);
    if (client < 0) continue;
    serve(client);
    ::close(client);
  }
}

void RawHttpPeer::serve(int socket) {
  const bool midRequest = behaviour_ == Behaviour::CloseMidRequest;
  const bool firstBytesOnly = midRequest || behaviour_ == Behaviour::NeverAnswer;
  if (!readHead(socket, firstBytesOnly, stopping_)) return;
  {
    // Scoped so the lock is released before the stall below; otherwise requestCount() would block
    // for as long as the client hangs on.
    std::lock_guard<std::mutex> guard(mutex_);
    ++requests_;
  }
  if (behaviour_ == Behaviour::NeverAnswer) {
    waitForClose(socket, stopping_);
    return;
  }
  if (midRequest) {
    // Unread request bytes make the close a reset: the client sees the connection die while
    // it is still sending.
    return;
  }
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(announcedLength_) + "\r\n\r\n";
  // These 45 bytes come on top of sentBytes_: with the defaults the client gets 145 body bytes of
  // the announced 4096, then the close.
  answer += "{\"producerURL\":\"http://127.0.0.1:1/p\",\"pad\":\"";
  answer.resize(answer.size() + sentBytes_, 'x');
  sendAll(socket, answer);
}

}  // namespace vqtest
