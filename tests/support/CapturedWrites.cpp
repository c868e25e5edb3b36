#include "CapturedWrites.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <utility>

namespace {

// Larger than any line a test writes; a longer write would arrive cut (and fail the test).
constexpr std::size_t kLargestCall = 1 << 20;

void flushStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

CapturedWrites::CapturedWrites(int fd) : fd_(fd) {
  flushStreams();
  if (fd_ == STDOUT_FILENO) std::setvbuf(stdout, nullptr, _IONBF, 0);
  int ends[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return;
  readEnd_ = ends[0];
  savedFd_ = ::dup(fd_);
  ::dup2(ends[1], fd_);
  ::close(ends[1]);
  reader_ = std::thread([this] {
    std::string buffer(kLargestCall, '\0');
    for (;;) {
      const ssize_t got = ::recv(readEnd_, &buffer[0], buffer.size(), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // 0: every write end is closed and everything has been read
      calls_.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
  });
}

CapturedWrites::~CapturedWrites() { release(); }

std::vector<std::string> CapturedWrites::release() {
  if (readEnd_ < 0) return {};
  flushStreams();
  // Putting the descriptor back closes the last write end, which ends the reader.
  ::dup2(savedFd_, fd_);
  ::close(savedFd_);
  savedFd_ = -1;
  if (reader_.joinable()) reader_.join();
  ::close(readEnd_);
  readEnd_ = -1;
  return std::move(calls_);
}
