// Captures what the process writes to standard error or standard output while the object
// lives, by pointing the file descriptor at a temporary file.
//
// Usage: CapturedStderr cap; ...code that logs...; std::string text = cap.release();
// release() restores the descriptor and returns everything written meanwhile (C stdio and
// C++ streams are flushed first); calling it again returns the empty text. The destructor
// restores the descriptor when release() was not called. One capture per stream at a time;
// create and release it on the same thread.
#pragma once

#include <string>

class CapturedOutput {
 public:
  explicit CapturedOutput(int fd);
  ~CapturedOutput();

  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string release();
  // What has been written so far, without stopping the capture.
  std::string peek();

 private:
  void flushStreams();

  int fd_;
  int savedFd_ = -1;
  int captureFd_ = -1;
};

class CapturedStderr : public CapturedOutput {
 public:
  CapturedStderr();
};

class CapturedStdout : public CapturedOutput {
 public:
  CapturedStdout();
};
