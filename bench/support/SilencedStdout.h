// Standard output to /dev/null while one lives: the ad tracker writes a line per dropped beacon
// and per answer that overflows its timeline, which would swamp a benchmark's own output.
// Threads: make and end it on one thread; the process's writes from any thread meanwhile are
// silenced. Failure: none (a descriptor that cannot be duplicated leaves output as it was).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

class SilencedStdout {
 public:
  SilencedStdout() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      close(null);
    }
  }
  ~SilencedStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  SilencedStdout(const SilencedStdout&) = delete;
  SilencedStdout& operator=(const SilencedStdout&) = delete;

 private:
  int saved_ = -1;
};
