// Records each write call the process makes to standard error or standard output while the
// object lives, one entry per call: the descriptor is pointed at one end of a Unix
// sequenced-packet socket pair, whose packets keep the bounds of the writes that sent them, and
// a thread of the capture reads them as they come. A test thus sees whether a line left in one
// call or in pieces that another thread's output could have split.
//
// For standard output the C library's stream is made unbuffered first, so each call on the
// stream reaches the descriptor as one write instead of being gathered in the stream's buffer
// (it stays unbuffered: each test runs in a process of its own).
//
// Usage: CapturedWrites writes(STDERR_FILENO); ...code that logs...; auto calls = writes.release();
// release() restores the descriptor, waits for the reader and returns the calls in order; the
// destructor does the same when release() was not called. Create and release it on one thread;
// one capture per descriptor at a time; no child process may keep the descriptor open.
#pragma once

#include <string>
#include <thread>
#include <vector>

class CapturedWrites {
 public:
  explicit CapturedWrites(int fd);
  ~CapturedWrites();
  CapturedWrites(const CapturedWrites&) = delete;
  CapturedWrites& operator=(const CapturedWrites&) = delete;

  // Each write call's bytes, in the order they were written.
  std::vector<std::string> release();

 private:
  int fd_;
  int savedFd_ = -1;
  int readEnd_ = -1;
  std::thread reader_;
  std::vector<std::string> calls_;  // the reader's until it is joined
};
