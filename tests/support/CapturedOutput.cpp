/*
 * Swaps a descriptor for an unlinked temporary file and reads the file back. The constructor keeps
 * the old target through dup, and release puts it back. A captureFd_ of -1 means no capture is
 * running, so peek and release return empty text.
 */
#include "CapturedOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {
constexpr size_t kReadChunk = 4096;

int makeTemporaryFile() {
  char path[] = "/tmp/vq_captured_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) unlink(path);  // vanishes with its last descriptor
  return fd;
}

std::string readAll(int fd) {
  std::string text;
  char chunk[kReadChunk];
  off_t offset = 0;
  for (;;) {
    // pread leaves the offset that the redirected descriptor shares unmoved, so writes after a
    // peek still append.
    const ssize_t got = pread(fd, chunk, sizeof chunk, offset);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
    offset += got;
  }
  return text;
}
}  // namespace

CapturedOutput::CapturedOutput(int fd) : fd_(fd) {
  // Text buffered earlier must go to the old target, not into the capture.
  flushStreams();
  captureFd_ = makeTemporaryFile();
  if (captureFd_ < 0) return;
  savedFd_ = dup(fd_);
  dup2(captureFd_, fd_);
}

CapturedOutput::~CapturedOutput() { release(); }

void CapturedOutput::flushStreams() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

std::string CapturedOutput::peek() {
  if (captureFd_ < 0) return std::string();
  flushStreams();
  return readAll(captureFd_);
}

std::string CapturedOutput::release() {
  if (captureFd_ < 0) return std::string();
  // Pending text must reach the file before it is read and the descriptor switched back.
  flushStreams();
  std::string text = readAll(captureFd_);
  if (savedFd_ >= 0) {
    dup2(savedFd_, fd_);
    close(savedFd_);
    savedFd_ = -1;
  }
  close(captureFd_);
  captureFd_ = -1;
  return text;
}

CapturedStderr::CapturedStderr() : CapturedOutput(STDERR_FILENO) {}

CapturedStdout::CapturedStdout() : CapturedOutput(STDOUT_FILENO) {}
